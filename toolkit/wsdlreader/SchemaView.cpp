// The schema view of toolkit/WsdlSchema.h: after a read session has loaded the documents and
// built its model, the services are walked again as the model's were, and the schema types the
// operations' parts reach are translated into plain values. Types are translated from a list
// of pending ones, never by recursion, so nesting and chains of any depth take the same stack.
#include "toolkit/WsdlSchema.h"

#include "toolkit/wsdlreader/Session.h"

#include <charconv>
#include <unordered_map>
#include <unordered_set>

namespace narvo::wsdlreader {

using wsdlschema::TMember;
using wsdlschema::TSchemaType;
using wsdlschema::TSchemaView;
using wsdlschema::TTypeRef;

namespace {

std::string_view Local(pugi::xml_node n) {
  return xmlns::LocalName(n.name());
}

bool IsTrue(pugi::xml_attribute a) {
  const std::string_view v = a.value();
  return v == "true" || v == "1";
}

// maxOccurs above 1 or unbounded.
bool IsRepeated(pugi::xml_node n) {
  const pugi::xml_attribute a = n.attribute("maxOccurs");
  if (!a) {
    return false;
  }
  const std::string_view v = a.value();
  if (v == "unbounded") {
    return true;
  }
  uint64_t count = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), count);
  return r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && count > 1);
}

bool IsOptional(pugi::xml_node n) {
  return std::string_view(n.attribute("minOccurs").value()) == "0";
}

// WS-Addressing: the WSDL binding (2006/05), the metadata (2007/05) and the 2004/08 submission.
constexpr std::string_view kWsawNS = "http://www.w3.org/2006/05/addressing/wsdl";
constexpr std::string_view kWsamNS = "http://www.w3.org/2007/05/addressing/metadata";
constexpr std::string_view kWsa2004NS = "http://schemas.xmlsoap.org/ws/2004/08/addressing";

bool IsSecurityPolicyNS(std::string_view ns) {
  return ns == "http://schemas.xmlsoap.org/ws/2005/07/securitypolicy" ||
         ns == "http://docs.oasis-open.org/ws-sx/ws-securitypolicy/200702" ||
         ns == "http://docs.oasis-open.org/ws-sx/ws-securitypolicy/200512";
}

wsdlschema::TUse UseOf(pugi::xml_node n) {
  return std::string_view(n.attribute("use").value()) == "encoded" ? wsdlschema::TUse::Encoded
                                                                   : wsdlschema::TUse::Literal;
}

} // namespace

class TSchemaViewBuilder {
public:
  // Records: what session resolved while it read the model.
  TSchemaViewBuilder(TReadSession& session, const TModel& model, const TResolved& records,
                     TSchemaView& view)
      : s_(session), model_(model), records_(records), v_(view) {}

  void Build() {
    for (const TResolvedService& service : records_.Services) {
      BuildService(service, model_.Services.at(service.ModelService));
    }
    for (const TResolvedPort& port : records_.Unbound) {
      const TPortRec& rec = records_.UnboundRecs.at(static_cast<size_t>(port.ModelPort));
      const size_t portIndex = v_.UnboundBindings.size();
      BuildPort(port, rec, v_.UnboundBindings.emplace_back(), SIZE_MAX, portIndex);
    }
    FillPendingTypes();
    for (const TBodies& b : bodies_) {
      wsdlschema::TPort& port =
          b.Service == SIZE_MAX ? v_.UnboundBindings[b.Port] : v_.Services[b.Service].Ports[b.Port];
      FindWrappers(port.Operations[b.Operation], b);
    }
  }

private:
  struct TSchemaContext {
    std::string Tns;
    bool Qualified = false;
  };
  struct TPending {
    int32_t Index;
    pugi::xml_node Node;
    const TDoc* Doc;
  };
  // An operation of the view and its body parts, which tell once the types are filled in
  // whether it is wrapped. Service SIZE_MAX: Port is one of the unbound bindings.
  struct TBodies {
    size_t Service, Port, Operation;
    std::vector<wsdlschema::TPart> Ins, Outs;
  };

