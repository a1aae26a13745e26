#include "toolkit/WSDLReader.h"

#include "platform/Strings.h"
#include "toolkit/WsdlFetch.h"
#include "toolkit/XmlNs.h"

#include <pugixml.hpp>

#include <algorithm>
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

[[noreturn]] void Fail(int32_t code, const std::string& message) {
  throw EOleException(message, code, kSource);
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

struct TMapperRec {
  std::u16string ElementName, PartName, ElementType, MessageName, XmlNameSpace, SchemaNamespace;
  int32_t IsInput = 0, CallIndex = 0, ParameterOrder = -1, VariantType = varVariant;
};
struct TOperationRec {
  std::u16string Name, SoapAction, Documentation, ObjectProgId, ObjectMethod, Style,
      PreferredEncoding;
  int32_t HasHeader = 0;
  std::vector<TMapperRec> Parts;
};
struct TPortRec {
  std::u16string Name, Address, BindStyle, Transport, Documentation;
  std::vector<TOperationRec> Operations;
};
struct TServiceRec {
  std::u16string Name, Documentation;
  std::vector<TPortRec> Ports;
};
struct TModel {
  std::vector<TServiceRec> Services;
};

template <class Rec> using TListPtr = std::shared_ptr<const std::vector<Rec>>;

template <class Iface, class Item, class Rec, class Obj> class TEnumerator final : public Iface {
public:
  explicit TEnumerator(TListPtr<Rec> list) : list_(std::move(list)) {}
  void Next(int32_t count, std::shared_ptr<Item>& item, int32_t& fetched) override {
    item.reset();
    fetched = 0;
    if (count != 1 || !list_ || pos_ >= list_->size()) {
      return;
    }
    item = std::make_shared<Obj>(std::shared_ptr<const Rec>(list_, &(*list_)[pos_++]));
    fetched = 1;
  }
  void Reset() override { pos_ = 0; }

private:
  TListPtr<Rec> list_;
  size_t pos_ = 0;
};

class TSoapMapperObj final : public ISoapMapper {
public:
  explicit TSoapMapperObj(std::shared_ptr<const TMapperRec> r) : r_(std::move(r)) {}
  std::u16string elementName() const override { return r_->ElementName; }
  std::u16string partName() const override { return r_->PartName; }
  std::u16string elementType() const override { return r_->ElementType; }
  int32_t isInput() const override { return r_->IsInput; }
  int32_t callIndex() const override { return r_->CallIndex; }
  Variant comValue() const override { return Variant(); }
  std::u16string messageName() const override { return r_->MessageName; }
  std::u16string xmlNameSpace() const override { return r_->XmlNameSpace; }
  std::u16string schemaNamespace() const override { return r_->SchemaNamespace; }
  int32_t parameterOrder() const override { return r_->ParameterOrder; }
  int32_t variantType() const override { return r_->VariantType; }

private:
  std::shared_ptr<const TMapperRec> r_;
};

class TOperationObj final : public IWSDLOperation {
public:
  explicit TOperationObj(std::shared_ptr<const TOperationRec> r) : r_(std::move(r)) {}
  std::u16string name() const override { return r_->Name; }
  std::u16string soapAction() const override { return r_->SoapAction; }
  std::u16string documentation() const override { return r_->Documentation; }
  std::u16string objectProgId() const override { return r_->ObjectProgId; }
  std::u16string objectMethod() const override { return r_->ObjectMethod; }
  int32_t hasHeader() const override { return r_->HasHeader; }
  std::u16string style() const override { return r_->Style; }
  std::u16string preferredEncoding() const override { return r_->PreferredEncoding; }
  void GetOperationParts(std::shared_ptr<IEnumSoapMappers>& parts) override {
    parts =
        std::make_shared<TEnumerator<IEnumSoapMappers, ISoapMapper, TMapperRec, TSoapMapperObj>>(
            TListPtr<TMapperRec>(r_, &r_->Parts));
  }

private:
  std::shared_ptr<const TOperationRec> r_;
};

class TPortObj final : public IWSDLPort {
public:
  explicit TPortObj(std::shared_ptr<const TPortRec> r) : r_(std::move(r)) {}
  std::u16string name() const override { return r_->Name; }
  std::u16string address() const override { return r_->Address; }
  std::u16string bindStyle() const override { return r_->BindStyle; }
  std::u16string transport() const override { return r_->Transport; }
  std::u16string documentation() const override { return r_->Documentation; }
  void GetSoapOperations(std::shared_ptr<IEnumWSDLOperations>& operations) override {
    operations = std::make_shared<
        TEnumerator<IEnumWSDLOperations, IWSDLOperation, TOperationRec, TOperationObj>>(
        TListPtr<TOperationRec>(r_, &r_->Operations));
  }

private:
  std::shared_ptr<const TPortRec> r_;
};

class TServiceObj final : public IWSDLService {
public:
  explicit TServiceObj(std::shared_ptr<const TServiceRec> r) : r_(std::move(r)) {}
  std::u16string name() const override { return r_->Name; }
  std::u16string documentation() const override { return r_->Documentation; }
  void GetSoapPorts(std::shared_ptr<IEnumWSDLPorts>& ports) override {
    ports = std::make_shared<TEnumerator<IEnumWSDLPorts, IWSDLPort, TPortRec, TPortObj>>(
        TListPtr<TPortRec>(r_, &r_->Ports));
  }

private:
  std::shared_ptr<const TServiceRec> r_;
};

// ---- reading the documents ------------------------------------------------------------------

enum class TRemoteImports { Fetch, SkipSchemas, None };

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
  bool InProgress = false; // a WSDL document whose imports are being read
  bool Done = false;
};

