// The schema view of toolkit/WsdlSchema.h: after a read session has loaded the documents and
// built its model, the services are walked again as the model's were, and the schema types the
// operations' parts reach are translated into plain values. Types are translated from a list
// of pending ones, never by recursion, so nesting and chains of any depth take the same stack.
#include "toolkit/WsdlSchema.h"

#include "toolkit/wsdlreader/Session.h"

#include <charconv>
#include <unordered_map>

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

} // namespace

class TSchemaViewBuilder {
public:
  // Parts: what the session kept of every operation's body parts while it read (KeptParts).
  TSchemaViewBuilder(TReadSession& session, const TModel& model,
                     const std::vector<TOperationParts>& parts, TSchemaView& view)
      : s_(session), model_(model), parts_(parts), v_(view) {}

  void Build() {
    size_t serviceIndex = 0;
    for (const TDoc* d : s_.definitionsOrder_) {
      for (pugi::xml_node s : d->Xml.document_element().children()) {
        if (d->IsNamed(s, kWsdlNS, "service")) {
          BuildService(s, d, model_.Services.at(serviceIndex++));
        }
      }
    }
    FillPendingTypes();
    for (auto& service : v_.Services) {
      for (auto& port : service.Ports) {
        for (auto& op : port.Operations) {
          FindWrappers(op);
        }
      }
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
    m.Name = q.LocalName;
    m.Namespace = q.NamespaceURI;
    const TDecl* decl = s_.elements_.Find(q);
    if (!decl) {
      return false;
    }
    const TSchemaContext c = ContextOf(decl->Node, *decl->Doc, q.NamespaceURI);
    m.Type = TypeOfElement(decl->Node, decl->Doc, c, -1);
    m.Nillable = IsTrue(decl->Node.attribute("nillable"));
    return true;
  }

  void BuildService(pugi::xml_node s, const TDoc* d, const TServiceRec& rec) {
    wsdlschema::TService& service = v_.Services.emplace_back();
    service.Name = s.attribute("name").value();
    size_t portIndex = 0;
    for (pugi::xml_node port : s.children()) {
      if (!d->IsNamed(port, kWsdlNS, "port")) {
        continue;
      }
      const pugi::xml_node addr = d->Child(port, kSoapNS, "address");
      if (!addr) {
        continue;
      }
      const TDef* binding = s_.bindings_.Find(s_.QNameAttr(port, "binding", d));
      const TDoc* bd = binding->Doc;
      const pugi::xml_node soapBinding = bd->Child(binding->Node, kSoapNS, "binding");
      if (!soapBinding) {
        continue;
      }
      const TDef* portType = s_.portTypes_.Find(s_.QNameAttr(binding->Node, "type", bd));
      const TPortRec& portRec = rec.Ports.at(portIndex++);
      wsdlschema::TPort& p = service.Ports.emplace_back();
      p.Name = port.attribute("name").value();
      p.Address = addr.attribute("location").value();
      const std::string_view bindStyle = soapBinding.attribute("style").value();
      size_t opIndex = 0;
      for (pugi::xml_node bop : binding->Node.children()) {
        if (bd->IsNamed(bop, kWsdlNS, "operation")) {
          p.Operations.push_back(BuildOperation(bop, bd, *portType,
                                                bindStyle.empty() ? "document" : bindStyle,
                                                portRec.Operations.at(opIndex++)));
        }
      }
    }
  }

  wsdlschema::TOperation BuildOperation(pugi::xml_node bop, const TDoc* bd, const TDef& portType,
                                        std::string_view bindStyle, const TOperationRec& rec) {
    wsdlschema::TOperation op;
    const std::string_view name = bop.attribute("name").value();
    op.Name = name;
    pugi::xml_node bIn, bOut, soapOp;
    bd->Children(
        bop,
        {{kWsdlNS, "input", &bIn}, {kWsdlNS, "output", &bOut}, {kSoapNS, "operation", &soapOp}});
    const pugi::xml_node ptOp = s_.PortTypeOperation(portType, name, bIn);
    const TDoc* d = portType.Doc;
    pugi::xml_node ptIn, ptOut;
    d->Children(ptOp, {{kWsdlNS, "input", &ptIn}, {kWsdlNS, "output", &ptOut}});
    op.SoapAction = soapOp.attribute("soapAction").value();
    std::string_view style = soapOp.attribute("style").value();
    if (style.empty()) {
      style = bindStyle;
    }
    op.Style = style == "rpc" ? wsdlschema::TStyle::Rpc : wsdlschema::TStyle::Document;
    const pugi::xml_node inBody = bIn ? bd->Child(bIn, kSoapNS, "body") : pugi::xml_node();
    const pugi::xml_node outBody = bOut ? bd->Child(bOut, kSoapNS, "body") : pugi::xml_node();
    const pugi::xml_node useBody = inBody ? inBody : outBody;
    op.Use = std::string_view(useBody.attribute("use").value()) == "encoded"
                 ? wsdlschema::TUse::Encoded
                 : wsdlschema::TUse::Literal;
    op.HasOutput = ptOut && !ptOut.attribute("message").empty();

    // The body parts as the session found them while it read this operation: the walk here
    // meets the operations in the order the session did.
    const TOperationParts& kept = parts_.at(partsIndex_++);
    std::vector<wsdlschema::TPart> ins, outs;
    for (int dir = 0; dir < 2; ++dir) {
      const std::vector<TPartRec>& found = dir == 0 ? kept.Ins : kept.Outs;
      for (const TPartRec& r : found) {
        wsdlschema::TPart part;
        part.Name = r.Name;
        part.IsElement = r.IsElement;
        part.Namespace = r.Ref.NamespaceURI;
        part.Local = r.Ref.LocalName;
        if (r.IsElement) {
          TMember m;
          if (GlobalElement(r.Ref, m)) {
            part.Type = m.Type;
            part.Nillable = m.Nillable;
          }
        } else if (!r.Ref.LocalName.empty()) {
          part.Type = RefOfType(r.Ref);
        }
        (dir == 0 ? ins : outs).push_back(std::move(part));
      }
    }
    if (op.Style == wsdlschema::TStyle::Rpc) {
      op.Namespace = inBody.attribute("namespace").value();
    } else {
      for (const auto* list : {&ins, &outs}) {
        if (!list->empty() && list->front().IsElement && op.Namespace.empty()) {
          op.Namespace = list->front().Namespace;
        }
      }
    }
    // The mappers in the model's order, each with the part it stands for.
    for (const TMapperRec& m : rec.Parts) {
      const std::string_view partName = model_.Text[m.PartName];
      const auto& list = m.IsInput == 0 ? outs : ins;
      for (const wsdlschema::TPart& part : list) {
        if (part.Name == partName) {
          wsdlschema::TPart& p = op.Parts.emplace_back(part);
          p.Direction = m.IsInput;
          p.CallIndex = m.CallIndex;
          break;
        }
      }
    }
    inputs_.push_back(std::move(ins));
    outputs_.push_back(std::move(outs));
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

  void FindWrappers(wsdlschema::TOperation& op) {
    const std::vector<wsdlschema::TPart>& ins = inputs_[wrapIndex_];
    const std::vector<wsdlschema::TPart>& outs = outputs_[wrapIndex_];
    ++wrapIndex_;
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
  const std::vector<TOperationParts>& parts_;
  size_t partsIndex_ = 0;
  TSchemaView& v_;
  std::unordered_map<const void*, int32_t> index_; // declaration -> Types index
  std::vector<TPending> pending_;
  // Each operation's input and output body parts, in the order the operations were built.
  std::vector<std::vector<wsdlschema::TPart>> inputs_, outputs_;
  size_t wrapIndex_ = 0;
};

} // namespace narvo::wsdlreader

namespace narvo::wsdlschema {

TSchemaView LoadSchemaView(std::string_view location, const IWSDLReader& Reader) {
  using namespace wsdlreader;
  const TOptions opt = ReaderOptions(Reader);
  TSchemaView view;
  WithReadErrors([&] {
    TReadSession session(opt);
    std::vector<TOperationParts> parts;
    session.KeptParts = &parts;
    const std::shared_ptr<TModel> model = session.Read(location, "");
    TSchemaViewBuilder(session, *model, parts, view).Build();
  });
  return view;
}

} // namespace narvo::wsdlschema
