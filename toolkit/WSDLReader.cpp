#include "toolkit/WSDLReader.h"

#include "platform/Strings.h"
#include "toolkit/Dom.h"
#include "toolkit/HttpTransport.h"
#include "toolkit/WsdlFetch.h"
#include "toolkit/XmlNs.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace narvo {

namespace {

using wsdlfetch::TLocation;

constexpr const char* kSource = "WSDLReader";
constexpr std::string_view kWsdlNS = "http://schemas.xmlsoap.org/wsdl/";
constexpr std::string_view kSoapNS = "http://schemas.xmlsoap.org/wsdl/soap/";
constexpr std::string_view kSoapEncNS = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr std::string_view kXsd2001 = "http://www.w3.org/2001/XMLSchema";

// Every message names documents by their location; a URL's user:password never goes with it.
[[noreturn]] void Fail(int32_t code, const std::string& message) {
  throw EOleException(http::ScrubCredentials(message), code, kSource);
}

bool IsXsdNS(std::string_view ns) {
  return ns == kXsd2001 || ns == "http://www.w3.org/2000/10/XMLSchema" ||
         ns == "http://www.w3.org/1999/XMLSchema";
}

// Schemas every SOAP toolkit knows; their locations are never fetched.
bool IsBuiltInNS(std::string_view ns) {
  return IsXsdNS(ns) || ns == kSoapEncNS || ns == kWsdlNS || ns == xmlns::kXmlNamespace ||
         ns == "http://www.w3.org/2003/05/soap-encoding";
}

// ---- the snapshot handed out after Load ---------------------------------------------------

// The snapshot keeps its text in UTF-8, as the documents hold it, and widens a value to 16 bits
// only when a caller asks for it. The records hold views into this store, which lives as long
// as the snapshot; text that repeats (namespaces, type and message names) is stored once.
// A piece of the snapshot's text: where it lies in the store and how long it is. Half the
// size of a view, which counts with one record per message part.
struct TText {
  uint32_t Pos = 0;
  uint32_t Size = 0;
  bool Empty() const { return Size == 0; }
};

class TTextStore {
public:
  TText Copy(std::string_view s) {
    if (s.empty()) {
      return {};
    }
    if (s.size() > kBlockSize / 8) {
      // A long text gets a block of its own, and as many block numbers as it would fill.
      const size_t first = blocks_.size();
      const size_t numbers = s.size() / kBlockSize + 1;
      if ((first + numbers) * kBlockSize > UINT32_MAX) {
        throw std::bad_alloc();
      }
      blocks_.push_back(std::make_unique<char[]>(s.size()));
      std::memcpy(blocks_.back().get(), s.data(), s.size());
      blocks_.resize(first + numbers);
      used_ = kBlockSize;
      return {static_cast<uint32_t>(first * kBlockSize), static_cast<uint32_t>(s.size())};
    }
    if (kBlockSize - used_ < s.size()) {
      if ((blocks_.size() + 1) * kBlockSize > UINT32_MAX) {
        throw std::bad_alloc();
      }
      blocks_.push_back(std::make_unique<char[]>(kBlockSize));
      used_ = 0;
    }
    std::memcpy(blocks_.back().get() + used_, s.data(), s.size());
    const TText kept{static_cast<uint32_t>((blocks_.size() - 1) * kBlockSize + used_),
                     static_cast<uint32_t>(s.size())};
    used_ += s.size();
    return kept;
  }
  std::string_view operator[](TText t) const {
    if (t.Size == 0) {
      return {};
    }
    return {blocks_[t.Pos / kBlockSize].get() + t.Pos % kBlockSize, t.Size};
  }

private:
  static constexpr size_t kBlockSize = 16 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_; // by block number; empty past a long text
  size_t used_ = kBlockSize; // bytes taken in the last block; full while there is none
};

struct TMapperRec {
  TText ElementName, PartName, ElementType, MessageName, XmlNameSpace, SchemaNamespace;
  int32_t IsInput = 0, CallIndex = 0, ParameterOrder = -1, VariantType = varVariant;
};
struct TOperationRec {
  TText Name, SoapAction, Documentation, ObjectProgId, ObjectMethod, Style, PreferredEncoding;
  int32_t HasHeader = 0;
  std::vector<TMapperRec> Parts;
};
struct TPortRec {
  TText Name, Address, BindStyle, Transport, Documentation;
  std::vector<TOperationRec> Operations;
};
struct TServiceRec {
  TText Name, Documentation;
  std::vector<TPortRec> Ports;
};
struct TModel {
  TTextStore Text;
  std::vector<TServiceRec> Services;
};

// Text in the snapshot was checked when it was stored, so widening it cannot fail. Nearly all
// of it is ASCII, which widens unit by unit.
std::u16string W(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t block;
    std::memcpy(&block, s.data() + i, 8);
    if (block & 0x8080808080808080u) {
      return Utf8ToUtf16(s);
    }
  }
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) {
      return Utf8ToUtf16(s);
    }
  }
  return std::u16string(s.begin(), s.end());
}

template <class Rec> using TListPtr = std::shared_ptr<const std::vector<Rec>>;

template <class Iface, class Item, class Rec, class Obj> class TEnumerator final : public Iface {
public:
  TEnumerator(TListPtr<Rec> list, const TTextStore* text) : list_(std::move(list)), text_(text) {}
  void Next(int32_t count, std::shared_ptr<Item>& item, int32_t& fetched) override {
    item.reset();
    fetched = 0;
    if (count != 1 || !list_ || pos_ >= list_->size()) {
      return;
    }
    item = std::make_shared<Obj>(std::shared_ptr<const Rec>(list_, &(*list_)[pos_++]), text_);
    fetched = 1;
  }
  void Reset() override { pos_ = 0; }

private:
  TListPtr<Rec> list_;
  const TTextStore* text_; // the snapshot's, which list_ keeps alive
  size_t pos_ = 0;
};

