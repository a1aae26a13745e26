#include "toolkit/XmlNs.h"

#include <cstring>

namespace narvo::xmlns {

std::string_view Prefix(std::string_view qname) {
  const auto colon = qname.find(':');
  return colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon);
}

std::string_view LocalName(std::string_view qname) {
  const auto colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

std::optional<std::string_view> LookupNamespaceURI(pugi::xml_node node, std::string_view prefix) {
  if (prefix == "xml") {
    return kXmlNamespace;
  }
  if (prefix == "xmlns") {
    return std::string_view("http://www.w3.org/2000/xmlns/");
  }
  for (pugi::xml_node n = node; n; n = n.parent()) {
    if (n.type() != pugi::node_element) {
      continue;
    }
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      const char* name = a.name();
      if (std::strncmp(name, "xmlns", 5) != 0) {
        continue;
      }
      if (prefix.empty() && name[5] == '\0') {
        return std::string_view(a.value());
      }
      if (!prefix.empty() && name[5] == ':' && prefix == std::string_view(name + 6)) {
        // xmlns:p="" undeclares a prefix in XML 1.1 only; treat it as not declared.
        if (*a.value() == '\0') {
          return std::nullopt;
        }
        return std::string_view(a.value());
      }
    }
  }
  if (prefix.empty()) {
    return std::string_view{};
  }
  return std::nullopt;
}

std::optional<std::string_view> NamespaceOf(pugi::xml_node element) {
  return LookupNamespaceURI(element, Prefix(element.name()));
}

bool IsNamed(pugi::xml_node element, std::string_view namespaceURI, std::string_view localName) {
  if (element.type() != pugi::node_element || LocalName(element.name()) != localName) {
    return false;
  }
  const auto ns = NamespaceOf(element);
  return ns && *ns == namespaceURI;
}

std::optional<QName> ResolveQName(pugi::xml_node node, std::string_view value) {
  // QName values may carry white space around them in attribute values.
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t' ||
                            value.front() == '\n' || value.front() == '\r')) {
    value.remove_prefix(1);
  }
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\n' ||
                            value.back() == '\r')) {
    value.remove_suffix(1);
  }
  const auto ns = LookupNamespaceURI(node, Prefix(value));
  if (!ns) {
    return std::nullopt;
  }
  return QName{std::string(*ns), std::string(LocalName(value))};
}

pugi::xml_node Child(pugi::xml_node parent, std::string_view namespaceURI,
                     std::string_view localName) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (IsNamed(c, namespaceURI, localName)) {
      return c;
    }
  }
  return {};
}

pugi::xml_node FirstUndeclaredPrefix(pugi::xml_node root) {
  struct Walker : pugi::xml_tree_walker {
    pugi::xml_node found;
    bool for_each(pugi::xml_node& n) override {
      if (n.type() != pugi::node_element) {
        return true;
      }
      if (!NamespaceOf(n)) {
        found = n;
        return false;
      }
      for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name = a.name();
        const auto p = Prefix(name);
        if (!p.empty() && p != "xmlns" && !LookupNamespaceURI(n, p)) {
          found = n;
          return false;
        }
      }
      return true;
    }
  } walker;
  if (root.type() == pugi::node_element && !NamespaceOf(root)) {
    return root;
  }
  root.traverse(walker);
  return walker.found;
}

} // namespace narvo::xmlns
