// Namespaces over pugixml, which keeps names as written. There is one resolver,
// TNamespaceScopes: a prefix is resolved at a node through the in-scope xmlns declarations, at a
// cost that does not grow with the number of ancestors, attributes or declarations above the
// node. The response reader, the type mappers and the WSDL reader all go through it; the free
// functions here only split and trim names as written.
#pragma once

#include <pugixml.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace narvo::xmlns {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// The part of a qualified name before ":", or "" when there is none.
std::string_view Prefix(std::string_view qname);
// The part after ":", or the whole name.
std::string_view LocalName(std::string_view qname);

// Both parts of a name as pugixml keeps it, found in one pass over its characters: for readers
// that split the name of every element of a long answer.
struct TNameParts {
  std::string_view Prefix;
  std::string_view Local;
};
inline TNameParts SplitName(const char* qname) {
  const char* colon = nullptr;
  const char* end = qname;
  for (; *end; ++end) {
    if (*end == ':' && !colon) {
      colon = end;
    }
  }
  if (!colon) {
    return {{}, std::string_view(qname, static_cast<size_t>(end - qname))};
  }
  return {std::string_view(qname, static_cast<size_t>(colon - qname)),
          std::string_view(colon + 1, static_cast<size_t>(end - colon - 1))};
}

// QName text with the white space around it dropped.
std::string_view TrimQName(std::string_view value);

// The namespace declarations of one parsed document, read in one pass without recursion. For
// each prefix it keeps the places, in document order, where its binding changes; a lookup
// finds the node's place among them. A node's place is where its name or text lies in the
// parsed text, which pugixml knows for a document that was parsed and not modified since.
//
// Built explicitly (Build), it also reports the first prefix used but not declared. Otherwise
// it builds itself the first time a lookup would cost more than a short walk up the tree, so
// small documents never pay for it. A document changed after parsing is answered by walking
// up from the node.
//
// Lookup gives the URI bound to prefix at node ("" is the default namespace). Nothing when the
// prefix is not declared; the default namespace undeclared, or undeclared with xmlns="", gives
// "". xmlns:p="" undeclares nothing in XML 1.0; such a prefix counts as not declared. Of two
// declarations of one prefix on one element, the first counts. Lookups on one object are not
// to be made from two threads at once.
class TNamespaceScopes {
public:
  // Reads every declaration of the document that holds node. Returns the first element whose
  // own prefix or an attribute's prefix is not declared, or an empty node when there is none.
  pugi::xml_node Build(pugi::xml_node node);

  std::optional<std::string_view> Lookup(pugi::xml_node node, std::string_view prefix) const;
  std::optional<std::string_view> NamespaceOf(pugi::xml_node element) const;
  bool IsNamed(pugi::xml_node element, std::string_view namespaceURI,
               std::string_view localName) const;
  // Resolves a QName written in an attribute value or text ("xsd:string", "tns:Foo", "Foo") in
  // the scope of node; an unprefixed name takes the default namespace. Nothing when the prefix
  // is not declared. The views point into the document (or constant text). Nodes must be of the
  // document the scopes were built for.
  struct TQName {
    std::string_view NamespaceURI;
    std::string_view LocalName;
    bool operator==(const TQName&) const = default;
  };
  std::optional<TQName> ResolveQName(pugi::xml_node node, std::string_view value) const;
  pugi::xml_node Child(pugi::xml_node parent, std::string_view namespaceURI,
                       std::string_view localName) const;
  // Whether every declaration of the document is on its document element, so that a prefix
  // resolves alike at every element of it and a reader may keep one answer per prefix. False
  // until the scopes are built, and for a document changed after parsing.
  bool SingleScope() const;

private:
  struct TChange {
    size_t At;            // where the binding starts to hold, in the parsed text
    std::string_view Uri; // what the prefix is bound to from there on
    bool Declared;
  };
  struct TPrefix {
    std::vector<TChange> Changes; // in document order
    TChange Current{0, {}, false};
    ptrdiff_t Owner = -1; // the element whose declaration Current is, while building
    bool Whole = false;   // bound once, on the document element
  };
  static constexpr size_t kFew = 8;

  pugi::xml_node Read(pugi::xml_node node) const;
  const TPrefix* Find(std::string_view prefix) const;

  // Built on a const lookup when first needed, hence mutable.
  mutable std::unordered_map<std::string_view, TPrefix> prefixes_;
  mutable std::vector<std::pair<std::string_view, const TPrefix*>> few_; // while prefixes_ is small
  mutable pugi::xml_node_struct* root_ = nullptr; // the document node built for
  mutable bool unplaced_ = false; // some node has no place: every lookup walks up instead
};

// Lookups made while walking down a subtree, each answered by the scopes once per scope. An
// element that declares no namespace resolves every prefix as its parent does, so the lookups
// at all such elements are those at the nearest element above that declares one (or at the
// walk's top): a run of two thousand items asks for "xsi" once, not once an item. Holds the
// last few answers; the views point into the document, which must outlive the object.
class TScopedLookup {
public:
  explicit TScopedLookup(const TNamespaceScopes& scopes) : scopes_(scopes) {}
  // The scope lookups at element are answered in, given its parent's: element itself when it
  // declares a namespace, else the parent's scope.
  static pugi::xml_node ScopeOf(pugi::xml_node element, pugi::xml_node parentScope);
  // As TNamespaceScopes::Lookup at any element whose scope this is.
  std::optional<std::string_view> Lookup(pugi::xml_node scope, std::string_view prefix);

private:
  struct TAnswer {
    pugi::xml_node_struct* Scope = nullptr;
    std::string_view Prefix;
    std::optional<std::string_view> Uri;
  };
  const TNamespaceScopes& scopes_;
  std::array<TAnswer, 8> answers_{};
  size_t next_ = 0; // the answer replaced next
};

} // namespace narvo::xmlns