class TSoapMapperObj final : public ISoapMapper {
public:
  TSoapMapperObj(std::shared_ptr<const TMapperRec> r, const TTextStore* text)
      : r_(std::move(r)), text_(text) {}
  std::u16string elementName() const override { return W(r_->ElementName); }
  std::u16string partName() const override { return W(r_->PartName); }
  std::u16string elementType() const override { return W(r_->ElementType); }
  int32_t isInput() const override { return r_->IsInput; }
  int32_t callIndex() const override { return r_->CallIndex; }
  Variant comValue() const override { return Variant(); }
  std::u16string messageName() const override { return W(r_->MessageName); }
  std::u16string xmlNameSpace() const override { return W(r_->XmlNameSpace); }
  std::u16string schemaNamespace() const override { return W(r_->SchemaNamespace); }
  int32_t parameterOrder() const override { return r_->ParameterOrder; }
  int32_t variantType() const override { return r_->VariantType; }

private:
  std::u16string W(TText t) const { return narvo::W((*text_)[t]); }

  std::shared_ptr<const TMapperRec> r_;
  const TTextStore* text_;
};

class TOperationObj final : public IWSDLOperation {
public:
  TOperationObj(std::shared_ptr<const TOperationRec> r, const TTextStore* text)
      : r_(std::move(r)), text_(text) {}
  std::u16string name() const override { return W(r_->Name); }
  std::u16string soapAction() const override { return W(r_->SoapAction); }
  std::u16string documentation() const override { return W(r_->Documentation); }
  std::u16string objectProgId() const override { return W(r_->ObjectProgId); }
  std::u16string objectMethod() const override { return W(r_->ObjectMethod); }
  int32_t hasHeader() const override { return r_->HasHeader; }
  std::u16string style() const override { return W(r_->Style); }
  std::u16string preferredEncoding() const override { return W(r_->PreferredEncoding); }
  void GetOperationParts(std::shared_ptr<IEnumSoapMappers>& parts) override {
    parts =
        std::make_shared<TEnumerator<IEnumSoapMappers, ISoapMapper, TMapperRec, TSoapMapperObj>>(
            TListPtr<TMapperRec>(r_, &r_->Parts), text_);
  }

private:
  std::u16string W(TText t) const { return narvo::W((*text_)[t]); }

  std::shared_ptr<const TOperationRec> r_;
  const TTextStore* text_;
};

class TPortObj final : public IWSDLPort {
public:
  TPortObj(std::shared_ptr<const TPortRec> r, const TTextStore* text)
      : r_(std::move(r)), text_(text) {}
  std::u16string name() const override { return W(r_->Name); }
  std::u16string address() const override { return W(r_->Address); }
  std::u16string bindStyle() const override { return W(r_->BindStyle); }
  std::u16string transport() const override { return W(r_->Transport); }
  std::u16string documentation() const override { return W(r_->Documentation); }
  void GetSoapOperations(std::shared_ptr<IEnumWSDLOperations>& operations) override {
    operations = std::make_shared<
        TEnumerator<IEnumWSDLOperations, IWSDLOperation, TOperationRec, TOperationObj>>(
        TListPtr<TOperationRec>(r_, &r_->Operations), text_);
  }

private:
  std::u16string W(TText t) const { return narvo::W((*text_)[t]); }

  std::shared_ptr<const TPortRec> r_;
  const TTextStore* text_;
};

class TServiceObj final : public IWSDLService {
public:
  TServiceObj(std::shared_ptr<const TServiceRec> r, const TTextStore* text)
      : r_(std::move(r)), text_(text) {}
  std::u16string name() const override { return W(r_->Name); }
  std::u16string documentation() const override { return W(r_->Documentation); }
  void GetSoapPorts(std::shared_ptr<IEnumWSDLPorts>& ports) override {
    ports = std::make_shared<TEnumerator<IEnumWSDLPorts, IWSDLPort, TPortRec, TPortObj>>(
        TListPtr<TPortRec>(r_, &r_->Ports), text_);
  }

private:
  std::u16string W(TText t) const { return narvo::W((*text_)[t]); }

  std::shared_ptr<const TServiceRec> r_;
  const TTextStore* text_;
};

// ---- namespaces -----------------------------------------------------------------------------

// A qualified name resolved in its document; the views point into that document's text (or
// into constant text), which lives as long as the read session.
using TQName = xmlns::TNamespaceScopes::TQName;

// ---- reading the documents ------------------------------------------------------------------

enum class TRemoteImports { Fetch, SkipSchemas, None };

constexpr size_t kMaxModelItems = 1000000;

