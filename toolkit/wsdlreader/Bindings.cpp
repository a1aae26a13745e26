// Bindings and services: matching each binding operation to its portType operation, building
// an operation's record from its parts, and the ports of each service.
#include "toolkit/Dom.h"
#include "toolkit/wsdlreader/Session.h"

#include <algorithm>

namespace narvo::wsdlreader {

// Looks up the portType operation a binding operation names. The first operation of that name is
// the default. When the binding input carries a name, overloads are told apart by that name, and
// an unmatched input name falls back to the default. A name with no operation at all fails with
// kReference, and Fail does not return.
pugi::xml_node TReadSession::PortTypeOperation(const TDef& portType, std::string_view name,
                                               pugi::xml_node bIn) {
  pugi::xml_node ptOp;
  TOpIndex& ops = OperationsOf(portType);
  const auto first = ops.ByName.find(name);
  if (first != ops.ByName.end()) {
    ptOp = first->second;
    // Overloaded operations are told apart by the names of their inputs.
    if (bIn && bIn.attribute("name")) {
      // The input index is built once per portType, and only when some binding input is named, so
      // portTypes without overloads never pay for the sort.
      IndexInputs(ops, *portType.Doc);
      const TNamedNode wanted{name, bIn.attribute("name").value(), {}};
      const auto in = std::lower_bound(ops.ByInput.begin(), ops.ByInput.end(), wanted,
                                       TNamedNode::LessWithInput);
      // lower_bound only gives the first entry not less than the key, so both the operation name
      // and the input name are checked before the match is taken.
      if (in != ops.ByInput.end() && in->Name == name && in->InputName == wanted.InputName) {
        ptOp = in->Node;
      }
    }
  }
  if (!ptOp) {
    Fail(wsdlerror::kReference, "Binding operation " + std::string(name) +
                                    " has no operation in portType " +
                                    portType.Node.attribute("name").value());
  }
  return ptOp;
}

// Builds one operation's record. The input, output, soap operation and documentation children are
// taken in a single pass over the binding operation, then the matching portType operation's
// children likewise. The body parts are gathered, paired into mapper order and numbered for the
// call, and each mapper record then gets its call index.
TOperationRec TReadSession::BuildOperation(pugi::xml_node bop, const TDoc* bd, const TDef& portType,
                                           TText bindingStyle, std::string_view encoding,
                                           std::string_view soapNs, TResolvedOperation* resolved) {
  const TDoc* d = portType.Doc;
  TOperationRec op;
  const std::string_view name = bop.attribute("name").value();
  op.Name = Keep(name);
  pugi::xml_node bIn, bOut, soapOp, bDoc;
  bd->Children(bop, {{kWsdlNS, "input", &bIn},
                     {kWsdlNS, "output", &bOut},
                     {soapNs, "operation", &soapOp},
                     {kWsdlNS, "documentation", &bDoc}});
  const pugi::xml_node ptOp = PortTypeOperation(portType, name, bIn);
  pugi::xml_node ptDoc, ptIn, ptOut;
  d->Children(
      ptOp,
      {{kWsdlNS, "documentation", &ptDoc}, {kWsdlNS, "input", &ptIn}, {kWsdlNS, "output", &ptOut}});
  op.SoapAction = Keep(soapOp.attribute("soapAction").value());
  const std::string_view style = soapOp.attribute("style").value();
  // The operation's own style attribute wins; without one, the binding's style applies, which
  // BuildBinding defaults to "document".
  op.Style = !style.empty() ? Intern(style) : bindingStyle;
  op.PreferredEncoding = Intern(encoding);
  op.Documentation = DocumentationText(ptDoc);
  // The portType's documentation is preferred; the binding operation's is used only when that is
  // empty.
  if (op.Documentation.Empty()) {
    op.Documentation = DocumentationText(bDoc);
  }
  pugi::xml_node inBody, inHeader, outBody, outHeader;
  if (bIn) {
    bd->Children(bIn, {{soapNs, "body", &inBody}, {soapNs, "header", &inHeader}});
  }
  if (bOut) {
    bd->Children(bOut, {{soapNs, "body", &outBody}, {soapNs, "header", &outHeader}});
  }
  // HasHeader is 1 when either the input or the output binding carries a soap header.
  op.HasHeader = inHeader || outHeader ? 1 : 0;
  // ins_ and outs_ belong to the session and are reused from one operation to the next rather than
  // allocated per operation.
  std::vector<TPartRec>& ins = ins_;
  std::vector<TPartRec>& outs = outs_;
  BodyParts(ptIn, bIn, inBody, d, bd, name, soapNs, ins);
  BodyParts(ptOut, bOut, outBody, d, bd, name, soapNs, outs);
  if (resolved) {
    // Kept before pairing, which marks in/out parts in ins.
    resolved->Operation = bop;
    resolved->SoapOperation = soapOp;
    resolved->Input = bIn;
    resolved->Output = bOut;
    resolved->InputBody = inBody;
    resolved->OutputBody = outBody;
    resolved->PortTypeOperation = ptOp;
    resolved->PortTypeInput = ptIn;
    resolved->PortTypeOutput = ptOut;
    resolved->BindingDoc = bd;
    resolved->PortTypeDoc = d;
    resolved->Ins = ins;
    resolved->Outs = outs;
  }

  // PairParts fills order_ with pointers into ins and outs, and that order is the mapper order
  // every later step indexes by.
  std::vector<TPartRec*>& order = order_; // mapper order
  PairParts(ins, outs, order);
  std::vector<TCallPart>& call = callParts_;
  call.clear();
  for (const TPartRec* p : order) {
    call.push_back({p->Name, p->Out.IsInput});
  }
  // An absent parameterOrder is passed as nullopt, which is not the same as an empty one. For
  // example, with parts a (input), b (input) and r (output only) and no attribute, a gets 0, b
  // gets 1 and r gets -1 as the return value.
  const pugi::xml_attribute po = ptOp.attribute("parameterOrder");
  NumberCallIndexes(call, po ? std::optional<std::string_view>(po.value()) : std::nullopt,
                    callIndexScratch_);
  // Counts the operation itself plus one item per part.
  CountItems(1 + order.size());
  op.Parts.reserve(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    // call was built from order in the same sequence, so call[k] belongs to order[k].
    TMapperRec& m = op.Parts.emplace_back(order[k]->Out);
    m.CallIndex = call[k].CallIndex;
    m.ParameterOrder = call[k].ParameterOrder;
  }
  return op;
}

// Each portType's operation index is built on first use and cached, keyed by the node's internal
// object. InOrder keeps document order, and ByName keeps the first operation of each name.
TReadSession::TOpIndex& TReadSession::OperationsOf(const TDef& portType) {
  auto [it, added] = portTypeOps_.try_emplace(portType.Node.internal_object());
  if (added) {
    TOpIndex& ops = it->second;
    const TDoc& d = *portType.Doc;
    for (pugi::xml_node o = portType.Node.first_child(); o; o = o.next_sibling()) {
      if (d.IsNamed(o, kWsdlNS, "operation")) {
        ops.InOrder.push_back({o.attribute("name").value(), {}, o});
      }
    }
    ops.ByName.reserve(ops.InOrder.size());
    for (const TNamedNode& o : ops.InOrder) {
      ops.ByName.try_emplace(o.Name, o.Node); // the first of a name counts
    }
  }
  return it->second;
}

// Builds ByInput once per portType. Operations without a wsdl:input are left out. The stable sort
// keeps document order among equal keys, so a lookup finds the earliest matching operation.
void TReadSession::IndexInputs(TOpIndex& ops, const TDoc& d) {
  if (ops.InputsIndexed) {
    return;
  }
  ops.InputsIndexed = true;
  for (const TNamedNode& o : ops.InOrder) {
    if (const pugi::xml_node in = d.Child(o.Node, kWsdlNS, "input")) {
      ops.ByInput.push_back({o.Name, in.attribute("name").value(), o.Node});
    }
  }
  std::stable_sort(ops.ByInput.begin(), ops.ByInput.end(), TNamedNode::LessWithInput);
}

// Returns the text of n's first wsdl:documentation child, or empty text when there is none.
TText TReadSession::Documentation(pugi::xml_node n, const TDoc& d) {
  return DocumentationText(d.Child(n, kWsdlNS, "documentation"));
}

// A lone text or CDATA child is kept directly; any other content is gathered with NodeText.
TText TReadSession::DocumentationText(pugi::xml_node doc) {
  if (!doc) {
    return {};
  }
  const pugi::xml_node first = doc.first_child();
  if (first && !first.next_sibling() &&
      (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)) {
    return Keep(first.value()); // plain text: no need to gather it
  }
  return Keep(NodeText(doc)); // gathered without recursion, however deep the markup
}

// Reports which SOAP binding the binding carries, preferring SOAP 1.1 when both are present. The
// out parameters receive the soap binding element and its namespace, and both are cleared for any
// other binding.
TPortBinding TReadSession::BindingKind(const TDef& binding, pugi::xml_node& soapBinding,
                                       std::string_view& soapNs) {
  pugi::xml_node soap11, soap12;
  binding.Doc->Children(binding.Node,
                        {{kSoapNS, "binding", &soap11}, {kSoap12NS, "binding", &soap12}});
  if (soap11) {
    soapBinding = soap11;
    soapNs = kSoapNS;
    return TPortBinding::Soap11;
  }
  if (soap12) {
    soapBinding = soap12;
    soapNs = kSoap12NS;
    return TPortBinding::Soap12;
  }
  soapBinding = {};
  soapNs = {};
  return TPortBinding::Other;
}

// Fills a port's record from its binding. The portType named by the binding must be defined, or
// the read fails with kReference. The style defaults to "document". The encoding is UTF-8 unless
// an element child of the binding carries preferredEncoding.
void TReadSession::BuildBinding(const TDef& binding, pugi::xml_node soapBinding,
                                std::string_view soapNs, TPortRec& p, TResolvedPort* resolved) {
  const TDoc* bd = binding.Doc;
  const TQName tq = QNameAttr(binding.Node, "type", bd);
  const TDef* portType = portTypes_.Find(tq);
  if (!portType) {
    Fail(wsdlerror::kReference, "Binding " + std::string(binding.Node.attribute("name").value()) +
                                    " refers to portType " + std::string(tq.LocalName) +
                                    ", which is not defined");
  }
  CountItems(1);
  p.SoapVersion = soapNs == kSoap12NS ? 12 : 11;
  const std::string_view style = soapBinding.attribute("style").value();
  const TText bindStyle = Intern(style.empty() ? "document" : style);
  p.BindStyle = bindStyle;
  p.Transport = Intern(soapBinding.attribute("transport").value());
  std::string_view encoding = "UTF-8";
  // Every element child is checked and each match overwrites the value, so the last
  // preferredEncoding found wins.
  for (pugi::xml_node e : binding.Node.children()) {
    if (e.type() == pugi::node_element && e.attribute("preferredEncoding")) {
      encoding = e.attribute("preferredEncoding").value();
    }
  }
  for (pugi::xml_node bop : binding.Node.children()) {
    if (bd->IsNamed(bop, kWsdlNS, "operation")) {
      // The resolved operation is appended before BuildOperation runs, so it lines up with the
      // operation record pushed here.
      p.Operations.push_back(
          BuildOperation(bop, bd, *portType, bindStyle, encoding, soapNs,
                         resolved ? &resolved->Operations.emplace_back() : nullptr));
    }
  }
  if (resolved) {
    resolved->PortType = portType;
  }
}

// None and All answer directly. IfNoSoap11 scans every service port of every document, and a port
// counts as SOAP 1.1 only with a soap:address and a resolvable binding of kind Soap11.
// Unresolvable bindings are passed over here rather than failing.
bool TReadSession::ListSoap12Ports() {
  switch (opt_.Soap12Ports) {
  case TSoap12Ports::None: return false;
  case TSoap12Ports::All: return true;
  case TSoap12Ports::IfNoSoap11: break;
  }
  // Listed when no port of any service is a SOAP 1.1 one: a soap:address on a soap:binding.
  for (const TDoc* d : definitionsOrder_) {
    for (pugi::xml_node s : d->Xml.document_element().children()) {
      if (!d->IsNamed(s, kWsdlNS, "service")) {
        continue;
      }
      for (pugi::xml_node port : s.children()) {
        if (!d->IsNamed(port, kWsdlNS, "port") || !d->Child(port, kSoapNS, "address")) {
          continue;
        }
        const auto bq = d->ResolveQName(port, port.attribute("binding").value());
        const TDef* binding = bq ? bindings_.Find(*bq) : nullptr;
        pugi::xml_node soapBinding;
        std::string_view soapNs;
        if (binding && BindingKind(*binding, soapBinding, soapNs) == TPortBinding::Soap11) {
          return false;
        }
      }
    }
  }
  return true;
}

// Builds a service's record from its wsdl:port children. A port with a SOAP 1.1 address must name
// a defined binding, or the read fails. Any other port whose binding is missing is skipped. The
// resolved records keep every port with a binding, listed or not.
TServiceRec TReadSession::BuildService(pugi::xml_node s, const TDoc* d,
                                       TResolvedService* resolved) {
  TServiceRec rec;
  rec.Name = Keep(s.attribute("name").value());
  rec.Documentation = Documentation(s, *d);
  if (resolved) {
    resolved->Node = s;
    resolved->Doc = d;
  }
  for (pugi::xml_node port : s.children()) {
    if (!d->IsNamed(port, kWsdlNS, "port")) {
      continue;
    }
    TResolvedPort* resolvedPort = nullptr;
    if (resolved) {
      resolvedPort = &resolved->Ports.emplace_back();
      resolvedPort->Node = port;
      resolvedPort->Doc = d;
    }
    pugi::xml_node addr, addr12;
    d->Children(port, {{kSoapNS, "address", &addr}, {kSoap12NS, "address", &addr12}});
    const std::string_view portName = port.attribute("name").value();
    const TDef* binding = nullptr;
    if (addr) {
      // A SOAP address names a binding that must be there.
      const TQName bq = QNameAttr(port, "binding", d);
      binding = bindings_.Find(bq);
      if (!binding) {
        Fail(wsdlerror::kReference, "Port " + std::string(portName) + " refers to binding " +
                                        std::string(bq.LocalName) + ", which is not defined");
      }
    } else if (const auto bq = d->ResolveQName(port, port.attribute("binding").value())) {
      binding = bindings_.Find(*bq);
    }
    if (!binding) {
      continue;
    }
    // Marked as bound even when the port ends up unlisted, so RecordUnboundBindings will not
    // report this binding again.
    boundBindings_.insert(binding->Node.internal_object());
    pugi::xml_node soapBinding;
    std::string_view soapNs;
    const TPortBinding kind = BindingKind(*binding, soapBinding, soapNs);
    if (resolvedPort) {
      resolvedPort->Address = addr ? addr : addr12;
      resolvedPort->BindingDef = binding;
      resolvedPort->SoapBinding = soapBinding;
      resolvedPort->SoapNS = soapNs;
      resolvedPort->Binding = kind;
    }
    // SOAP 1.2 by its binding, whichever of the two addresses it has (both are seen).
    const bool listed = kind == TPortBinding::Soap11
                            ? static_cast<bool>(addr)
                            : kind == TPortBinding::Soap12 && listSoap12_ && (addr || addr12);
    // A Soap11 binding needs a soap:address. A Soap12 binding is listed when SOAP 1.2 ports are
    // enabled and either address is present. For example, a Soap12 binding with only a
    // soap:address is listed once enabled.
    if (!listed) {
      continue; // HTTP GET/POST, and SOAP 1.2 unless asked for
    }
    TPortRec p;
    p.Name = Keep(portName);
    p.Address = Keep((addr ? addr : addr12).attribute("location").value());
    p.Documentation = Documentation(port, *d);
    BuildBinding(*binding, soapBinding, soapNs, p, resolvedPort);
    if (resolvedPort) {
      // Set before the push, so the value equals the index the port takes in rec.Ports.
      resolvedPort->ModelPort = static_cast<int32_t>(rec.Ports.size());
    }
    rec.Ports.push_back(std::move(p));
  }
  return rec;
}

// Fills a port from its binding alone, for a binding whose portType cannot be found. Only names,
// SOAP actions and styles are taken, no parts, and the binding's document stands for the portType
// document. Each operation record is paired with a resolved operation appended in the same step.
void TReadSession::BindingOnly(const TDef& binding, pugi::xml_node soapBinding,
                               std::string_view soapNs, TPortRec& p, TResolvedPort& resolved) {
  const TDoc* bd = binding.Doc;
  CountItems(1);
  p.SoapVersion = soapNs == kSoap12NS ? 12 : 11;
  const std::string_view style = soapBinding.attribute("style").value();
  p.BindStyle = Intern(style.empty() ? "document" : style);
  p.Transport = Intern(soapBinding.attribute("transport").value());
  for (pugi::xml_node bop : binding.Node.children()) {
    if (!bd->IsNamed(bop, kWsdlNS, "operation")) {
      continue;
    }
    CountItems(1);
    TOperationRec& op = p.Operations.emplace_back();
    TResolvedOperation& r = resolved.Operations.emplace_back();
    pugi::xml_node soapOp;
    bd->Children(bop, {{kWsdlNS, "input", &r.Input},
                       {kWsdlNS, "output", &r.Output},
                       {soapNs, "operation", &soapOp}});
    if (r.Input) {
      r.InputBody = bd->Child(r.Input, soapNs, "body");
    }
    if (r.Output) {
      r.OutputBody = bd->Child(r.Output, soapNs, "body");
    }
    r.Operation = bop;
    r.SoapOperation = soapOp;
    r.BindingDoc = bd;
    r.PortTypeDoc = bd;
    op.Name = Keep(bop.attribute("name").value());
    op.SoapAction = Keep(soapOp.attribute("soapAction").value());
    const std::string_view opStyle = soapOp.attribute("style").value();
    op.Style = !opStyle.empty() ? Intern(opStyle) : p.BindStyle;
  }
}

// Records SOAP bindings that no port reached. boundBindings_ is filled by BuildService, so this
// only skips port-bound bindings after the services have been built.
void TReadSession::RecordUnboundBindings() {
  for (const TDef& binding : bindingOrder_) {
    if (boundBindings_.count(binding.Node.internal_object()) != 0) {
      continue;
    }
    pugi::xml_node soapBinding;
    std::string_view soapNs;
    const TPortBinding kind = BindingKind(binding, soapBinding, soapNs);
    if (kind == TPortBinding::Other) {
      continue;
    }
    // Appended before building so BuildBinding can fill it in place; the catch below removes it
    // again with pop_back.
    TResolvedPort& resolved = Records->Unbound.emplace_back();
    resolved.Doc = binding.Doc;
    resolved.BindingDef = &binding;
    resolved.SoapBinding = soapBinding;
    resolved.SoapNS = soapNs;
    resolved.Binding = kind;
    TPortRec p;
    p.Name = Keep(binding.Node.attribute("name").value());
    try {
      const auto tq =
          binding.Doc->ResolveQName(binding.Node, binding.Node.attribute("type").value());
      // An undeclared prefix or an undefined portType sends the binding to BindingOnly instead of
      // failing.
      if (!tq || !portTypes_.Find(*tq)) {
        BindingOnly(binding, soapBinding, soapNs, p, resolved);
      } else {
        BuildBinding(binding, soapBinding, soapNs, p, &resolved);
      }
    } catch (const EOleException& e) {
      // No port brings this binding into the model, so Load never needed it whole: a binding
      // whose portType or messages are missing is left out of what the records describe.
      if (e.ErrorCode != wsdlerror::kReference) {
        // Only reference failures are absorbed; every other error still ends the read.
        throw;
      }
      Records->Unbound.pop_back();
      continue;
    }
    // Taken before the push, so it is the index the record gets in UnboundRecs.
    resolved.ModelPort = static_cast<int32_t>(Records->UnboundRecs.size());
    Records->UnboundRecs.push_back(std::move(p));
  }
}

} // namespace narvo::wsdlreader