struct TDecl {
  pugi::xml_node Node;
  std::string_view XsdNS; // namespace of the xsd:schema element holding it
};

std::string Key(std::string_view ns, std::string_view local) {
  std::string k;
  k.reserve(ns.size() + local.size() + 1);
  k.append(ns).push_back('\n');
  k.append(local);
  return k;
}

// Definitions of one kind, by qualified name and, for documents that get their namespaces
// wrong, by local name when that name is unique.
template <class T> struct TTable {
  std::unordered_map<std::string, T> ByQName;
  std::unordered_map<std::string, std::pair<T, int>> ByLocal;
  void Add(std::string_view ns, std::string_view local, T value) {
    if (ByQName.emplace(Key(ns, local), value).second) {
      auto [it, added] = ByLocal.emplace(std::string(local), std::make_pair(value, 1));
      if (!added) {
        ++it->second.second;
      }
    }
  }
  const T* Find(const xmlns::QName& q) const {
    const auto it = ByQName.find(Key(q.NamespaceURI, q.LocalName));
    if (it != ByQName.end()) {
      return &it->second;
    }
    const auto lt = ByLocal.find(q.LocalName);
    if (lt != ByLocal.end() && lt->second.second == 1) {
      return &lt->second.first;
    }
    return nullptr;
  }
};

size_t LineOf(const std::string& buffer, ptrdiff_t offset) {
  if (offset < 0) {
    return 0;
  }
  const auto end =
      buffer.begin() + std::min<ptrdiff_t>(offset, static_cast<ptrdiff_t>(buffer.size()));
  return static_cast<size_t>(std::count(buffer.begin(), end, '\n')) + 1;
}

std::u16string W(std::string_view s) {
  return Utf8ToUtf16(s);
}

// The first element whose own prefix or an attribute's prefix is not declared, found in one
// pass with a stack of the prefixes in scope (walking up from every node costs far more on
// large documents).
pugi::xml_node UndeclaredPrefix(pugi::xml_node root) {
  std::vector<std::string_view> scope{"xml", "xmlns"};
  std::vector<std::pair<pugi::xml_node, size_t>> stack;
  std::vector<pugi::xml_node> pending{root};
  while (!pending.empty()) {
    pugi::xml_node n = pending.back();
    pending.pop_back();
    while (!stack.empty() && stack.back().first != n.parent()) {
      scope.resize(stack.back().second);
      stack.pop_back();
    }
    stack.emplace_back(n, scope.size());
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view an = a.name();
      if (an.size() > 6 && an.substr(0, 6) == "xmlns:" && *a.value()) {
        scope.push_back(an.substr(6));
      }
    }
    auto declared = [&](std::string_view prefix) {
      return prefix.empty() || std::find(scope.rbegin(), scope.rend(), prefix) != scope.rend();
    };
    if (!declared(xmlns::Prefix(n.name()))) {
      return n;
    }
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      if (!declared(xmlns::Prefix(a.name()))) {
        return n;
      }
    }
    for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling()) {
      if (c.type() == pugi::node_element) {
        pending.push_back(c);
      }
    }
  }
  return {};
}

