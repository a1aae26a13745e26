// What every piece of the reader shares while it reads: the namespaces it knows, its failures,
// its options, the loaded documents and the tables of the definitions found in them.
#pragma once

#include "toolkit/WSDLReader.h"
#include "toolkit/WellKnownUris.h"
#include "toolkit/WsdlFetch.h"
#include "toolkit/XmlNs.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace narvo::wsdlreader {

using wsdlfetch::TLocation;

inline constexpr const char* kSource = "WSDLReader";
inline constexpr std::string_view kWsdlNS = uris::kWsdl;
inline constexpr std::string_view kSoapNS = uris::kWsdlSoap;
inline constexpr std::string_view kSoap12NS = uris::kWsdlSoap12;
inline constexpr std::string_view kSoapEncNS = uris::kSoapEncoding;
inline constexpr std::string_view kXsd2001 = uris::kXsd;

// WS-Policy (the 2004/09 submission and the W3C recommendation).
inline bool IsPolicyNS(std::string_view ns) {
  return ns == "http://schemas.xmlsoap.org/ws/2004/09/policy" ||
         ns == "http://www.w3.org/ns/ws-policy";
}

// Raises the reader's EOleException. Every message names documents by their location; a URL's
// user:password never goes with it.
[[noreturn]] void Fail(int32_t code, const std::string& message);

inline bool IsXsdNS(std::string_view ns) {
  return uris::IsXsdNamespace(ns);
}

// Schemas every SOAP toolkit knows; their locations are never fetched.
inline bool IsBuiltInNS(std::string_view ns) {
  return IsXsdNS(ns) || ns == kSoapEncNS || ns == kWsdlNS || ns == xmlns::kXmlNamespace ||
         ns == uris::kSoap12Encoding;
}

// A qualified name resolved in its document; the views point into that document's text (or
// into constant text), which lives as long as the read session.
using TQName = xmlns::TNamespaceScopes::TQName;

// The reader's options, as the properties of IWSDLReader set them.
enum class TRemoteImports { Fetch, SkipSchemas, None };
// Which SOAP 1.2 ports the services list.
enum class TSoap12Ports { None, All, IfNoSoap11 };

inline constexpr size_t kMaxModelItems = 1000000;

struct TOptions {
  size_t MaxDocumentSize = 32u << 20;
  size_t MaxTotalSize = 64u << 20;
  int32_t MaxDocuments = 256;
  int32_t TimeoutMs = 30000;
  TRemoteImports RemoteImports = TRemoteImports::Fetch;
  TSoap12Ports Soap12Ports = TSoap12Ports::None;
};

struct TDoc {
  TLocation Location;
  std::string Buffer;
  pugi::xml_document Xml;
  xmlns::TNamespaceScopes Ns; // built when the document is loaded (Scoped)
  bool InProgress = false;    // a WSDL document whose imports are being read
  bool Done = false;

  // Builds the scopes; returns the first element whose prefix is not declared, as Build does.
  // Most documents declare their namespaces on the document element only: a prefix then means
  // the same at every element, and its answer is kept here rather than asked for at each of
  // the tens of thousands of elements and QNames a large document holds.
  pugi::xml_node Scoped() {
    const pugi::xml_node bad = Ns.Build(Xml.document_element());
    single_ = Ns.SingleScope();
    answers_.clear();
    return bad;
  }

  // The namespace prefix is bound to at element, as the scopes answer it.
  std::optional<std::string_view> Lookup(pugi::xml_node element, std::string_view prefix) const {
    if (!single_) {
      return Ns.Lookup(element, prefix);
    }
    for (const TAnswer& a : answers_) {
      if (a.Prefix == prefix) { // prefixes are short: compared in line, without a call
        return a.Uri;
      }
    }
    const auto uri = Ns.Lookup(element, prefix);
    if (answers_.size() < kKeptAnswers && prefix.size() <= TPrefixText{}.Text.size()) {
      TAnswer& kept = answers_.emplace_back();
      std::copy(prefix.begin(), prefix.end(), kept.Prefix.Text.begin());
      kept.Prefix.Size = static_cast<uint8_t>(prefix.size());
      kept.Uri = uri;
    }
    return uri;
  }
  std::optional<std::string_view> NamespaceOf(pugi::xml_node element) const {
    const TSplitName n = Split(element.name());
    return Lookup(element, n.Prefix);
  }
  // Whether element is an element named localName in namespaceURI.
  bool IsNamed(pugi::xml_node element, std::string_view namespaceURI,
               std::string_view localName) const {
    if (element.type() != pugi::node_element) {
      return false;
    }
    const TSplitName n = Split(element.name());
    if (n.Local != localName) {
      return false;
    }
    const auto ns = Lookup(element, n.Prefix);
    return ns && *ns == namespaceURI;
  }
  // For each wanted name, the first element child of parent with that name, as Child finds it,
  // in one pass over the children.
  struct TWanted {
    std::string_view NamespaceURI, LocalName;
    pugi::xml_node* Found;
  };
  void Children(pugi::xml_node parent, std::initializer_list<TWanted> wanted) const {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) {
        continue;
      }
      const TSplitName n = Split(c.name());
      std::optional<std::optional<std::string_view>> ns; // looked up once, when needed
      for (const TWanted& w : wanted) {
        if (*w.Found || n.Local != w.LocalName) {
          continue;
        }
        if (!ns) {
          ns = Lookup(c, n.Prefix);
        }
        if (*ns && **ns == w.NamespaceURI) {
          *w.Found = c;
        }
      }
    }
  }
  // The first element child of parent named localName in namespaceURI.
  pugi::xml_node Child(pugi::xml_node parent, std::string_view namespaceURI,
                       std::string_view localName) const {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
      if (IsNamed(c, namespaceURI, localName)) {
        return c;
      }
    }
    return {};
  }
  // The QName value written at element (an attribute's value or its text), resolved as
  // TNamespaceScopes::ResolveQName resolves it.
  std::optional<TQName> ResolveQName(pugi::xml_node element, std::string_view value) const {
    if (!value.empty() && (IsSpace(value.front()) || IsSpace(value.back()))) {
      value = xmlns::TrimQName(value);
    }
    size_t colon = 0;
    while (colon < value.size() && value[colon] != ':') {
      ++colon;
    }
    const bool prefixed = colon < value.size();
    const auto ns = Lookup(element, value.substr(0, prefixed ? colon : 0));
    if (!ns) {
      return std::nullopt;
    }
    return TQName{*ns, prefixed ? value.substr(colon + 1) : value};
  }

