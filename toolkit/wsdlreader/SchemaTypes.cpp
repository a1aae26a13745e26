// Schema types: what variant a part's type or element maps to, and which XML Schema namespace
// declares it, following derivations and encoded arrays to a bounded depth.
#include "toolkit/XsdTypes.h"
#include "toolkit/wsdlreader/Session.h"

namespace narvo::wsdlreader {

namespace {

// Names outside the table (duration, gYear, ...) read as strings.
int32_t BuiltInVarType(std::string_view local) {
  const TXsdBuiltIn* e = FindXsdBuiltIn(local);
  return e ? e->VarType : varOleStr;
}

} // namespace

// depth counts the steps through derivations and arrays. Past 32 the chain stops with a default
// result, so even a type that derives from itself ends.
TTypeInfo TReadSession::TypeInfo(const TQName& q, int depth) {
  if (IsXsdNS(q.NamespaceURI)) {
    return {q.NamespaceURI, BuiltInVarType(q.LocalName)};
  }
  // A SOAP-encoded type is reported under kXsd2001, with the built-in variant of the same local
  // name.
  if (q.NamespaceURI == kSoapEncNS) {
    return {kXsd2001, BuiltInVarType(q.LocalName)};
  }
  const TDecl* decl = types_.Find(q);
  if (!decl || depth > 32) {
    return {};
  }
  return {decl->XsdNS, VarTypeOfDecl(decl->Node, *decl->Doc, depth)};
}

int32_t TReadSession::VarTypeOfDecl(pugi::xml_node t, const TDoc& d, int depth) {
  const std::string_view kind = xmlns::LocalName(t.name());
  if (kind == "simpleType") {
    // The first restriction, list or union child decides. A restriction without base reads as a
    // string, and one whose base has an undeclared prefix reads as a variant.
    for (pugi::xml_node c : t.children()) {
      const std::string_view l = xmlns::LocalName(c.name());
      if (l == "restriction") {
        if (c.attribute("base").empty()) {
          return varOleStr;
        }
        const auto base = d.ResolveQName(c, c.attribute("base").value());
        return base ? TypeInfo(*base, depth + 1).VarType : varVariant;
      }
      if (l == "list" || l == "union") {
        return varOleStr;
      }
    }
    return varOleStr;
  }
  // A SOAP-encoded array: complexContent restricting soapenc:Array.
  const pugi::xml_node cc =
      t.find_child([](pugi::xml_node n) { return xmlns::LocalName(n.name()) == "complexContent"; });
  if (cc) {
    const pugi::xml_node r =
        cc.find_child([](pugi::xml_node n) { return xmlns::LocalName(n.name()) == "restriction"; });
    const auto base = r ? d.ResolveQName(r, r.attribute("base").value()) : std::nullopt;
    if (base && base->NamespaceURI == kSoapEncNS && base->LocalName == "Array") {
      // The item's variant is combined with the array flag by OR.
      return varArray | ArrayItemVarType(r, d, depth);
    }
  }
  // Any other complex type maps to a dispatch object.
  return varDispatch;
}

std::optional<TQName> TReadSession::ArrayItemType(pugi::xml_node n, const TDoc& d, int depth) {
  // Searches depth first, at most eight levels below the restriction. The first arrayType
  // attribute in the WSDL namespace, or the first element with a type, wins. For an arrayType of
  // "xsd:int[]", the part before the bracket, "xsd:int", is resolved.
  for (pugi::xml_node c = n.first_child(); c && depth < 8; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) {
      continue;
    }
    for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view an = a.name();
      if (xmlns::LocalName(an) == "arrayType" && !xmlns::Prefix(an).empty() &&
          d.Ns.Lookup(c, xmlns::Prefix(an)).value_or("") == kWsdlNS) {
        std::string_view v = a.value();
        return d.ResolveQName(c, v.substr(0, v.find('[')));
      }
    }
    if (xmlns::LocalName(c.name()) == "element" && !c.attribute("type").empty()) {
      return d.ResolveQName(c, c.attribute("type").value());
    }
    if (auto inner = ArrayItemType(c, d, depth + 1)) {
      return inner;
    }
  }
  return std::nullopt;
}

int32_t TReadSession::ArrayItemVarType(pugi::xml_node restriction, const TDoc& d, int depth) {
  const auto item = ArrayItemType(restriction, d, 0);
  if (!item) {
    return varVariant;
  }
  const int32_t vt = TypeInfo(*item, depth + 1).VarType;
  // An item that is itself an array becomes a variant, so only one level of array is reported.
  return (vt & varArray) ? varVariant : vt;
}

} // namespace narvo::wsdlreader
