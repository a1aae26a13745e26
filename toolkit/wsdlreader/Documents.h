// What every piece of the reader shares while it reads: the namespaces it knows, its failures,
// its options, the loaded documents and the tables of the definitions found in them.
#pragma once

#include "toolkit/WSDLReader.h"
#include "toolkit/WellKnownUris.h"
#include "toolkit/WsdlFetch.h"
#include "toolkit/XmlNs.h"

#include <pugixml.hpp>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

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
  xmlns::TNamespaceScopes Ns; // built when the document is loaded
  bool InProgress = false;    // a WSDL document whose imports are being read
  bool Done = false;

  std::optional<std::string_view> NamespaceOf(pugi::xml_node element) const {
    return Ns.NamespaceOf(element);
  }
  bool IsNamed(pugi::xml_node element, std::string_view namespaceURI,
               std::string_view localName) const {
    return Ns.IsNamed(element, namespaceURI, localName);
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
      const char* name = c.name();
      const char* colon = std::strchr(name, ':');
      const std::string_view local = colon ? std::string_view(colon + 1) : std::string_view(name);
      std::optional<std::optional<std::string_view>> ns; // looked up once, when needed
      for (const TWanted& w : wanted) {
        if (*w.Found || local != w.LocalName) {
          continue;
        }
        if (!ns) {
          ns = Ns.Lookup(c, colon ? std::string_view(name, static_cast<size_t>(colon - name))
                                  : std::string_view{});
        }
        if (*ns && **ns == w.NamespaceURI) {
          *w.Found = c;
        }
      }
    }
  }
  pugi::xml_node Child(pugi::xml_node parent, std::string_view namespaceURI,
                       std::string_view localName) const {
    return Ns.Child(parent, namespaceURI, localName);
  }
  std::optional<TQName> ResolveQName(pugi::xml_node node, std::string_view value) const {
    return Ns.ResolveQName(node, value);
  }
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