private:
  // A name as written, split at its first colon, in one pass.
  struct TSplitName {
    std::string_view Prefix, Local;
  };
  static TSplitName Split(const char* name) {
    const char* p = name;
    while (*p && *p != ':') {
      ++p;
    }
    if (!*p) {
      return {{}, {name, static_cast<size_t>(p - name)}};
    }
    return {{name, static_cast<size_t>(p - name)}, std::string_view(p + 1)};
  }
  // The white space TrimQName drops.
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  // A prefix kept in place, compared byte by byte in line.
  struct TPrefixText {
    std::array<char, 15> Text{};
    uint8_t Size = 0;
    bool operator==(std::string_view p) const {
      if (p.size() != Size) {
        return false;
      }
      for (size_t i = 0; i < p.size(); ++i) {
        if (Text[i] != p[i]) {
          return false;
        }
      }
      return true;
    }
  };
  struct TAnswer {
    TPrefixText Prefix;
    std::optional<std::string_view> Uri;
  };
  // A document uses a handful of prefixes; past this many, the rest are asked each time.
  static constexpr size_t kKeptAnswers = 16;
  bool single_ = false;
  mutable std::vector<TAnswer> answers_;
};

// A definition and the document that holds it, whose declarations its names resolve in.
struct TDef {
  pugi::xml_node Node;
  const TDoc* Doc = nullptr;
};

struct TDecl {
  pugi::xml_node Node;
  const TDoc* Doc = nullptr;
  std::string_view XsdNS; // namespace of the xsd:schema element holding it
};

inline std::string Key(std::string_view ns, std::string_view local) {
  std::string k;
  k.reserve(ns.size() + local.size() + 1);
  k.append(ns).push_back('\n');
  k.append(local);
  return k;
}

struct TQNameHash {
  size_t operator()(const TQName& q) const {
    const std::hash<std::string_view> h;
    return h(q.NamespaceURI) * 31u ^ h(q.LocalName);
  }
};

// Definitions of one kind, by qualified name and, for documents that get their namespaces
// wrong, by local name when that name is unique. Keys are views into the documents.
// The local-name index is only needed when a qualified name misses, so it is built then.
template <class T> class TTable {
public:
  // False when the name was already taken: the first definition of a name counts.
  bool Add(std::string_view ns, std::string_view local, T value) {
    if (!ByQName.emplace(TQName{ns, local}, value).second) {
      return false;
    }
    if (localBuilt_) {
      AddLocal(local, value);
    }
    return true;
  }
  const T* Find(const TQName& q) {
    const auto it = ByQName.find(q);
    if (it != ByQName.end()) {
      return &it->second;
    }
    if (!localBuilt_) {
      for (const auto& [name, value] : ByQName) {
        AddLocal(name.LocalName, value);
      }
      localBuilt_ = true;
    }
    const auto lt = ByLocal.find(q.LocalName);
    if (lt != ByLocal.end() && lt->second.second == 1) {
      return &lt->second.first;
    }
    return nullptr;
  }

private:
  void AddLocal(std::string_view local, const T& value) {
    auto [it, added] = ByLocal.emplace(local, std::make_pair(value, 1));
    if (!added) {
      ++it->second.second;
    }
  }

  std::unordered_map<TQName, T, TQNameHash> ByQName;
  std::unordered_map<std::string_view, std::pair<T, int>> ByLocal;
  bool localBuilt_ = false;
};

} // namespace narvo::wsdlreader
