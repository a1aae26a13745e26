// Messages and their parts: which parts of a message travel in the body, what each part
// reports as a mapper, and which input and output parts are one in/out part.
#include "toolkit/wsdlreader/Session.h"

namespace narvo::wsdlreader {

namespace {

// Whether the NUL-terminated name is word.
bool NameIs(const char* name, std::string_view word) {
  // Walks word against name. "name" against "names" matches four characters, then fails because
  // the fifth is 's' rather than NUL. A shorter name fails at its NUL.
  for (const char c : word) {
    if (*name++ != c) {
      return false;
    }
  }
  return *name == '\0';
}

} // namespace

// The first of each attribute counts, as pugixml's attribute() gives it.
TReadSession::TPartAttributes TReadSession::PartAttributes(pugi::xml_node part) {
  TPartAttributes found;
  for (pugi::xml_attribute a = part.first_attribute(); a; a = a.next_attribute()) {
    const char* an = a.name();
    pugi::xml_attribute* slot = NameIs(an, "name")      ? &found.Name
                                : NameIs(an, "element") ? &found.Element
                                : NameIs(an, "type")    ? &found.Type
                                                        : nullptr;
    // Only an unset slot is filled, so a repeated attribute leaves the first in place. Other
    // attributes are ignored.
    if (slot && !*slot) {
      *slot = a;
    }
  }
  return found;
}

// element wins over type. The call returns false only when the referenced value has an undeclared
// prefix. It returns true with Ref untouched when the part has neither attribute.
bool TReadSession::PartRef(pugi::xml_node part, const TDoc* msgDoc, TPartRec& p) {
  const TPartAttributes a = PartAttributes(part);
  p.Name = a.Name.value();
  p.IsElement = static_cast<bool>(a.Element);
  const pugi::xml_attribute ref = a.Element ? a.Element : a.Type;
  if (!ref) {
    return true;
  }
  const auto q = msgDoc->ResolveQName(part, ref.value());
  if (!q) {
    return false;
  }
  p.Ref = *q;
  if (p.IsElement) {
    // Element is whatever Find gives, possibly null when the element is not declared.
    p.Element = elements_.Find(p.Ref);
  }
  return true;
}

TPartRec TReadSession::Part(pugi::xml_node part, const TPartAttributes& attrs, const TDoc* msgDoc,
                            const TDoc* d, TText messageName) {
  const pugi::xml_attribute nameAttr = attrs.Name, elementAttr = attrs.Element,
                            typeAttr = attrs.Type;
  TPartRec p;
  p.Name = nameAttr.value();
  p.Out.PartName = Intern(p.Name);
  p.Out.MessageName = messageName;
  if (elementAttr) {
    p.IsElement = true;
    // The prefix resolves in msgDoc, while an error names d.
    p.Ref = QNameValue(part, "element", elementAttr.value(), msgDoc, d);
    p.Out.ElementName = Intern(p.Ref.LocalName);
    p.Out.XmlNameSpace = Intern(p.Ref.NamespaceURI);
    const TDecl* decl = elements_.Find(p.Ref);
    p.Element = decl;
    // Without a declaration only ElementName and XmlNameSpace are set. The schema namespace, type
    // and variant stay at their defaults.
    if (decl) {
      p.Out.SchemaNamespace = Intern(decl->XsdNS);
      const pugi::xml_node e = decl->Node;
      if (!e.attribute("type").empty()) {
        // The type resolves in the declaration's own document, where its prefixes are declared. An
        // undeclared prefix leaves ElementType and VariantType unset.
        const auto t = decl->Doc->ResolveQName(e, e.attribute("type").value());
        if (t) {
          p.Out.ElementType = Intern(t->LocalName);
          p.Out.VariantType = TypeInfo(*t).VarType;
        }
      } else if (pugi::xml_node a = e.find_child([](pugi::xml_node n) {
                   const auto l = xmlns::LocalName(n.name());
                   return l == "complexType" || l == "simpleType";
                 })) {
        // An anonymous type is reported under the element's own name.
        p.Out.ElementType = p.Out.ElementName;
        p.Out.VariantType = VarTypeOfDecl(a, *decl->Doc, 0);
      } else {
        p.Out.ElementType = Intern("anyType");
        p.Out.VariantType = varVariant;
      }
    }
  } else {
    // A type part reports its part name as its element name. A part with neither attribute reports
    // nothing more.
    p.Out.ElementName = p.Out.PartName;
    if (typeAttr) {
      p.Ref = QNameValue(part, "type", typeAttr.value(), msgDoc, d);
      p.Out.ElementType = Intern(p.Ref.LocalName);
      p.Out.XmlNameSpace = Intern(p.Ref.NamespaceURI);
      const TTypeInfo ti = TypeInfo(p.Ref);
      p.Out.SchemaNamespace = Intern(ti.SchemaNS);
      p.Out.VariantType = ti.VarType;
    }
  }
  return p;
}

void TReadSession::BodyParts(pugi::xml_node ptMsgRef, pugi::xml_node bindDir, pugi::xml_node body,
                             const TDoc* d, const TDoc* bd, std::string_view opName,
                             std::string_view soapNs, std::vector<TPartRec>& out) {
  out.clear();
  const pugi::xml_attribute msgRef = ptMsgRef.attribute("message");
  // A reference without a message attribute gives no parts.
  if (msgRef.empty()) {
    return;
  }
  const TQName mq = QNameValue(ptMsgRef, "message", msgRef.value(), d, d);
  const TDef* msg = messages_.Find(mq);
  if (!msg) {
    Fail(wsdlerror::kReference, "Operation " + std::string(opName) + " refers to message " +
                                    std::string(mq.LocalName) + ", which is not defined");
  }
  bool onlyListed = false; // soap:body/@parts names the body parts
  TNameIndex& listed = listed_;
  TNameIndex& headerParts = headerParts_;
  headerParts.Clear();
  if (bindDir) {
    // With soap:body/@parts, only the listed parts are kept and headers are not consulted. Without
    // it, every part is kept except those bound as headers of this same message.
    if (const pugi::xml_attribute parts = body.attribute("parts")) {
      onlyListed = true;
      SplitNames(parts.value(), listed);
    }
    for (pugi::xml_node h = bindDir.first_child(); h; h = h.next_sibling()) {
      if (bd->IsNamed(h, soapNs, "header") && !h.attribute("message").empty()) {
        const auto hq = bd->ResolveQName(h, h.attribute("message").value());
        // Only local names are compared, so a header naming a message with the same local name in
        // another namespace also counts.
        if (hq && hq->LocalName == mq.LocalName) {
          headerParts.Add(h.attribute("part").value());
        }
      }
    }
  }
  TText msgName; // stored with the first body part
  for (pugi::xml_node part = msg->Node.first_child(); part; part = part.next_sibling()) {
    if (!msg->Doc->IsNamed(part, kWsdlNS, "part")) {
      continue;
    }
    const TPartAttributes attrs = PartAttributes(part);
    const std::string_view name = attrs.Name.value();
    if (onlyListed ? !listed.Contains(name) : headerParts.Contains(name)) {
      continue;
    }
    // Interned at the first kept part, so a message with no body parts interns nothing, and all of
    // its parts share one handle.
    if (msgName.Empty()) {
      msgName = Intern(msg->Node.attribute("name").value());
    }
    out.push_back(Part(part, attrs, msg->Doc, d, msgName));
  }
}

void TReadSession::PairParts(std::vector<TPartRec>& ins, std::vector<TPartRec>& outs,
                             std::vector<TPartRec*>& order) {
  // In/out parts: same name and same type or element in both messages.
  order.clear();
  // order lists every input in its own order, then each output that found no input. Its entries
  // point into ins and outs, so neither vector may change size while order is in use.
  for (TPartRec& p : ins) {
    p.Out.IsInput = -1;
    order.push_back(&p);
  }
  // Each output is matched with the first input of its name, type and element; with many
  // inputs, through a table of them.
  const bool manyIns = ins.size() >= 16;
  if (manyIns) {
    insByKey_.clear();
    for (size_t k = 0; k < ins.size(); ++k) {
      insByKey_.emplace(TPartKey{ins[k].Name, ins[k].IsElement, ins[k].Ref}, k);
    }
  }
  for (TPartRec& o : outs) {
    TPartRec* in = nullptr;
    if (manyIns) {
      const auto it = insByKey_.find(TPartKey{o.Name, o.IsElement, o.Ref});
      in = it == insByKey_.end() ? nullptr : &ins[it->second];
    } else {
      for (TPartRec& i : ins) {
        if (i.Name == o.Name && i.IsElement == o.IsElement && i.Ref == o.Ref) {
          in = &i;
          break;
        }
      }
    }
    // A matched output is left out of order, and its input becomes 1. Several outputs matching one
    // input are all left out. For example, ins a:int and b:string with outs b:string and c:int
    // give order a, b, c, with IsInput -1, 1 and 0.
    if (in) {
      in->Out.IsInput = 1;
    } else {
      o.Out.IsInput = 0;
      order.push_back(&o);
    }
  }
}

} // namespace narvo::wsdlreader