  // The schema element that holds a declaration, its target namespace (for a schema without
  // one, the namespace the declaration was found under) and its elementFormDefault.
  static TSchemaContext ContextOf(pugi::xml_node decl, const TDoc& d, std::string_view foundNs) {
    pugi::xml_node schema = decl;
    while (schema && !(Local(schema) == "schema" && IsXsdNS(d.NamespaceOf(schema).value_or("")))) {
      schema = schema.parent();
    }
    TSchemaContext c;
    const pugi::xml_attribute tns = schema.attribute("targetNamespace");
    c.Tns = tns ? std::string(tns.value()) : std::string(foundNs);
    c.Qualified = std::string_view(schema.attribute("elementFormDefault").value()) == "qualified";
    return c;
  }

  static TTypeRef BuiltIn(std::string_view local) {
    TTypeRef r;
    r.Kind = TTypeRef::BuiltIn;
    r.Namespace = kXsd2001;
    r.Local = local;
    return r;
  }

  TTypeRef RefOfType(const TQName& q) {
    TTypeRef r;
    r.Namespace = q.NamespaceURI;
    r.Local = q.LocalName;
    if (IsXsdNS(q.NamespaceURI) || q.NamespaceURI == kSoapEncNS) {
      r.Kind = TTypeRef::BuiltIn;
      return r;
    }
    const TDecl* decl = s_.types_.Find(q);
    if (!decl) {
      return r;
    }
    r.Kind = TTypeRef::Defined;
    const auto known = index_.find(decl->Node.internal_object());
    if (known != index_.end()) {
      r.Index = known->second;
      return r;
    }
    const TSchemaContext c = ContextOf(decl->Node, *decl->Doc, q.NamespaceURI);
    TSchemaType t;
    t.Namespace = c.Tns;
    t.Name = q.LocalName;
    t.ElementQualified = c.Qualified;
    r.Index = Add(std::move(t), decl->Node, decl->Doc);
    return r;
  }

  // An anonymous type, named after its element.
  TTypeRef RefOfAnonymous(pugi::xml_node typeNode, const TDoc* d, std::string_view elementName,
                          const TSchemaContext& c, int32_t parent) {
    TSchemaType t;
    t.Namespace = c.Tns;
    t.Name = elementName;
    t.Anonymous = true;
    t.Parent = parent;
    t.ElementQualified = c.Qualified;
    TTypeRef r;
    r.Kind = TTypeRef::Defined;
    r.Index = Add(std::move(t), typeNode, d);
    return r;
  }

  int32_t Add(TSchemaType t, pugi::xml_node node, const TDoc* d) {
    const auto index = static_cast<int32_t>(v_.Types.size());
    t.Kind = Local(node) == "simpleType" ? TSchemaType::Simple : TSchemaType::Complex;
    v_.Types.push_back(std::move(t));
    index_.emplace(node.internal_object(), index);
    pending_.push_back({index, node, d});
    return index;
  }

  std::optional<TQName> QNameOf(pugi::xml_node n, const char* attr, const TDoc& d) {
    const pugi::xml_attribute a = n.attribute(attr);
    if (!a || std::string_view(a.value()).empty()) {
      return std::nullopt;
    }
    return d.ResolveQName(n, xmlns::TrimQName(a.value()));
  }

  // The type of an element declaration: its type attribute, its anonymous type, or anyType.
  TTypeRef TypeOfElement(pugi::xml_node e, const TDoc* d, const TSchemaContext& c, int32_t parent) {
    if (e.attribute("type")) {
      const auto q = QNameOf(e, "type", *d);
      return q ? RefOfType(*q) : TTypeRef{};
    }
    for (pugi::xml_node k : e.children()) {
      if (Local(k) == "complexType" || Local(k) == "simpleType") {
        return RefOfAnonymous(k, d, e.attribute("name").value(), c, parent);
      }
    }
    return BuiltIn("anyType");
  }