struct TOptions {
  size_t MaxDocumentSize = 32u << 20;
  size_t MaxTotalSize = 64u << 20;
  int32_t MaxDocuments = 256;
  int32_t TimeoutMs = 30000;
  TRemoteImports RemoteImports = TRemoteImports::Fetch;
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

std::string Key(std::string_view ns, std::string_view local) {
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
  void Add(std::string_view ns, std::string_view local, T value) {
    if (ByQName.emplace(TQName{ns, local}, value).second && localBuilt_) {
      AddLocal(local, value);
    }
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

size_t LineOf(const std::string& buffer, ptrdiff_t offset) {
  if (offset < 0) {
    return 0;
  }
  const auto end =
      buffer.begin() + std::min<ptrdiff_t>(offset, static_cast<ptrdiff_t>(buffer.size()));
  return static_cast<size_t>(std::count(buffer.begin(), end, '\n')) + 1;
}

// The white-space separated names in s, into out (emptied first).
// Names in the order they were added, each found again by the place of its first occurrence:
// looked through in order while they are few, hashed once there are many, so that a list of
// forty thousand names costs no more per name than a list of four.
class TNameIndex {
public:
  void Clear() {
    names_.clear();
    first_.clear();
  }
  void Add(std::string_view name) {
    names_.push_back(name);
    if (names_.size() == kHashFrom) {
      for (size_t i = 0; i < names_.size(); ++i) {
        first_.emplace(names_[i], i);
      }
    } else if (names_.size() > kHashFrom) {
      first_.emplace(name, names_.size() - 1);
    }
  }
  // The place of the name's first occurrence, or -1.
  int32_t Find(std::string_view name) const {
    if (names_.size() < kHashFrom) {
      for (size_t i = 0; i < names_.size(); ++i) {
        const std::string_view n = names_[i];
        if (n.size() == name.size() &&
            (n.empty() || std::memcmp(n.data(), name.data(), n.size()) == 0)) {
          return static_cast<int32_t>(i);
        }
      }
      return -1;
    }
    const auto it = first_.find(name);
    return it == first_.end() ? -1 : static_cast<int32_t>(it->second);
  }
  bool Contains(std::string_view name) const { return Find(name) >= 0; }
  const std::vector<std::string_view>& Names() const { return names_; }

private:
  static constexpr size_t kHashFrom = 16;
  std::vector<std::string_view> names_;
  std::unordered_map<std::string_view, size_t> first_;
};

void SplitNames(std::string_view s, TNameIndex& out) {
  out.Clear();
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) {
      ++i;
    }
    const size_t start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) {
      ++i;
    }
    if (i > start) {
      out.Add(s.substr(start, i - start));
    }
  }
}

int32_t BuiltInVarType(std::string_view local) {
  static const std::unordered_map<std::string_view, int32_t> kTable = {
      {"int", varInteger},
      {"short", varSmallint},
      {"byte", varShortInt},
      {"unsignedByte", varByte},
      {"unsignedShort", varWord},
      {"unsignedInt", varLongWord},
      {"long", varInt64},
      {"unsignedLong", varUInt64},
      {"integer", varInt64},
      {"nonNegativeInteger", varInt64},
      {"positiveInteger", varInt64},
      {"nonPositiveInteger", varInt64},
      {"negativeInteger", varInt64},
      {"boolean", varBoolean},
      {"float", varSingle},
      {"double", varDouble},
      {"decimal", varCurrency},
      {"dateTime", varDate},
      {"timeInstant", varDate},
      {"date", varDate},
      {"time", varDate},
      {"base64Binary", varArray | varByte},
      {"base64", varArray | varByte},
      {"hexBinary", varArray | varByte},
      {"anyType", varVariant},
      {"anySimpleType", varVariant},
      {"ur-type", varVariant},
      {"Array", varArray | varVariant},
  };
  const auto it = kTable.find(local);
  return it == kTable.end() ? varOleStr : it->second; // the rest are string-like
}

struct TTypeInfo {
  std::string_view SchemaNS;
  int32_t VarType = varVariant;
};

struct TPartRec {
  std::string_view Name;
  bool IsElement = false;
  TQName Ref;
  TMapperRec Out;
};

// What makes an output part the same as an input part.
struct TPartKey {
  std::string_view Name;
  bool IsElement;
  TQName Ref;
  bool operator==(const TPartKey&) const = default;
};
struct TPartKeyHash {
  size_t operator()(const TPartKey& k) const {
    return std::hash<std::string_view>()(k.Name) * 31u ^ TQNameHash()(k.Ref) ^ k.IsElement;
  }
};

class TReadSession {
public:
  explicit TReadSession(const TOptions& o) : opt_(o) {}