void TextOf(pugi::xml_node n, std::string& out) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      out += c.value();
    } else if (c.type() == pugi::node_element) {
      TextOf(c, out);
    }
  }
}

std::u16string Documentation(pugi::xml_node n) {
  const pugi::xml_node d = xmlns::Child(n, kWsdlNS, "documentation");
  if (!d) {
    return {};
  }
  std::string text;
  TextOf(d, text);
  return W(text);
}

std::vector<std::string_view> SplitNames(std::string_view s) {
  std::vector<std::string_view> out;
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
      out.push_back(s.substr(start, i - start));
    }
  }
  return out;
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
  xmlns::QName Ref;
  TMapperRec Out;
};

class TReadSession {
public:
  explicit TReadSession(const TOptions& o) : opt_(o) {}

  std::shared_ptr<TModel> Read(std::string_view wsdl, std::string_view wsml) {
    TDoc* root = LoadDoc(wsdlfetch::RootLocation(wsdl));
    const pugi::xml_node defs = root->Xml.document_element();
    if (!xmlns::IsNamed(defs, kWsdlNS, "definitions")) {
      Fail(wsdlerror::kNotWsdl,
           root->Location.Text + " is not a WSDL 1.1 document (its root is <" + defs.name() + ">)");
    }
    ReadDefinitions(root);
    auto model = std::make_shared<TModel>();
    for (TDoc* d : definitionsOrder_) {
      for (pugi::xml_node s : d->Xml.document_element().children()) {
        if (xmlns::IsNamed(s, kWsdlNS, "service")) {
          model->Services.push_back(BuildService(s));
        }
      }
    }
    if (!wsml.empty()) {
      ApplyWsml(*model, wsml);
    }
    return model;
  }

private:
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
    const pugi::xml_node bad = UndeclaredPrefix(doc->Xml.document_element());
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

