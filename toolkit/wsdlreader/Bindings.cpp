// Bindings and services: matching each binding operation to its portType operation, building
// an operation's record from its parts, and the ports of each service.
#include "toolkit/Dom.h"
#include "toolkit/wsdlreader/Session.h"

#include <algorithm>

namespace narvo::wsdlreader {

pugi::xml_node TReadSession::PortTypeOperation(const TDef& portType, std::string_view name,
                                               pugi::xml_node bIn) {
  pugi::xml_node ptOp;
  TOpIndex& ops = OperationsOf(portType);
  const auto first = std::lower_bound(ops.ByName.begin(), ops.ByName.end(),
                                      TNamedNode{name, {}, {}}, TNamedNode::Less);
  if (first != ops.ByName.end() && first->Name == name) {
    ptOp = first->Node;
    // Overloaded operations are told apart by the names of their inputs.
    if (bIn && bIn.attribute("name")) {
      IndexInputs(ops, *portType.Doc);
      const TNamedNode wanted{name, bIn.attribute("name").value(), {}};
      const auto in = std::lower_bound(ops.ByInput.begin(), ops.ByInput.end(), wanted,
                                       TNamedNode::LessWithInput);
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

TOperationRec TReadSession::BuildOperation(pugi::xml_node bop, const TDoc* bd, const TDef& portType,
                                           TText bindingStyle, std::string_view encoding,
                                           TResolvedOperation* resolved) {
  const TDoc* d = portType.Doc;
  TOperationRec op;
  const std::string_view name = bop.attribute("name").value();
  op.Name = Keep(name);
  pugi::xml_node bIn, bOut, soapOp, bDoc;
  bd->Children(bop, {{kWsdlNS, "input", &bIn},
                     {kWsdlNS, "output", &bOut},
                     {kSoapNS, "operation", &soapOp},
                     {kWsdlNS, "documentation", &bDoc}});
  const pugi::xml_node ptOp = PortTypeOperation(portType, name, bIn);
  pugi::xml_node ptDoc, ptIn, ptOut;
  d->Children(
      ptOp,
      {{kWsdlNS, "documentation", &ptDoc}, {kWsdlNS, "input", &ptIn}, {kWsdlNS, "output", &ptOut}});
  op.SoapAction = Keep(soapOp.attribute("soapAction").value());
  const std::string_view style = soapOp.attribute("style").value();
  op.Style = !style.empty() ? Intern(style) : bindingStyle;
  op.PreferredEncoding = Intern(encoding);
  op.Documentation = DocumentationText(ptDoc);
  if (op.Documentation.Empty()) {
    op.Documentation = DocumentationText(bDoc);
  }
  pugi::xml_node inBody, inHeader, outBody, outHeader;
  if (bIn) {
    bd->Children(bIn, {{kSoapNS, "body", &inBody}, {kSoapNS, "header", &inHeader}});
  }
  if (bOut) {
    bd->Children(bOut, {{kSoapNS, "body", &outBody}, {kSoapNS, "header", &outHeader}});
  }
  op.HasHeader = inHeader || outHeader ? 1 : 0;
  std::vector<TPartRec>& ins = ins_;
  std::vector<TPartRec>& outs = outs_;
  BodyParts(ptIn, bIn, inBody, d, bd, name, ins);
  BodyParts(ptOut, bOut, outBody, d, bd, name, outs);
  if (resolved) {
    // Kept before pairing, which marks in/out parts in ins.
    resolved->Operation = bop;
    resolved->SoapOperation = soapOp;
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

  std::vector<TPartRec*>& order = order_; // mapper order
  PairParts(ins, outs, order);
  std::vector<TCallPart>& call = callParts_;
  call.clear();
  for (const TPartRec* p : order) {
    call.push_back({p->Name, p->Out.IsInput});
  }
  const pugi::xml_attribute po = ptOp.attribute("parameterOrder");
  NumberCallIndexes(call, po ? std::optional<std::string_view>(po.value()) : std::nullopt,
                    callIndexScratch_);
  CountItems(1 + order.size());
  op.Parts.reserve(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    TMapperRec& m = op.Parts.emplace_back(order[k]->Out);
    m.CallIndex = call[k].CallIndex;
    m.ParameterOrder = call[k].ParameterOrder;
  }
  return op;
}

TReadSession::TOpIndex& TReadSession::OperationsOf(const TDef& portType) {
  auto [it, added] = portTypeOps_.try_emplace(portType.Node.internal_object());
  if (added) {
    TOpIndex& ops = it->second;
    const TDoc& d = *portType.Doc;
    for (pugi::xml_node o : portType.Node.children()) {
      if (d.IsNamed(o, kWsdlNS, "operation")) {
        ops.ByName.push_back({o.attribute("name").value(), {}, o});
      }
    }
    std::stable_sort(ops.ByName.begin(), ops.ByName.end(), TNamedNode::Less);
  }
  return it->second;
}

void TReadSession::IndexInputs(TOpIndex& ops, const TDoc& d) {
  if (ops.InputsIndexed) {
    return;
  }
  ops.InputsIndexed = true;
  for (const TNamedNode& o : ops.ByName) {
    if (const pugi::xml_node in = d.Child(o.Node, kWsdlNS, "input")) {
      ops.ByInput.push_back({o.Name, in.attribute("name").value(), o.Node});
    }
  }
  std::stable_sort(ops.ByInput.begin(), ops.ByInput.end(), TNamedNode::LessWithInput);
}

TText TReadSession::Documentation(pugi::xml_node n, const TDoc& d) {
  return DocumentationText(d.Child(n, kWsdlNS, "documentation"));
}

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
    const pugi::xml_node addr = d->Child(port, kSoapNS, "address");
    if (!addr) {
      continue; // HTTP GET/POST, SOAP 1.2 and other bindings are not ours
    }
    const std::string_view portName = port.attribute("name").value();
    const TQName bq = QNameAttr(port, "binding", d);
    const TDef* binding = bindings_.Find(bq);
    if (!binding) {
      Fail(wsdlerror::kReference, "Port " + std::string(portName) + " refers to binding " +
                                      std::string(bq.LocalName) + ", which is not defined");
    }
    const TDoc* bd = binding->Doc;
    const pugi::xml_node soapBinding = bd->Child(binding->Node, kSoapNS, "binding");
    if (resolvedPort) {
      resolvedPort->Address = addr;
      resolvedPort->BindingDef = binding;
      resolvedPort->SoapBinding = soapBinding;
    }
    if (!soapBinding) {
      continue;
    }
    const TQName tq = QNameAttr(binding->Node, "type", bd);
    const TDef* portType = portTypes_.Find(tq);
    if (!portType) {
      Fail(wsdlerror::kReference,
           "Binding " + std::string(binding->Node.attribute("name").value()) +
               " refers to portType " + std::string(tq.LocalName) + ", which is not defined");
    }
    CountItems(1);
    TPortRec p;
    p.Name = Keep(portName);
    p.Address = Keep(addr.attribute("location").value());
    const std::string_view style = soapBinding.attribute("style").value();
    const TText bindStyle = Intern(style.empty() ? "document" : style);
    p.BindStyle = bindStyle;
    p.Transport = Intern(soapBinding.attribute("transport").value());
    p.Documentation = Documentation(port, *d);
    std::string_view encoding = "UTF-8";
    for (pugi::xml_node e : binding->Node.children()) {
      if (e.type() == pugi::node_element && e.attribute("preferredEncoding")) {
        encoding = e.attribute("preferredEncoding").value();
      }
    }
    for (pugi::xml_node bop : binding->Node.children()) {
      if (bd->IsNamed(bop, kWsdlNS, "operation")) {
        p.Operations.push_back(
            BuildOperation(bop, bd, *portType, bindStyle, encoding,
                           resolvedPort ? &resolvedPort->Operations.emplace_back() : nullptr));
      }
    }
    if (resolvedPort) {
      resolvedPort->Binding = TPortBinding::Soap11;
      resolvedPort->PortType = portType;
      resolvedPort->ModelPort = static_cast<int32_t>(rec.Ports.size());
    }
    rec.Ports.push_back(std::move(p));
  }
  return rec;
}

} // namespace narvo::wsdlreader