  std::shared_ptr<TModel> Read(std::string_view wsdl, std::string_view wsml) {
    TDoc* root = LoadDoc(wsdlfetch::RootLocation(wsdl));
    const pugi::xml_node defs = root->Xml.document_element();
    if (!root->IsNamed(defs, kWsdlNS, "definitions")) {
      Fail(wsdlerror::kNotWsdl,
           root->Location.Text + " is not a WSDL 1.1 document (its root is <" + defs.name() + ">)");
    }
    ReadDefinitions(root);
    model_ = std::make_shared<TModel>();
    for (const TDoc* d : definitionsOrder_) {
      for (pugi::xml_node s : d->Xml.document_element().children()) {
        if (d->IsNamed(s, kWsdlNS, "service")) {
          model_->Services.push_back(BuildService(s, d));
        }
      }
    }
    if (!wsml.empty()) {
      ApplyWsml(*model_, wsml);
    }
    return std::move(model_);
  }

private:
  // -- snapshot text --
  // Text is checked as it enters the snapshot, so a document whose names or values are not
  // valid UTF-8 fails Load rather than a later call.
  static void CheckText(std::string_view s) {
    for (const char c : s) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        (void)Utf8ToUtf16(s); // raises EConvertError on text that is not valid
        return;
      }
    }
  }
  // Text that repeats across the model (namespaces, type and message names): stored once, as
  // far as a small table of recent texts finds it again; long texts are also looked up by value.
  // Short texts (part and type names) are placed in the table by their bytes; long ones mostly
  // repeat from one place in a document (a namespace declaration), so they are placed by where
  // they lie, without hashing them. A slot only answers when its text is equal.
  TText Intern(std::string_view s) {
    if (s.empty()) {
      return {};
    }
    size_t h = s.size();
    if (s.size() <= 16) {
      for (const char c : s) {
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
      }
    } else {
      h ^= reinterpret_cast<uintptr_t>(s.data()) >> 2;
    }
    auto& slot = recent_[(h ^ h >> 17) % recent_.size()];
    if (slot.first == s) {
      return slot.second;
    }
    TText kept;
    if (s.size() <= 16) {
      kept = Keep(s); // cheaper to copy again than to look up
    } else if (const auto it = interned_.find(s); it != interned_.end()) {
      kept = it->second;
    } else {
      kept = Keep(s);
      interned_.emplace(model_->Text[kept], kept);
    }
    slot = {model_->Text[kept], kept};
    return kept;
  }
  // Text that is mostly unique (operation names, actions, documentation).
  TText Keep(std::string_view s) {
    CheckText(s);
    return model_->Text.Copy(s);
  }

  // Ports that share a binding each get its operations, and operations that share a message
  // each get its parts, so a document of a few megabytes could describe billions of them; past
  // this many the load fails instead.
  void CountItems(size_t n) {
    items_ += n;
    if (items_ > kMaxModelItems) {
      Fail(wsdlerror::kTooLarge, "The WSDL document describes more than " +
                                     std::to_string(kMaxModelItems) +
                                     " ports, operations and parts");
    }
  }

  // -- documents --
  TDoc* LoadDoc(const TLocation& loc) {
    const auto known = docs_.find(loc.Text);
    if (known != docs_.end()) {
      return known->second;
    }
    if (static_cast<int32_t>(docs_.size()) >= opt_.MaxDocuments) {
      Fail(wsdlerror::kTooLarge, "Too many documents: more than " +
                                     std::to_string(opt_.MaxDocuments) + " (reading " + loc.Text +
                                     ")");
    }
    wsdlfetch::TFetchLimits limits;
    limits.MaxSize = std::min(opt_.MaxDocumentSize, opt_.MaxTotalSize - total_);
    limits.TimeoutMs = opt_.TimeoutMs;
    std::string effective;
    auto doc = std::make_unique<TDoc>();
    try {
      doc->Buffer = wsdlfetch::Fetch(loc, limits, effective);
    } catch (const wsdlfetch::TFetchError& e) {
      Fail(e.Code, e.Message);
    }
    total_ += doc->Buffer.size();
    doc->Location = loc;
    if (loc.Remote) {
      doc->Location.Text = effective;
    }
    const unsigned flags = pugi::parse_default | pugi::parse_doctype;
    const pugi::xml_parse_result res =
        doc->Xml.load_buffer_inplace(doc->Buffer.data(), doc->Buffer.size(), flags);
    if (!res) {
      Fail(wsdlerror::kMalformed, loc.Text + " is not well-formed XML: " + res.description() +
                                      " (line " + std::to_string(LineOf(doc->Buffer, res.offset)) +
                                      ")");
    }
    for (pugi::xml_node n : doc->Xml.children()) {
      if (n.type() == pugi::node_doctype) {
        Fail(wsdlerror::kMalformed,
             loc.Text + " contains a document type declaration (DOCTYPE); DTDs are refused");
      }
    }
    const pugi::xml_node bad = doc->Ns.Build(doc->Xml.document_element());
    if (bad) {
      Fail(wsdlerror::kMalformed,
           loc.Text + " uses a namespace prefix that is not declared, at <" + bad.name() +
               "> (line " + std::to_string(LineOf(doc->Buffer, bad.offset_debug())) + ")");
    }
    TDoc* raw = doc.get();
    docs_.emplace(loc.Text, raw);
    if (doc->Location.Text != loc.Text) {
      docs_.emplace(doc->Location.Text, raw);
    }
    owned_.push_back(std::move(doc));
    return raw;
  }

  // The QName v, the value of n's attribute attr, resolved at n in the document in; a failure
  // names the document named.
  TQName QNameValue(pugi::xml_node n, const char* attr, const char* v, const TDoc* in,
                    const TDoc* named) {
    auto q = in->ResolveQName(n, v);
    if (!q) {
      Fail(wsdlerror::kReference, named->Location.Text + ": the prefix of \"" + v + "\" in <" +
                                      n.name() + " " + attr + "> is not declared");
    }
    return *q;
  }
  TQName QNameAttr(pugi::xml_node n, const char* attr, const TDoc* d) {
    return QNameValue(n, attr, n.attribute(attr).value(), d, d);
  }

  // A location to import from, or nothing when the import is to be skipped.
  std::optional<TLocation> ImportLocation(const TDoc* from, std::string_view ref, bool schema) {
    if (wsdlfetch::IsAbsoluteRemote(ref) && !from->Location.Remote) {
      if (opt_.RemoteImports == TRemoteImports::SkipSchemas && schema) {
        return std::nullopt;
      }
      if (opt_.RemoteImports != TRemoteImports::Fetch) {
        Fail(wsdlerror::kImport, from->Location.Text + " imports " + std::string(ref) +
                                     ", and remote imports are not fetched");
      }
    }
    try {
      return wsdlfetch::Resolve(from->Location, ref);
    } catch (const wsdlfetch::TFetchError& e) {
      Fail(e.Code, e.Message);
    }
  }

  TDoc* LoadImport(const TDoc* from, const TLocation& loc) {
    try {
      return LoadDoc(loc);
    } catch (const EOleException& e) {
      Fail(e.ErrorCode, "Cannot resolve an import of " + from->Location.Text + ": " + e.Message());
    }
  }

  // The documents being read, innermost last: the root's definitions, the documents they
  // import and the schemas those hold, each with the next child element to read. Imports are
  // followed depth first in document order, as one call level per import would, without using
  // stack for each.
  struct TReading {
    TDoc* Doc;
    pugi::xml_node Next;
    bool Schema;            // an xsd:schema element, else wsdl:definitions
    std::string_view Tns;   // the targetNamespace its definitions go to
    std::string_view XsdNS; // a schema's own namespace (1999, 2000/10 or 2001)
  };

  void ReadDefinitions(TDoc* root) {
    reading_.clear();
    StartDefinitions(root);
    while (!reading_.empty()) {
      TReading& top = reading_.back();
      const pugi::xml_node c = top.Next;
      if (!c) {
        if (!top.Schema) {
          top.Doc->InProgress = false;
          top.Doc->Done = true;
        }
        reading_.pop_back();
        continue;
      }
      top.Next = c.next_sibling();
      if (c.type() != pugi::node_element) {
        continue;
      }
      // A copy: reading the child may start another document, which moves the list.
      const TReading at = top;
      if (at.Schema) {
        SchemaChild(c, at);
      } else {
        DefinitionsChild(c, at);
      }
    }
  }

  void StartDefinitions(TDoc* d) {
    d->InProgress = true;
    definitionsOrder_.push_back(d);
    const pugi::xml_node defs = d->Xml.document_element();
    reading_.push_back(
        {d, defs.first_child(), false, defs.attribute("targetNamespace").value(), {}});
  }

  void StartSchema(pugi::xml_node schema, TDoc* d, std::optional<std::string_view> tnsOverride) {
    const std::string_view tns =
        tnsOverride ? *tnsOverride : std::string_view(schema.attribute("targetNamespace").value());
    reading_.push_back({d, schema.first_child(), true, tns, d->NamespaceOf(schema).value_or("")});
  }

  void DefinitionsChild(pugi::xml_node c, const TReading& at) {
    TDoc* d = at.Doc;
    const auto ns = d->NamespaceOf(c);
    if (!ns || *ns != kWsdlNS) {
      return;
    }
    const std::string_view local = xmlns::LocalName(c.name());
    const std::string_view name = c.attribute("name").value();
    if (local == "import") {
      const std::string_view ref = c.attribute("location").value();
      if (ref.empty()) {
        return; // a namespace declared elsewhere in the same set of documents
      }
      const auto loc = ImportLocation(d, ref, false);
      TDoc* target = LoadImport(d, *loc);
      if (target->InProgress) {
        Fail(wsdlerror::kImport, "Import cycle: " + d->Location.Text + " imports " +
                                     target->Location.Text + ", which imports it in turn");
      }
      if (target->Done) {
        return;
      }
      const pugi::xml_node r = target->Xml.document_element();
      if (target->IsNamed(r, kWsdlNS, "definitions")) {
        StartDefinitions(target);
      } else if (IsXsdNS(target->NamespaceOf(r).value_or("")) &&
                 xmlns::LocalName(r.name()) == "schema") {
        target->Done = true;
        StartSchema(r, target, std::nullopt);
      } else {
        Fail(wsdlerror::kNotWsdl, target->Location.Text + " (imported by " + d->Location.Text +
                                      ") is neither WSDL nor XML Schema");
      }
    } else if (local == "types") {
      // Each schema is read whole, its imports included, before the next one: pushed last to
      // first, the first is read first.
      const size_t first = reading_.size();
      for (pugi::xml_node s : c.children()) {
        if (s.type() == pugi::node_element && xmlns::LocalName(s.name()) == "schema" &&
            IsXsdNS(d->NamespaceOf(s).value_or(""))) {
          StartSchema(s, d, std::nullopt);
        }
      }
      std::reverse(reading_.begin() + static_cast<ptrdiff_t>(first), reading_.end());
    } else if (local == "message") {
      messages_.Add(at.Tns, name, TDef{c, d});
    } else if (local == "portType") {
      portTypes_.Add(at.Tns, name, TDef{c, d});
    } else if (local == "binding") {
      bindings_.Add(at.Tns, name, TDef{c, d});
    }
  }

  void SchemaChild(pugi::xml_node c, const TReading& at) {
    TDoc* d = at.Doc;
    const std::string_view local = xmlns::LocalName(c.name());
    const std::string_view name = c.attribute("name").value();
    if (local == "element") {
      elements_.Add(at.Tns, name, TDecl{c, d, at.XsdNS});
    } else if (local == "complexType" || local == "simpleType") {
      types_.Add(at.Tns, name, TDecl{c, d, at.XsdNS});
    } else if (local == "import" || local == "include" || local == "redefine") {
      const bool include = local != "import";
      const std::string_view ref = c.attribute("schemaLocation").value();
      if (ref.empty() || (!include && IsBuiltInNS(c.attribute("namespace").value()))) {
        return;
      }
      const auto loc = ImportLocation(d, ref, !include);
      if (!loc) {
        return;
      }
      TDoc* target = LoadImport(d, *loc);
      const pugi::xml_node r = target->Xml.document_element();
      if (xmlns::LocalName(r.name()) != "schema" || !IsXsdNS(target->NamespaceOf(r).value_or(""))) {
        Fail(wsdlerror::kNotWsdl, target->Location.Text + " (imported by " + d->Location.Text +
                                      ") is not an XML Schema document");
      }
      // An included schema without a namespace of its own takes the includer's.
      std::optional<std::string_view> over;
      if (include && r.attribute("targetNamespace").empty()) {
        over = at.Tns;
      }
      // Schemas may import each other in circles; each is read once (per namespace).
      if (!schemasRead_.insert(Key(target->Location.Text, over ? *over : "\x01")).second) {
        return;
      }
      StartSchema(r, target, over);
    }
  }

  // -- types --
  TTypeInfo TypeInfo(const TQName& q, int depth = 0) {
    if (IsXsdNS(q.NamespaceURI)) {
      return {q.NamespaceURI, BuiltInVarType(q.LocalName)};
    }
    if (q.NamespaceURI == kSoapEncNS) {
      return {kXsd2001, BuiltInVarType(q.LocalName)};
    }
    const TDecl* decl = types_.Find(q);
    if (!decl || depth > 32) {
      return {};
    }
    return {decl->XsdNS, VarTypeOfDecl(decl->Node, *decl->Doc, depth)};
  }

  int32_t VarTypeOfDecl(pugi::xml_node t, const TDoc& d, int depth) {
    const std::string_view kind = xmlns::LocalName(t.name());
    if (kind == "simpleType") {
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
    const pugi::xml_node cc = t.find_child(
        [](pugi::xml_node n) { return xmlns::LocalName(n.name()) == "complexContent"; });
    if (cc) {
      const pugi::xml_node r = cc.find_child(
          [](pugi::xml_node n) { return xmlns::LocalName(n.name()) == "restriction"; });
      const auto base = r ? d.ResolveQName(r, r.attribute("base").value()) : std::nullopt;
      if (base && base->NamespaceURI == kSoapEncNS && base->LocalName == "Array") {
        return varArray | ArrayItemVarType(r, d, depth);
      }
    }
    return varDispatch;
  }

  // wsdl:arrayType="xsd:string[]" on the attribute restriction, else the item element's type.
  static std::optional<TQName> ArrayItemType(pugi::xml_node n, const TDoc& d, int depth) {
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

  int32_t ArrayItemVarType(pugi::xml_node restriction, const TDoc& d, int depth) {
    const auto item = ArrayItemType(restriction, d, 0);
    if (!item) {
      return varVariant;
    }
    const int32_t vt = TypeInfo(*item, depth + 1).VarType;
    return (vt & varArray) ? varVariant : vt;
  }

  // A part of a message held by msgDoc; failures name the document d, as they always have.
  TPartRec Part(pugi::xml_node part, const TDoc* msgDoc, const TDoc* d, TText messageName) {
    // The first of each attribute counts, as pugixml's attribute() gives it.
    pugi::xml_attribute nameAttr, elementAttr, typeAttr;
    for (pugi::xml_attribute a = part.first_attribute(); a; a = a.next_attribute()) {
      const char* an = a.name();
      pugi::xml_attribute* slot = std::strcmp(an, "name") == 0      ? &nameAttr
                                  : std::strcmp(an, "element") == 0 ? &elementAttr
                                  : std::strcmp(an, "type") == 0    ? &typeAttr
                                                                    : nullptr;
      if (slot && !*slot) {
        *slot = a;
      }
    }
    TPartRec p;
    p.Name = nameAttr.value();
    p.Out.PartName = Intern(p.Name);
    p.Out.MessageName = messageName;
    if (elementAttr) {
      p.IsElement = true;
      p.Ref = QNameValue(part, "element", elementAttr.value(), msgDoc, d);
      p.Out.ElementName = Intern(p.Ref.LocalName);
      p.Out.XmlNameSpace = Intern(p.Ref.NamespaceURI);
      const TDecl* decl = elements_.Find(p.Ref);
      if (decl) {
        p.Out.SchemaNamespace = Intern(decl->XsdNS);
        const pugi::xml_node e = decl->Node;
        if (!e.attribute("type").empty()) {
          const auto t = decl->Doc->ResolveQName(e, e.attribute("type").value());
          if (t) {
            p.Out.ElementType = Intern(t->LocalName);
            p.Out.VariantType = TypeInfo(*t).VarType;
          }
        } else if (pugi::xml_node a = e.find_child([](pugi::xml_node n) {
                     const auto l = xmlns::LocalName(n.name());
                     return l == "complexType" || l == "simpleType";
                   })) {
          p.Out.ElementType = p.Out.ElementName;
          p.Out.VariantType = VarTypeOfDecl(a, *decl->Doc, 0);
        } else {
          p.Out.ElementType = Intern("anyType");
          p.Out.VariantType = varVariant;
        }
      }
    } else {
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

  // The body parts of one direction of a binding operation: ptMsgRef is in the portType's
  // document d, bindDir and its soap:body in the binding's document bd.
  // They go to out (emptied first), which the caller reuses from one operation to the next.
  void BodyParts(pugi::xml_node ptMsgRef, pugi::xml_node bindDir, pugi::xml_node body,
                 const TDoc* d, const TDoc* bd, std::string_view opName,
                 std::vector<TPartRec>& out) {
    out.clear();
    if (!ptMsgRef || ptMsgRef.attribute("message").empty()) {
      return;
    }
    const TQName mq = QNameAttr(ptMsgRef, "message", d);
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
      if (body && body.attribute("parts")) {
        onlyListed = true;
        SplitNames(body.attribute("parts").value(), listed);
      }
      for (pugi::xml_node h : bindDir.children()) {
        if (bd->IsNamed(h, kSoapNS, "header") && !h.attribute("message").empty()) {
          const auto hq = bd->ResolveQName(h, h.attribute("message").value());
          if (hq && hq->LocalName == mq.LocalName) {
            headerParts.Add(h.attribute("part").value());
          }
        }
      }
    }
    TText msgName; // stored with the first body part
    for (pugi::xml_node part : msg->Node.children()) {
      if (!msg->Doc->IsNamed(part, kWsdlNS, "part")) {
        continue;
      }
      const std::string_view name = part.attribute("name").value();
      if (onlyListed ? !listed.Contains(name) : headerParts.Contains(name)) {
        continue;
      }
      if (msgName.Empty()) {
        msgName = Intern(msg->Node.attribute("name").value());
      }
      out.push_back(Part(part, msg->Doc, d, msgName));
    }
  }

  // bop is in the binding's document bd, portType in d.
  TOperationRec BuildOperation(pugi::xml_node bop, const TDoc* bd, const TDef& portType,
                               TText bindingStyle, std::string_view encoding) {
    const TDoc* d = portType.Doc;
    TOperationRec op;
    const std::string_view name = bop.attribute("name").value();
    op.Name = Keep(name);
    pugi::xml_node bIn, bOut, soapOp, bDoc;
    bd->Children(bop, {{kWsdlNS, "input", &bIn},
                       {kWsdlNS, "output", &bOut},
                       {kSoapNS, "operation", &soapOp},
                       {kWsdlNS, "documentation", &bDoc}});
    pugi::xml_node ptOp;
    TOpIndex& ops = OperationsOf(portType);
    const auto first = std::lower_bound(ops.ByName.begin(), ops.ByName.end(),
                                        TNamedNode{name, {}, {}}, TNamedNode::Less);
    if (first != ops.ByName.end() && first->Name == name) {
      ptOp = first->Node;
      // Overloaded operations are told apart by the names of their inputs.
      if (bIn && bIn.attribute("name")) {
        IndexInputs(ops, *d);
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
    pugi::xml_node ptDoc, ptIn, ptOut;
    d->Children(ptOp, {{kWsdlNS, "documentation", &ptDoc},
                       {kWsdlNS, "input", &ptIn},
                       {kWsdlNS, "output", &ptOut}});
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

    // In/out parts: same name and same type or element in both messages.
    std::vector<TPartRec*>& order = order_; // mapper order
    order.clear();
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
      if (in) {
        in->Out.IsInput = 1;
      } else {
        o.Out.IsInput = 0;
        order.push_back(&o);
      }
    }
    const pugi::xml_attribute po = ptOp.attribute("parameterOrder");
    if (po) {
      TNameIndex& names = names_;
      SplitNames(po.value(), names);
      TNameIndex& parts = partNames_; // the parts' names in mapper order
      parts.Clear();
      for (const TPartRec* p : order) {
        parts.Add(p->Name);
      }
      // The first part of each name listed takes the next place, once however often the name
      // is listed; every part whose name is listed is then placed, the others follow.
      int32_t next = 0;
      const std::vector<std::string_view>& listedNames = names.Names();
      for (size_t k = 0; k < listedNames.size(); ++k) {
        const int32_t at = parts.Find(listedNames[k]);
        if (at >= 0 && names.Find(listedNames[k]) == static_cast<int32_t>(k)) {
          order[static_cast<size_t>(at)]->Out.CallIndex = next++;
        }
      }
      for (TPartRec* p : order) {
        p->Out.ParameterOrder = names.Find(p->Name);
        if (p->Out.ParameterOrder < 0) {
          p->Out.CallIndex = p->Out.IsInput == 0 ? -1 : next++;
        }
      }
    } else {
      int32_t next = 0;
      bool hasReturn = false;
      for (TPartRec* p : order) {
        if (p->Out.IsInput != 0) {
          p->Out.CallIndex = next++;
        } else if (!hasReturn) {
          p->Out.CallIndex = -1;
          hasReturn = true;
        } else {
          p->Out.CallIndex = next++;
        }
      }
    }
    CountItems(1 + order.size());
    op.Parts.reserve(order.size());
    for (TPartRec* p : order) {
      op.Parts.push_back(p->Out);
    }
    return op;
  }

  // A portType's operations sorted by name, and those with an input by name and the input's
  // name; operations that sort alike stay in document order.
  struct TNamedNode {
    std::string_view Name, InputName;
    pugi::xml_node Node;
    static bool Less(const TNamedNode& a, const TNamedNode& b) { return a.Name < b.Name; }
    static bool LessWithInput(const TNamedNode& a, const TNamedNode& b) {
      return a.Name != b.Name ? a.Name < b.Name : a.InputName < b.InputName;
    }
  };
  struct TOpIndex {
    std::vector<TNamedNode> ByName, ByInput; // ByInput once a binding names an input
    bool InputsIndexed = false;
  };
  TOpIndex& OperationsOf(const TDef& portType) {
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
  // Overloads are rare: their index is built when a binding first tells one from another.
  void IndexInputs(TOpIndex& ops, const TDoc& d) {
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

  // The text of n's wsdl:documentation child, "" when there is none.
  TText Documentation(pugi::xml_node n, const TDoc& d) {
    return DocumentationText(d.Child(n, kWsdlNS, "documentation"));
  }
  TText DocumentationText(pugi::xml_node doc) {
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

  TServiceRec BuildService(pugi::xml_node s, const TDoc* d) {
    TServiceRec rec;
    rec.Name = Keep(s.attribute("name").value());
    rec.Documentation = Documentation(s, *d);
    for (pugi::xml_node port : s.children()) {
      if (!d->IsNamed(port, kWsdlNS, "port")) {
        continue;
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
          p.Operations.push_back(BuildOperation(bop, bd, *portType, bindStyle, encoding));
        }
      }
      rec.Ports.push_back(std::move(p));
    }
    return rec;
  }

  // -- WSML --
  void ApplyWsml(TModel& model, std::string_view wsml) {
    TDoc* d = LoadDoc(wsdlfetch::RootLocation(wsml));
    const pugi::xml_node root = d->Xml.document_element();
    if (xmlns::LocalName(root.name()) != "servicemapping") {
      Fail(wsdlerror::kNotWsdl,
           d->Location.Text + " is not a WSML document (its root is <" + root.name() + ">)");
    }
    auto named = [](pugi::xml_node n, std::string_view local) {
      return n.type() == pugi::node_element && xmlns::LocalName(n.name()) == local;
    };
    std::map<std::string, std::pair<std::string, std::string>> map; // service\nport\nop
    for (pugi::xml_node s : root.children()) {
      if (!named(s, "service")) {
        continue;
      }
      std::map<std::string, std::string> progIds;
      for (pugi::xml_node u : s.children()) {
        if (named(u, "using")) {
          progIds[u.attribute("ID").value()] = u.attribute("PROGID").value();
        }
      }
      for (pugi::xml_node p : s.children()) {
        if (!named(p, "port")) {
          continue;
        }
        for (pugi::xml_node o : p.children()) {
          if (!named(o, "operation")) {
            continue;
          }
          const pugi::xml_node ex =
              o.find_child([&](pugi::xml_node n) { return named(n, "execute"); });
          if (!ex) {
            continue;
          }
          const auto pid = progIds.find(ex.attribute("uses").value());
          map.emplace(std::string(s.attribute("name").value()) + "\n" +
                          p.attribute("name").value() + "\n" + o.attribute("name").value(),
                      std::make_pair(pid == progIds.end() ? std::string() : pid->second,
                                     std::string(ex.attribute("method").value())));
        }
      }
    }
    std::string key;
    for (auto& s : model.Services) {
      for (auto& p : s.Ports) {
        for (auto& o : p.Operations) {
          key.assign(model.Text[s.Name])
              .append("\n")
              .append(model.Text[p.Name])
              .append("\n")
              .append(model.Text[o.Name]);
          const auto it = map.find(key);
          if (it != map.end()) {
            o.ObjectProgId = Intern(it->second.first);
            o.ObjectMethod = Intern(it->second.second);
          }
        }
      }
    }
  }

  const TOptions& opt_;
  size_t total_ = 0;
  size_t items_ = 0; // ports, operations and parts in the model so far
  std::vector<std::unique_ptr<TDoc>> owned_;
  std::unordered_map<std::string, TDoc*> docs_;
  std::vector<TDoc*> definitionsOrder_;
  std::vector<TReading> reading_;
  std::unordered_set<std::string> schemasRead_;
  TTable<TDef> messages_, portTypes_, bindings_;
  TTable<TDecl> elements_, types_;
  std::unordered_map<const void*, TOpIndex> portTypeOps_;
  std::shared_ptr<TModel> model_;
  // Stored text by its value, and the texts stored last, each with its view into the store.
  std::unordered_map<std::string_view, TText> interned_;
  std::array<std::pair<std::string_view, TText>, 256> recent_{};
  // Reused from one operation to the next rather than allocated for each.
  std::vector<TPartRec> ins_, outs_;
  std::vector<TPartRec*> order_;
  TNameIndex listed_, headerParts_, names_, partNames_;
  std::unordered_map<TPartKey, size_t, TPartKeyHash> insByKey_;
};

class TWSDLReaderObj final : public IWSDLReader {
public:
  void Load(std::u16string_view wsdlLocation, std::u16string_view wsmlLocation) override {
    model_.reset();
    try {
      TReadSession session(opt_);
      model_ = session.Read(Utf16ToUtf8(wsdlLocation), Utf16ToUtf8(wsmlLocation));
    } catch (const EOleException&) {
      throw;
    } catch (const wsdlfetch::TFetchError& e) {
      Fail(e.Code, e.Message);
    } catch (const EConvertError& e) {
      Fail(wsdlerror::kMalformed,
           std::string("The document holds text that is not valid: ") + e.what());
    } catch (const std::bad_alloc&) {
      Fail(hresult::E_OUTOFMEMORY, "Out of memory while reading the WSDL document");
    }
  }

  void GetSoapServices(std::shared_ptr<IEnumWSDLService>& services) override {
    TListPtr<TServiceRec> list;
    if (model_) {
      list = TListPtr<TServiceRec>(model_, &model_->Services);
    }
    services =
        std::make_shared<TEnumerator<IEnumWSDLService, IWSDLService, TServiceRec, TServiceObj>>(
            std::move(list), model_ ? &model_->Text : nullptr);
  }

  Variant GetProperty(std::string_view name) const override {
    if (SameText(name, "MaxDocumentSize")) {
      return Variant(static_cast<int64_t>(opt_.MaxDocumentSize));
    }
    if (SameText(name, "MaxTotalSize")) {
      return Variant(static_cast<int64_t>(opt_.MaxTotalSize));
    }
    if (SameText(name, "MaxDocuments")) {
      return Variant(opt_.MaxDocuments);
    }
    if (SameText(name, "Timeout")) {
      return Variant(opt_.TimeoutMs);
    }
    if (SameText(name, "RemoteImports")) {
      switch (opt_.RemoteImports) {
      case TRemoteImports::Fetch: return Variant(u"fetch");
      case TRemoteImports::SkipSchemas: return Variant(u"skip-schemas");
      case TRemoteImports::None: return Variant(u"none");
      }
    }
    UnknownName(name);
  }

  void SetProperty(std::string_view name, const Variant& value) override {
    if (SameText(name, "MaxDocumentSize")) {
      opt_.MaxDocumentSize = Positive(name, value);
    } else if (SameText(name, "MaxTotalSize")) {
      opt_.MaxTotalSize = Positive(name, value);
    } else if (SameText(name, "MaxDocuments")) {
      opt_.MaxDocuments = static_cast<int32_t>(std::min<int64_t>(Positive(name, value), 1 << 20));
    } else if (SameText(name, "Timeout")) {
      opt_.TimeoutMs = static_cast<int32_t>(std::min<int64_t>(Positive(name, value), 1 << 30));
    } else if (SameText(name, "RemoteImports")) {
      const std::string v = value.ToString();
      if (SameText(v, "fetch")) {
        opt_.RemoteImports = TRemoteImports::Fetch;
      } else if (SameText(v, "skip-schemas")) {
        opt_.RemoteImports = TRemoteImports::SkipSchemas;
      } else if (SameText(v, "none")) {
        opt_.RemoteImports = TRemoteImports::None;
      } else {
        Fail(hresult::E_INVALIDARG, "RemoteImports must be fetch, skip-schemas or none");
      }
    } else {
      UnknownName(name);
    }
  }

private:
  [[noreturn]] static void UnknownName(std::string_view name) {
    throw EOleException("Unknown property name: " + std::string(name), hresult::DISP_E_UNKNOWNNAME,
                        kSource);
  }
  static size_t Positive(std::string_view name, const Variant& value) {
    const int64_t v = value.ToInt64();
    if (v <= 0) {
      Fail(hresult::E_INVALIDARG, std::string(name) + " must be a positive number");
    }
    return static_cast<size_t>(v);
  }

  TOptions opt_;
  std::shared_ptr<const TModel> model_;
};

} // namespace

std::shared_ptr<IWSDLReader> CreateWSDLReader() {
  return std::make_shared<TWSDLReaderObj>();
}

} // namespace narvo