  xmlns::QName QNameAttr(pugi::xml_node n, const char* attr, const TDoc* d) {
    const char* v = n.attribute(attr).value();
    auto q = xmlns::ResolveQName(n, v);
    if (!q) {
      Fail(wsdlerror::kReference, d->Location.Text + ": the prefix of \"" + v + "\" in <" +
                                      n.name() + " " + attr + "> is not declared");
    }
    return std::move(*q);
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

  void ReadDefinitions(TDoc* d) {
    d->InProgress = true;
    definitionsOrder_.push_back(d);
    const pugi::xml_node defs = d->Xml.document_element();
    const std::string_view tns = defs.attribute("targetNamespace").value();
    for (pugi::xml_node c : defs.children()) {
      if (c.type() != pugi::node_element) {
        continue;
      }
      const auto ns = xmlns::NamespaceOf(c);
      if (!ns || *ns != kWsdlNS) {
        continue;
      }
      const std::string_view local = xmlns::LocalName(c.name());
      const std::string_view name = c.attribute("name").value();
      if (local == "import") {
        const std::string_view ref = c.attribute("location").value();
        if (ref.empty()) {
          continue; // a namespace declared elsewhere in the same set of documents
        }
        const auto loc = ImportLocation(d, ref, false);
        TDoc* target = LoadImport(d, *loc);
        if (target->InProgress) {
          Fail(wsdlerror::kImport, "Import cycle: " + d->Location.Text + " imports " +
                                       target->Location.Text + ", which imports it in turn");
        }
        if (target->Done) {
          continue;
        }
        const pugi::xml_node r = target->Xml.document_element();
        if (xmlns::IsNamed(r, kWsdlNS, "definitions")) {
          ReadDefinitions(target);
        } else if (IsXsdNS(xmlns::NamespaceOf(r).value_or("")) &&
                   xmlns::LocalName(r.name()) == "schema") {
          target->Done = true;
          ReadSchema(r, target, std::nullopt);
        } else {
          Fail(wsdlerror::kNotWsdl, target->Location.Text + " (imported by " + d->Location.Text +
                                        ") is neither WSDL nor XML Schema");
        }
      } else if (local == "types") {
        for (pugi::xml_node s : c.children()) {
          if (s.type() == pugi::node_element && xmlns::LocalName(s.name()) == "schema" &&
              IsXsdNS(xmlns::NamespaceOf(s).value_or(""))) {
            ReadSchema(s, d, std::nullopt);
          }
        }
      } else if (local == "message") {
        messages_.Add(tns, name, c);
      } else if (local == "portType") {
        portTypes_.Add(tns, name, c);
      } else if (local == "binding") {
        bindings_.Add(tns, name, c);
      }
    }
    d->InProgress = false;
    d->Done = true;
  }

  void ReadSchema(pugi::xml_node schema, TDoc* d, std::optional<std::string_view> tnsOverride) {
    const std::string_view tns =
        tnsOverride ? *tnsOverride : std::string_view(schema.attribute("targetNamespace").value());
    const std::string_view xsdNs = xmlns::NamespaceOf(schema).value_or("");
    for (pugi::xml_node c : schema.children()) {
      if (c.type() != pugi::node_element) {
        continue;
      }
      const std::string_view local = xmlns::LocalName(c.name());
      const std::string_view name = c.attribute("name").value();
      if (local == "element") {
        elements_.Add(tns, name, TDecl{c, xsdNs});
      } else if (local == "complexType" || local == "simpleType") {
        types_.Add(tns, name, TDecl{c, xsdNs});
      } else if (local == "import" || local == "include" || local == "redefine") {
        const bool include = local != "import";
        const std::string_view ref = c.attribute("schemaLocation").value();
        if (ref.empty() || (!include && IsBuiltInNS(c.attribute("namespace").value()))) {
          continue;
        }
        const auto loc = ImportLocation(d, ref, !include);
        if (!loc) {
          continue;
        }
        TDoc* target = LoadImport(d, *loc);
        const pugi::xml_node r = target->Xml.document_element();
        if (xmlns::LocalName(r.name()) != "schema" ||
            !IsXsdNS(xmlns::NamespaceOf(r).value_or(""))) {
          Fail(wsdlerror::kNotWsdl, target->Location.Text + " (imported by " + d->Location.Text +
                                        ") is not an XML Schema document");
        }
        // An included schema without a namespace of its own takes the includer's.
        std::optional<std::string_view> over;
        if (include && r.attribute("targetNamespace").empty()) {
          over = tns;
        }
        // Schemas may import each other in circles; each is read once (per namespace).
        if (!schemasRead_.insert(Key(target->Location.Text, over ? *over : "\x01")).second) {
          continue;
        }
        ReadSchema(r, target, over);
      }
    }
  }

  // -- types --
  TTypeInfo TypeInfo(const xmlns::QName& q, int depth = 0) {
    if (IsXsdNS(q.NamespaceURI)) {
      return {q.NamespaceURI == kXsd2001 ? kXsd2001 : InternNS(q.NamespaceURI),
              BuiltInVarType(q.LocalName)};
    }
    if (q.NamespaceURI == kSoapEncNS) {
      return {kXsd2001, BuiltInVarType(q.LocalName)};
    }
    const TDecl* decl = types_.Find(q);
    if (!decl || depth > 32) {
      return {};
    }
    return {decl->XsdNS, VarTypeOfDecl(decl->Node, depth)};
  }

  std::string_view InternNS(const std::string& ns) { return *interned_.insert(ns).first; }

  int32_t VarTypeOfDecl(pugi::xml_node t, int depth) {
    const std::string_view kind = xmlns::LocalName(t.name());
    if (kind == "simpleType") {
      for (pugi::xml_node c : t.children()) {
        const std::string_view l = xmlns::LocalName(c.name());
        if (l == "restriction") {
          if (c.attribute("base").empty()) {
            return varOleStr;
          }
          const auto base = xmlns::ResolveQName(c, c.attribute("base").value());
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
      const auto base = r ? xmlns::ResolveQName(r, r.attribute("base").value()) : std::nullopt;
      if (base && base->NamespaceURI == kSoapEncNS && base->LocalName == "Array") {
        return varArray | ArrayItemVarType(r, depth);
      }
    }
    return varDispatch;
  }

  // wsdl:arrayType="xsd:string[]" on the attribute restriction, else the item element's type.
  static std::optional<xmlns::QName> ArrayItemType(pugi::xml_node n, int depth) {
    for (pugi::xml_node c = n.first_child(); c && depth < 8; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) {
        continue;
      }
      for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view an = a.name();
        if (xmlns::LocalName(an) == "arrayType" && !xmlns::Prefix(an).empty() &&
            xmlns::LookupNamespaceURI(c, xmlns::Prefix(an)).value_or("") == kWsdlNS) {
          std::string_view v = a.value();
          return xmlns::ResolveQName(c, v.substr(0, v.find('[')));
        }
      }
      if (xmlns::LocalName(c.name()) == "element" && !c.attribute("type").empty()) {
        return xmlns::ResolveQName(c, c.attribute("type").value());
      }
      if (auto inner = ArrayItemType(c, depth + 1)) {
        return inner;
      }
    }
    return std::nullopt;
  }

  int32_t ArrayItemVarType(pugi::xml_node restriction, int depth) {
    const auto item = ArrayItemType(restriction, 0);
    if (!item) {
      return varVariant;
    }
    const int32_t vt = TypeInfo(*item, depth + 1).VarType;
    return (vt & varArray) ? varVariant : vt;
  }

  TPartRec Part(pugi::xml_node part, const TDoc* d, std::string_view messageName) {
    TPartRec p;
    p.Name = part.attribute("name").value();
    p.Out.PartName = W(p.Name);
    p.Out.MessageName = W(messageName);
    if (!part.attribute("element").empty()) {
      p.IsElement = true;
      p.Ref = QNameAttr(part, "element", d);
      p.Out.ElementName = W(p.Ref.LocalName);
      p.Out.XmlNameSpace = W(p.Ref.NamespaceURI);
      const TDecl* decl = elements_.Find(p.Ref);
      if (decl) {
        p.Out.SchemaNamespace = W(decl->XsdNS);
        const pugi::xml_node e = decl->Node;
        if (!e.attribute("type").empty()) {
          const auto t = xmlns::ResolveQName(e, e.attribute("type").value());
          if (t) {
            p.Out.ElementType = W(t->LocalName);
            p.Out.VariantType = TypeInfo(*t).VarType;
          }
        } else if (pugi::xml_node a = e.find_child([](pugi::xml_node n) {
                     const auto l = xmlns::LocalName(n.name());
                     return l == "complexType" || l == "simpleType";
                   })) {
          p.Out.ElementType = W(p.Ref.LocalName);
          p.Out.VariantType = VarTypeOfDecl(a, 0);
        } else {
          p.Out.ElementType = u"anyType";
          p.Out.VariantType = varVariant;
        }
      }
    } else {
      p.Out.ElementName = W(p.Name);
      if (!part.attribute("type").empty()) {
        p.Ref = QNameAttr(part, "type", d);
        p.Out.ElementType = W(p.Ref.LocalName);
        p.Out.XmlNameSpace = W(p.Ref.NamespaceURI);
        const TTypeInfo ti = TypeInfo(p.Ref);
        p.Out.SchemaNamespace = W(ti.SchemaNS);
        p.Out.VariantType = ti.VarType;
      }
    }
    return p;
  }

  // The body parts of one direction of a binding operation.
  std::vector<TPartRec> BodyParts(pugi::xml_node ptMsgRef, pugi::xml_node bindDir, const TDoc* d,
                                  const std::string& opName) {
    std::vector<TPartRec> out;
    if (!ptMsgRef || ptMsgRef.attribute("message").empty()) {
      return out;
    }
    const xmlns::QName mq = QNameAttr(ptMsgRef, "message", d);
    const pugi::xml_node* msg = messages_.Find(mq);
    if (!msg) {
      Fail(wsdlerror::kReference,
           "Operation " + opName + " refers to message " + mq.LocalName + ", which is not defined");
    }
    std::optional<std::vector<std::string_view>> only;
    std::unordered_set<std::string_view> headerParts;
    if (bindDir) {
      const pugi::xml_node body = xmlns::Child(bindDir, kSoapNS, "body");
      if (body && body.attribute("parts")) {
        only = SplitNames(body.attribute("parts").value());
      }
      for (pugi::xml_node h : bindDir.children()) {
        if (xmlns::IsNamed(h, kSoapNS, "header") && !h.attribute("message").empty()) {
          const auto hq = xmlns::ResolveQName(h, h.attribute("message").value());
          if (hq && hq->LocalName == mq.LocalName) {
            headerParts.insert(h.attribute("part").value());
          }
        }
      }
    }
    const std::string_view msgName = msg->attribute("name").value();
    for (pugi::xml_node part : msg->children()) {
      if (!xmlns::IsNamed(part, kWsdlNS, "part")) {
        continue;
      }
      const std::string_view name = part.attribute("name").value();
      if (only ? std::find(only->begin(), only->end(), name) == only->end()
               : headerParts.count(name) != 0) {
        continue;
      }
      out.push_back(Part(part, d, msgName));
    }
    return out;
  }

  TOperationRec BuildOperation(pugi::xml_node bop, pugi::xml_node portType, const TDoc* d,
                               std::string_view bindingStyle, std::string_view encoding) {
    TOperationRec op;
    const std::string name = bop.attribute("name").value();
    op.Name = W(name);
    const pugi::xml_node bIn = xmlns::Child(bop, kWsdlNS, "input");
    const pugi::xml_node bOut = xmlns::Child(bop, kWsdlNS, "output");
    pugi::xml_node ptOp;
    const auto& byName = OperationsOf(portType);
    const auto cands = byName.find(name);
    if (cands != byName.end()) {
      ptOp = cands->second.front();
      // Overloaded operations are told apart by the names of their inputs.
      for (pugi::xml_node o : cands->second) {
        const pugi::xml_node pin = xmlns::Child(o, kWsdlNS, "input");
        if (bIn && bIn.attribute("name") && pin &&
            std::string_view(pin.attribute("name").value()) == bIn.attribute("name").value()) {
          ptOp = o;
          break;
        }
      }
    }
    if (!ptOp) {
      Fail(wsdlerror::kReference, "Binding operation " + name + " has no operation in portType " +
                                      portType.attribute("name").value());
    }
    const pugi::xml_node soapOp = xmlns::Child(bop, kSoapNS, "operation");
    op.SoapAction = W(soapOp.attribute("soapAction").value());
    const std::string_view style = soapOp.attribute("style").value();
    op.Style = W(!style.empty() ? style : bindingStyle);
    op.PreferredEncoding = W(encoding);
    op.Documentation = Documentation(ptOp);
    if (op.Documentation.empty()) {
      op.Documentation = Documentation(bop);
    }
    for (pugi::xml_node dir : {bIn, bOut}) {
      if (dir && xmlns::Child(dir, kSoapNS, "header")) {
        op.HasHeader = 1;
      }
    }
    std::vector<TPartRec> ins = BodyParts(xmlns::Child(ptOp, kWsdlNS, "input"), bIn, d, name);
    std::vector<TPartRec> outs = BodyParts(xmlns::Child(ptOp, kWsdlNS, "output"), bOut, d, name);

    // In/out parts: same name and same type or element in both messages.
    std::vector<TPartRec*> order; // mapper order
    for (TPartRec& p : ins) {
      p.Out.IsInput = -1;
      order.push_back(&p);
    }
    for (TPartRec& o : outs) {
      bool both = false;
      for (TPartRec& i : ins) {
        if (i.Name == o.Name && i.IsElement == o.IsElement && i.Ref == o.Ref) {
          i.Out.IsInput = 1;
          both = true;
          break;
        }
      }
      if (!both) {
        o.Out.IsInput = 0;
        order.push_back(&o);
      }
    }
    const pugi::xml_attribute po = ptOp.attribute("parameterOrder");
    if (po) {
      const auto names = SplitNames(po.value());
      int32_t next = 0;
      std::vector<std::string_view> used;
      for (std::string_view n : names) {
        auto it =
            std::find_if(order.begin(), order.end(), [&](TPartRec* p) { return p->Name == n; });
        if (it != order.end() && std::find(used.begin(), used.end(), n) == used.end()) {
          (*it)->Out.CallIndex = next++;
          used.push_back(n);
        }
      }
      for (TPartRec* p : order) {
        const auto pos = std::find(names.begin(), names.end(), p->Name);
        p->Out.ParameterOrder = pos == names.end() ? -1 : static_cast<int32_t>(pos - names.begin());
        if (std::find(used.begin(), used.end(), p->Name) != used.end()) {
          continue;
        }
        p->Out.CallIndex = p->Out.IsInput == 0 ? -1 : next++;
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
    op.Parts.reserve(order.size());
    for (TPartRec* p : order) {
      op.Parts.push_back(std::move(p->Out));
    }
    return op;
  }

  using TOpIndex = std::unordered_map<std::string, std::vector<pugi::xml_node>>;
  const TOpIndex& OperationsOf(pugi::xml_node portType) {
    auto [it, added] = portTypeOps_.try_emplace(portType.internal_object());
    if (added) {
      for (pugi::xml_node o : portType.children()) {
        if (xmlns::IsNamed(o, kWsdlNS, "operation")) {
          it->second[o.attribute("name").value()].push_back(o);
        }
      }
    }
    return it->second;
  }

  TServiceRec BuildService(pugi::xml_node s) {
    TServiceRec rec;
    rec.Name = W(s.attribute("name").value());
    rec.Documentation = Documentation(s);
    const TDoc* d = DocOf(s);
    for (pugi::xml_node port : s.children()) {
      if (!xmlns::IsNamed(port, kWsdlNS, "port")) {
        continue;
      }
      const pugi::xml_node addr = xmlns::Child(port, kSoapNS, "address");
      if (!addr) {
        continue; // HTTP GET/POST, SOAP 1.2 and other bindings are not ours
      }
      const std::string portName = port.attribute("name").value();
      const xmlns::QName bq = QNameAttr(port, "binding", d);
      const pugi::xml_node* binding = bindings_.Find(bq);
      if (!binding) {
        Fail(wsdlerror::kReference,
             "Port " + portName + " refers to binding " + bq.LocalName + ", which is not defined");
      }
      const pugi::xml_node soapBinding = xmlns::Child(*binding, kSoapNS, "binding");
      if (!soapBinding) {
        continue;
      }
      const TDoc* bd = DocOf(*binding);
      const xmlns::QName tq = QNameAttr(*binding, "type", bd);
      const pugi::xml_node* portType = portTypes_.Find(tq);
      if (!portType) {
        Fail(wsdlerror::kReference, "Binding " + std::string(binding->attribute("name").value()) +
                                        " refers to portType " + tq.LocalName +
                                        ", which is not defined");
      }
      TPortRec p;
      p.Name = W(portName);
      p.Address = W(addr.attribute("location").value());
      const std::string_view style = soapBinding.attribute("style").value();
      const std::string_view bindStyle = style.empty() ? "document" : style;
      p.BindStyle = W(bindStyle);
      p.Transport = W(soapBinding.attribute("transport").value());
      p.Documentation = Documentation(port);
      std::string_view encoding = "UTF-8";
      for (pugi::xml_node e : binding->children()) {
        if (e.type() == pugi::node_element && e.attribute("preferredEncoding")) {
          encoding = e.attribute("preferredEncoding").value();
        }
      }
      for (pugi::xml_node bop : binding->children()) {
        if (xmlns::IsNamed(bop, kWsdlNS, "operation")) {
          p.Operations.push_back(
              BuildOperation(bop, *portType, DocOf(*portType), bindStyle, encoding));
        }
      }
      rec.Ports.push_back(std::move(p));
    }
    return rec;
  }

  const TDoc* DocOf(pugi::xml_node n) const {
    const pugi::xml_node root = n.root();
    for (const auto& d : owned_) {
      if (d->Xml == root) {
        return d.get();
      }
    }
    return owned_.front().get();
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
    for (auto& s : model.Services) {
      for (auto& p : s.Ports) {
        for (auto& o : p.Operations) {
          const auto it = map.find(Utf16ToUtf8(s.Name) + "\n" + Utf16ToUtf8(p.Name) + "\n" +
                                   Utf16ToUtf8(o.Name));
          if (it != map.end()) {
            o.ObjectProgId = W(it->second.first);
            o.ObjectMethod = W(it->second.second);
          }
        }
      }
    }
  }

  const TOptions& opt_;
  size_t total_ = 0;
  std::vector<std::unique_ptr<TDoc>> owned_;
  std::unordered_map<std::string, TDoc*> docs_;
  std::vector<TDoc*> definitionsOrder_;
  std::unordered_set<std::string> schemasRead_;
  std::unordered_set<std::string> interned_;
  TTable<pugi::xml_node> messages_, portTypes_, bindings_;
  TTable<TDecl> elements_, types_;
  std::unordered_map<const void*, TOpIndex> portTypeOps_;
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
            std::move(list));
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
