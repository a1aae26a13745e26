// Namespaces over pugixml, which keeps names as written: a prefix is resolved by walking up
// from a node through the in-scope xmlns declarations. Shared by the response reader and the
// WSDL reader.
#pragma once

#include <pugixml.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace narvo::xmlns {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// The part of a qualified name before ":", or "" when there is none.
std::string_view Prefix(std::string_view qname);
// The part after ":", or the whole name.
std::string_view LocalName(std::string_view qname);

// The URI bound to prefix at node ("" is the default namespace). Nothing when the prefix is
// not declared; the default namespace undeclared, or undeclared with xmlns="", gives "".
std::optional<std::string_view> LookupNamespaceURI(pugi::xml_node node, std::string_view prefix);

// The namespace of an element, from its own prefix; nothing if the prefix is undeclared.
std::optional<std::string_view> NamespaceOf(pugi::xml_node element);

// True when the element's local name and namespace are these.
bool IsNamed(pugi::xml_node element, std::string_view namespaceURI, std::string_view localName);

struct QName {
  std::string NamespaceURI;
  std::string LocalName;
  bool operator==(const QName&) const = default;
};

// Resolves a QName written in an attribute value or text ("xsd:string", "tns:Foo", "Foo") in
// the scope of node; an unprefixed name takes the default namespace. Nothing when the prefix
// is not declared.
std::optional<QName> ResolveQName(pugi::xml_node node, std::string_view value);

// The first element child with this local name and namespace.
pugi::xml_node Child(pugi::xml_node parent, std::string_view namespaceURI,
                     std::string_view localName);

// Every element in the tree whose prefix is not declared, to refuse documents that are not
// namespace-well-formed; returns the first offender or an empty node.
pugi::xml_node FirstUndeclaredPrefix(pugi::xml_node root);

} // namespace narvo::xmlns