  // A global element: its name, namespace, type and nillable.
  bool GlobalElement(const TQName& q, TMember& m) {
    return DeclaredElement(q, s_.elements_.Find(q), m);
  }
  // The same for the element q that the read found declared by decl (nothing: not declared).
  bool DeclaredElement(const TQName& q, const TDecl* decl, TMember& m) {
    m.Name = q.LocalName;
    m.Namespace = q.NamespaceURI;
    if (!decl) {
      return false;
    }
    const TSchemaContext c = ContextOf(decl->Node, *decl->Doc, q.NamespaceURI);
    m.Type = TypeOfElement(decl->Node, decl->Doc, c, -1);
    m.Nillable = IsTrue(decl->Node.attribute("nillable"));
    return true;
  }

  std::string Text(TText t) const { return std::string(model_.Text[t]); }

  // The ports the view describes: those read into the model, SOAP 1.1 ones and the SOAP 1.2
  // ones the reader's options list. Any other port the records hold is passed over, and shifts
  // nothing: each port taken names its own model record.
  static bool Described(const TResolvedPort& port) {
    return port.Binding != TPortBinding::Other && port.ModelPort >= 0;
  }

  void BuildService(const TResolvedService& resolved, const TServiceRec& rec) {
    const size_t serviceIndex = v_.Services.size();
    wsdlschema::TService& service = v_.Services.emplace_back();
    service.Name = Text(rec.Name);
    for (const TResolvedPort& port : resolved.Ports) {
      if (!Described(port)) {
        continue;
      }
      const TPortRec& portRec = rec.Ports.at(static_cast<size_t>(port.ModelPort));
      const size_t portIndex = service.Ports.size();
      BuildPort(port, portRec, service.Ports.emplace_back(), serviceIndex, portIndex);
    }
  }

  void BuildPort(const TResolvedPort& port, const TPortRec& portRec, wsdlschema::TPort& p,
                 size_t serviceIndex, size_t portIndex) {
    if (port.Operations.size() != portRec.Operations.size()) {
      Fail(hresult::E_UNEXPECTED,
           "The records of port " + Text(portRec.Name) + " do not match its operations");
    }
    p.Name = Text(portRec.Name);
    p.Address = Text(portRec.Address);
    p.Soap = port.Binding == TPortBinding::Soap12 ? wsdlschema::TSoapVersion::Soap12
                                                  : wsdlschema::TSoapVersion::Soap11;
    const TDef& binding = *port.BindingDef;
    p.Binding = binding.Node.attribute("name").value();
    p.BindingNamespace = binding.Doc->Xml.document_element().attribute("targetNamespace").value();
    TPolicyFlags flags = SubjectPolicy(binding.Node, *binding.Doc);
    if (port.Node) {
      flags = flags | SubjectPolicy(port.Node, *port.Doc);
    }
    p.Operations.reserve(port.Operations.size());
    for (size_t k = 0; k < port.Operations.size(); ++k) {
      const TResolvedOperation& op = port.Operations[k];
      // A policy of the operation or its input asks for a token on that call; the port says
      // so when any of its calls needs one.
      const TPolicyFlags opFlags =
          SubjectPolicy(op.Operation, *op.BindingDoc) | SubjectPolicy(op.Input, *op.BindingDoc);
      flags.UsernameToken = flags.UsernameToken || opFlags.UsernameToken;
      TBodies& bodies = bodies_.emplace_back();
      bodies.Service = serviceIndex;
      bodies.Port = portIndex;
      bodies.Operation = k;
      wsdlschema::TOperation& viewOp =
          p.Operations.emplace_back(BuildOperation(op, portRec.Operations[k], bodies));
      AddHeadersFaultsActions(op, port.SoapNS, viewOp);
    }
    p.UsingAddressing = flags.Addressing;
    p.UsernameToken = flags.UsernameToken;
  }

  // -- headers, faults and actions --

  // The part of message msg named name (the first of that name), through an index of the
  // message's parts built when a header first names one of them.
  pugi::xml_node MessagePart(const TDef& msg, std::string_view name) {
    auto [it, added] = partsOf_.try_emplace(msg.Node.internal_object());
    if (added) {
      for (pugi::xml_node part : msg.Node.children()) {
        if (msg.Doc->IsNamed(part, kWsdlNS, "part")) {
          it->second.emplace(part.attribute("name").value(), part);
        }
      }
    }
    const auto found = it->second.find(name);
    return found == it->second.end() ? pugi::xml_node() : found->second;
  }

  // The message a QName attribute of n names (in n's document d), or nothing.
  const TDef* MessageOf(pugi::xml_node n, const TDoc& d, std::string_view& localName) {
    const auto q = d.ResolveQName(n, n.attribute("message").value());
    if (!q) {
      localName = xmlns::LocalName(n.attribute("message").value());
      return nullptr;
    }
    localName = q->LocalName;
    return s_.messages_.Find(*q);
  }

  // A part of a message as a view's part, resolved as body parts are; a part that is missing or
  // names an undeclared prefix keeps its name and an unknown type.
  wsdlschema::TPart PartOfMessage(pugi::xml_node part, const TDef* msg, std::string_view name) {
    TPartRec r;
    r.Name = name;
    if (part && msg && s_.PartRef(part, msg->Doc, r)) {
      return PartOf(r);
    }
    wsdlschema::TPart unknown;
    unknown.Name = r.Name;
    unknown.IsElement = r.IsElement;
    return unknown;
  }

  // The WS-Addressing action an input, output or fault of a portType operation gives.
  static std::string ActionOf(pugi::xml_node n, const TDoc& d) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view name = a.name();
      const size_t colon = name.find(':');
      if (colon == std::string_view::npos || name.substr(colon + 1) != "Action") {
        continue;
      }
      const auto ns = d.Ns.Lookup(n, name.substr(0, colon));
      if (ns && (*ns == kWsawNS || *ns == kWsamNS || *ns == kWsa2004NS)) {
        return a.value();
      }
    }
    return {};
  }

  void Headers(pugi::xml_node bindDir, const TDoc& bd, std::string_view soapNs, int32_t direction,
               std::vector<wsdlschema::THeaderPart>& out) {
    if (!bindDir) {
      return;
    }
    for (pugi::xml_node h : bindDir.children()) {
      if (!bd.IsNamed(h, soapNs, "header")) {
        continue;
      }
      wsdlschema::THeaderPart& header = out.emplace_back();
      std::string_view messageName;
      const TDef* msg = MessageOf(h, bd, messageName);
      header.Message = messageName;
      const std::string_view partName = h.attribute("part").value();
      header.Part =
          PartOfMessage(msg ? MessagePart(*msg, partName) : pugi::xml_node(), msg, partName);
      header.Part.Direction = direction;
      header.Use = UseOf(h);
      header.Namespace = h.attribute("namespace").value();
    }
  }

  void AddHeadersFaultsActions(const TResolvedOperation& op, std::string_view soapNs,
                               wsdlschema::TOperation& out) {
    const TDoc& bd = *op.BindingDoc;
    Headers(op.Input, bd, soapNs, -1, out.InputHeaders);
    Headers(op.Output, bd, soapNs, 0, out.OutputHeaders);
    const TDoc& pd = *op.PortTypeDoc;
    out.InputAction = op.PortTypeInput ? ActionOf(op.PortTypeInput, pd) : std::string();
    out.OutputAction = op.PortTypeOutput ? ActionOf(op.PortTypeOutput, pd) : std::string();
    // The binding's faults by name, to give each declared fault its use.
    faultUses_.clear();
    for (pugi::xml_node f : op.Operation.children()) {
      if (bd.IsNamed(f, kWsdlNS, "fault")) {
        faultUses_.emplace(f.attribute("name").value(), f);
      }
    }
    for (pugi::xml_node f : op.PortTypeOperation.children()) {
      if (!pd.IsNamed(f, kWsdlNS, "fault")) {
        continue;
      }
      wsdlschema::TFault& fault = out.Faults.emplace_back();
      fault.Name = f.attribute("name").value();
      std::string_view messageName;
      const TDef* msg = MessageOf(f, pd, messageName);
      fault.Message = messageName;
      pugi::xml_node first;
      if (msg) {
        first = msg->Doc->Child(msg->Node, kWsdlNS, "part");
      }
      fault.Detail = PartOfMessage(first, msg, first.attribute("name").value());
      fault.Action = ActionOf(f, pd);
      if (const auto b = faultUses_.find(fault.Name); b != faultUses_.end()) {
        fault.Use = UseOf(bd.Child(b->second, soapNs, "fault"));
      }
    }
  }

  // -- policies --

  struct TPolicyFlags {
    bool Addressing = false;
    bool UsernameToken = false;
    TPolicyFlags operator|(const TPolicyFlags& o) const {
      return {Addressing || o.Addressing, UsernameToken || o.UsernameToken};
    }
  };

  // The top-level policy a wsp:PolicyReference names: URI="#id" by its wsu:Id or Id, another
  // URI by its Name. Nothing for a reference to a policy the documents do not hold.
  const TDef* Referenced(pugi::xml_node reference) const {
    std::string_view uri = reference.attribute("URI").value();
    if (!uri.empty() && uri.front() == '#') {
      uri.remove_prefix(1);
    }
    const auto it = s_.policies_.find(uri);
    return it == s_.policies_.end() ? nullptr : &it->second;
  }

  // What a subject (a binding, port, binding operation or its input) says directly and through
  // the policies attached to it, inline or by reference.
  TPolicyFlags SubjectPolicy(pugi::xml_node subject, const TDoc& d) {
    TPolicyFlags f;
    if (!subject) {
      return f;
    }
    for (pugi::xml_node c : subject.children()) {
      if (c.type() != pugi::node_element) {
        continue;
      }
      const std::string_view ns = d.NamespaceOf(c).value_or("");
      const std::string_view l = Local(c);
      if (l == "UsingAddressing" && ns == kWsawNS) {
        f.Addressing = true;
      } else if (IsPolicyNS(ns) && l == "Policy") {
        f = f | PolicyFlags(c, d);
      } else if (IsPolicyNS(ns) && l == "PolicyReference") {
        if (const TDef* target = Referenced(c)) {
          f = f | PolicyFlags(target->Node, *target->Doc);
        }
      }
    }
    return f;
  }

  // Everything below a policy, and below the policies it refers to, walked from a list of
  // pending elements (never by recursion); each policy is walked once per policy it starts
  // from, and what a policy gives is kept for the next subject that names it.
  TPolicyFlags PolicyFlags(pugi::xml_node policy, const TDoc& d) {
    if (const auto known = policyFlags_.find(policy.internal_object());
        known != policyFlags_.end()) {
      return known->second;
    }
    TPolicyFlags f;
    std::vector<std::pair<pugi::xml_node, const TDoc*>> pending{{policy, &d}};
    std::unordered_set<const void*> walked{policy.internal_object()};
    while (!pending.empty()) {
      const auto [n, doc] = pending.back();
      pending.pop_back();
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) {
          continue;
        }
        const std::string_view ns = doc->NamespaceOf(c).value_or("");
        const std::string_view l = Local(c);
        if ((l == "Addressing" && ns == kWsamNS) || (l == "UsingAddressing" && ns == kWsawNS)) {
          f.Addressing = true;
        } else if (l == "UsernameToken" && IsSecurityPolicyNS(ns)) {
          f.UsernameToken = true;
        } else if (l == "PolicyReference" && IsPolicyNS(ns)) {
          const TDef* target = Referenced(c);
          if (target && walked.insert(target->Node.internal_object()).second) {
            pending.emplace_back(target->Node, target->Doc);
          }
          continue;
        }
        pending.emplace_back(c, doc);
      }
    }
    policyFlags_.emplace(policy.internal_object(), f);
    return f;
  }

  // A body or header part as the read found it, with its type.
  wsdlschema::TPart PartOf(const TPartRec& r) {
    wsdlschema::TPart part;
    part.Name = r.Name;
    part.IsElement = r.IsElement;
    part.Namespace = r.Ref.NamespaceURI;
    part.Local = r.Ref.LocalName;
    if (r.IsElement) {
      TMember m;
      if (DeclaredElement(r.Ref, r.Element, m)) {
        part.Type = std::move(m.Type);
        part.Nillable = m.Nillable;
      }
    } else if (!r.Ref.LocalName.empty()) {
      part.Type = RefOfType(r.Ref);
    }
    return part;
  }

  // The body parts as the read found them, each with its type.
  std::vector<wsdlschema::TPart> Parts(const std::vector<TPartRec>& found) {
    std::vector<wsdlschema::TPart> parts;
    parts.reserve(found.size());
    for (const TPartRec& r : found) {
      parts.push_back(PartOf(r));
    }
    return parts;
  }

  wsdlschema::TOperation BuildOperation(const TResolvedOperation& resolved,
                                        const TOperationRec& rec, TBodies& bodies) {
    wsdlschema::TOperation op;
    op.Name = Text(rec.Name);
    op.SoapAction = Text(rec.SoapAction);
    op.Style =
        model_.Text[rec.Style] == "rpc" ? wsdlschema::TStyle::Rpc : wsdlschema::TStyle::Document;
    const pugi::xml_node useBody = resolved.InputBody ? resolved.InputBody : resolved.OutputBody;
    op.Use = UseOf(useBody);
    op.HasOutput = resolved.PortTypeOutput && !resolved.PortTypeOutput.attribute("message").empty();

    bodies.Ins = Parts(resolved.Ins);
    bodies.Outs = Parts(resolved.Outs);
    std::vector<wsdlschema::TPart>& ins = bodies.Ins;
    std::vector<wsdlschema::TPart>& outs = bodies.Outs;
    if (op.Style == wsdlschema::TStyle::Rpc) {
      op.Namespace = resolved.InputBody.attribute("namespace").value();
    } else {
      for (const auto* list : {&ins, &outs}) {
        if (!list->empty() && list->front().IsElement && op.Namespace.empty()) {
          op.Namespace = list->front().Namespace;
        }
      }
    }
    // The mappers in the model's order, each with the part it stands for. Only a document/literal
    // operation can be wrapped, which the body parts tell once the types are filled in; any other
    // gives its parts to the operation instead of copying them. A part two mappers name is
    // copied from where the first one put it.
    const bool keepBodies =
        op.Style == wsdlschema::TStyle::Document && op.Use == wsdlschema::TUse::Literal;
    std::vector<size_t> movedTo[2] = {std::vector<size_t>(outs.size(), SIZE_MAX),
                                      std::vector<size_t>(ins.size(), SIZE_MAX)};
    // Each mapper stands for the first body part of its name; found through an index, as a
    // message may hold tens of thousands of parts.
    const auto firstOfName = [](const std::vector<wsdlschema::TPart>& list) {
      std::unordered_map<std::string, size_t> first;
      first.reserve(list.size());
      for (size_t k = 0; k < list.size(); ++k) {
        first.emplace(list[k].Name, k);
      }
      return first;
    };
    const std::unordered_map<std::string, size_t> firstIndex[2] = {firstOfName(outs),
                                                                   firstOfName(ins)};
    op.Parts.reserve(rec.Parts.size());
    std::string partName;
    for (const TMapperRec& m : rec.Parts) {
      partName = model_.Text[m.PartName];
      const int side = m.IsInput == 0 ? 0 : 1;
      auto& list = side == 0 ? outs : ins;
      std::vector<size_t>& moved = movedTo[side];
      const auto found = firstIndex[side].find(partName);
      if (found == firstIndex[side].end()) {
        continue;
      }
      const size_t k = found->second;
      if (keepBodies) {
        op.Parts.push_back(list[k]);
      } else if (moved[k] == SIZE_MAX) {
        moved[k] = op.Parts.size();
        op.Parts.push_back(std::move(list[k]));
      } else {
        op.Parts.push_back(op.Parts[moved[k]]);
      }
      wsdlschema::TPart& p = op.Parts.back();
      p.Direction = m.IsInput;
      p.CallIndex = m.CallIndex;
    }
    if (!keepBodies) {
      ins.clear();
      outs.clear();
    }
    return op;
  }

  // A wrapper element: an element part whose type is a complex type made of elements alone.
  bool Wrapper(const wsdlschema::TPart& part, wsdlschema::TWrapper& w) const {
    if (!part.IsElement || part.Type.Kind != TTypeRef::Defined) {
      return false;
    }
    const TSchemaType& t = v_.Types[static_cast<size_t>(part.Type.Index)];
    if (t.Kind != TSchemaType::Complex || t.Mixed || t.SimpleContent || t.HasGroup ||
        t.Extends.Kind != TTypeRef::Unknown) {
      return false;
    }
    for (const TMember& m : t.Members) {
      if (m.Any) {
        return false;
      }
    }
    w.Name = part.Local;
    w.Namespace = part.Namespace;
    w.ElementQualified = t.ElementQualified;
    w.Children = t.Members;
    return true;
  }

  void FindWrappers(wsdlschema::TOperation& op, const TBodies& bodies) {
    const std::vector<wsdlschema::TPart>& ins = bodies.Ins;
    const std::vector<wsdlschema::TPart>& outs = bodies.Outs;
    if (op.Style != wsdlschema::TStyle::Document || op.Use != wsdlschema::TUse::Literal ||
        ins.size() != 1 || ins[0].Local != op.Name || !Wrapper(ins[0], op.Input)) {
      return;
    }
    if (op.HasOutput && (outs.size() != 1 || !Wrapper(outs[0], op.Output))) {
      op.Input = {};
      op.Output = {};
      return;
    }
    op.Wrapped = true;
  }

  void FillPendingTypes() {
    while (!pending_.empty()) {
      const TPending p = pending_.back();
      pending_.pop_back();
      if (Local(p.Node) == "simpleType") {
        FillSimple(p);
      } else {
        FillComplex(p);
      }
    }
  }

  void FillSimple(const TPending& p) {
    TTypeRef base = BuiltIn("string");
    std::vector<std::string> values;
    for (pugi::xml_node c : p.Node.children()) {
      if (Local(c) != "restriction") {
        continue; // a list or union reads as a string
      }
      if (const auto q = QNameOf(c, "base", *p.Doc)) {
        base = RefOfType(*q);
      }
      for (pugi::xml_node f : c.children()) {
        if (Local(f) == "enumeration") {
          values.emplace_back(f.attribute("value").value());
        }
      }
    }
    TSchemaType& t = v_.Types[static_cast<size_t>(p.Index)];
    t.Base = std::move(base);
    t.Enumeration = std::move(values);
  }

  void FillComplex(const TPending& p) {
    const TDoc& d = *p.Doc;
    TSchemaContext c{v_.Types[static_cast<size_t>(p.Index)].Namespace,
                     v_.Types[static_cast<size_t>(p.Index)].ElementQualified};
    bool mixed = IsTrue(p.Node.attribute("mixed"));
    bool simpleContent = false, attributes = false, group = false;
    TTypeRef extends;
    std::optional<TTypeRef> item;
    pugi::xml_node content = p.Node; // where the particles are
    for (pugi::xml_node k : p.Node.children()) {
      const std::string_view l = Local(k);
      if (l == "simpleContent") {
        simpleContent = true;
      } else if (l == "complexContent") {
        mixed = mixed || IsTrue(k.attribute("mixed"));
        for (pugi::xml_node r : k.children()) {
          const std::string_view rl = Local(r);
          if (rl != "restriction" && rl != "extension") {
            continue;
          }
          content = r;
          const auto base = QNameOf(r, "base", d);
          if (rl == "restriction" && base && base->NamespaceURI == kSoapEncNS &&
              base->LocalName == "Array") {
            const auto itemType = TReadSession::ArrayItemType(r, d, 0);
            item = itemType ? RefOfType(*itemType) : BuiltIn("anyType");
          } else if (rl == "extension" && base) {
            const TTypeRef b = RefOfType(*base);
            if (b.Kind == TTypeRef::Defined) {
              extends = b;
            } else if (b.Kind == TTypeRef::Unknown) {
              group = true; // members that cannot be listed
            }
          }
        }
      }
    }
    TSchemaType result;
    if (item) {
      result.Kind = TSchemaType::EncodedArray;
      result.Item = std::move(*item);
    } else {
      // The particles below content, nested groups flattened: a choice makes its elements
      // optional, a repeated group its elements repeated.
      struct TAt {
        pugi::xml_node Node;
        bool Optional, Repeated;
      };
      std::vector<TAt> stack;
      const auto pushChildren = [&](pugi::xml_node n, bool optional, bool repeated) {
        // Pushed last to first, so the first child is read first.
        for (pugi::xml_node k = n.last_child(); k; k = k.previous_sibling()) {
          if (k.type() == pugi::node_element) {
            stack.push_back({k, optional, repeated});
          }
        }
      };
      pushChildren(content, false, false);
      while (!stack.empty()) {
        const TAt at = stack.back();
        stack.pop_back();
        const std::string_view l = Local(at.Node);
        if (l == "sequence" || l == "all" || l == "choice") {
          pushChildren(at.Node, at.Optional || IsOptional(at.Node) || l == "choice",
                       at.Repeated || IsRepeated(at.Node));
        } else if (l == "element") {
          TMember m;
          m.Optional = at.Optional || IsOptional(at.Node);
          m.Repeated = at.Repeated || IsRepeated(at.Node);
          if (const auto ref = QNameOf(at.Node, "ref", d)) {
            if (!GlobalElement(*ref, m)) {
              m.Type = {};
            }
          } else {
            m.Name = at.Node.attribute("name").value();
            const std::string_view form = at.Node.attribute("form").value();
            const bool qualified = form.empty() ? c.Qualified : form == "qualified";
            m.Namespace = qualified ? c.Tns : std::string();
            m.Type = TypeOfElement(at.Node, p.Doc, c, p.Index);
            m.Nillable = IsTrue(at.Node.attribute("nillable"));
          }
          result.Members.push_back(std::move(m));
        } else if (l == "any") {
          TMember m;
          m.Any = true;
          m.Optional = at.Optional || IsOptional(at.Node);
          m.Repeated = at.Repeated || IsRepeated(at.Node);
          result.Members.push_back(std::move(m));
        } else if (l == "group") {
          group = true;
        } else if (l == "attribute" || l == "attributeGroup" || l == "anyAttribute") {
          attributes = true;
        }
      }
    }
    TSchemaType& t = v_.Types[static_cast<size_t>(p.Index)];
    t.Kind = result.Kind;
    t.Item = std::move(result.Item);
    t.Members = std::move(result.Members);
    t.Extends = std::move(extends);
    t.Mixed = mixed;
    t.SimpleContent = simpleContent;
    t.HasAttributes = attributes;
    t.HasGroup = group;
  }

  TReadSession& s_;
  const TModel& model_;
  const TResolved& records_;
  TSchemaView& v_;
  std::unordered_map<const void*, int32_t> index_; // declaration -> Types index
  std::vector<TPending> pending_;
  std::vector<TBodies> bodies_; // every operation of the view
  // Message parts by name, for the messages headers name.
  std::unordered_map<const void*, std::unordered_map<std::string_view, pugi::xml_node>> partsOf_;
  std::unordered_map<std::string_view, pugi::xml_node> faultUses_; // one operation's, reused
  std::unordered_map<const void*, TPolicyFlags> policyFlags_;      // by policy element
};

} // namespace narvo::wsdlreader

namespace narvo::wsdlschema {

TSchemaView LoadSchemaView(std::string_view location, const IWSDLReader& Reader) {
  using namespace wsdlreader;
  const TOptions opt = ReaderOptions(Reader);
  TSchemaView view;
  WithReadErrors([&] {
    TReadSession session(opt);
    TResolved records;
    session.Records = &records;
    const std::shared_ptr<TModel> model = session.Read(location, "");
    TSchemaViewBuilder(session, *model, records, view).Build();
  });
  return view;
}

TSchemaView LoadWithSchemaView(std::string_view location, IWSDLReader& Reader) {
  using namespace wsdlreader;
  TSchemaView view;
  LoadRecorded(Reader, location, "",
               [&](TReadSession& session, const TResolved& records, const TModel& model) {
                 TSchemaViewBuilder(session, model, records, view).Build();
               });
  return view;
}

} // namespace narvo::wsdlschema
