// One Load: the session that reads the documents and builds the snapshot. Its work is spread
// over the files of this folder, one file per group of members below; the members every group
// uses (storing text, counting the model) are defined here.
#pragma once

#include "platform/Strings.h"
#include "toolkit/wsdlreader/CallIndex.h"
#include "toolkit/wsdlreader/Documents.h"
#include "toolkit/wsdlreader/NameIndex.h"
#include "toolkit/wsdlreader/Snapshot.h"

#include <array>
#include <functional>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

namespace narvo::wsdlreader {

struct TTypeInfo {
  std::string_view SchemaNS;
  int32_t VarType = varVariant;
};

struct TPartRec {
  std::string_view Name;
  bool IsElement = false;
  TQName Ref;
  const TDecl* Element = nullptr; // element=: its declaration, when the schemas hold it
  TMapperRec Out;
};

// What a read resolved, kept when a caller asks for it (TReadSession::Records): for every
// service, port and operation of the documents, the definitions and parts its model record was
// built from, and where that record stands in the model. A consumer that needs more than the
// model holds (the schema view) reads these instead of finding the same definitions again, so it
// sees exactly what the model's records were made of, whatever ports either of them leaves out.
// The nodes and views point into the session's documents and tables: they live as long as the
// session.
struct TResolvedOperation {
  pugi::xml_node Operation, SoapOperation; // the binding operation and its soap:operation
  pugi::xml_node Input, Output;            // the binding operation's input and output
  pugi::xml_node InputBody, OutputBody;    // the soap:body of its input and output
  pugi::xml_node PortTypeOperation, PortTypeInput, PortTypeOutput;
  const TDoc* BindingDoc = nullptr;
  const TDoc* PortTypeDoc = nullptr;
  // The body parts of the input and output messages, in message order, before input and output
  // are paired into mappers.
  std::vector<TPartRec> Ins, Outs;
};

// How a port is bound, by its binding's soap:binding or soap12:binding. SOAP 1.1 ports with a
// soap:address are read into operations, SOAP 1.2 ones when the Soap12Ports option lists them.
enum class TPortBinding : uint8_t { Soap11, Soap12, Other };

struct TResolvedPort {
  pugi::xml_node Node, Address; // the wsdl:port (none for a binding no port names), its address
  const TDoc* Doc = nullptr;
  TPortBinding Binding = TPortBinding::Other;
  const TDef* BindingDef = nullptr; // the wsdl:binding, when the port's is defined and read
  const TDef* PortType = nullptr;   // its portType
  pugi::xml_node SoapBinding;       // the binding's soap:binding or soap12:binding
  std::string_view SoapNS;          // the namespace of SoapBinding and its operations' elements
  int32_t ModelPort = -1;           // its record in the service's model Ports; -1: not there
  std::vector<TResolvedOperation> Operations; // one for each of the model port's Operations
};

struct TResolvedService {
  pugi::xml_node Node;
  const TDoc* Doc = nullptr;
  size_t ModelService = 0;          // its record in the model's Services
  std::vector<TResolvedPort> Ports; // every wsdl:port of the service, in document order
};

struct TResolved {
  std::vector<TResolvedService> Services;
  // SOAP bindings that no port of any service names, in document order, each read as a port
  // would be. Their records are not in the model (their text is in its store).
  std::vector<TResolvedPort> Unbound;
  std::vector<TPortRec> UnboundRecs;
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
  // Reads the WSDL document and what it imports and, when wsml is not empty, the WSML
  // document. Loading.cpp.
  std::shared_ptr<TModel> Read(std::string_view wsdl, std::string_view wsml);

  // When set before Read, what Read resolves is recorded here (emptied first).
  TResolved* Records = nullptr;

private:
  // The schema view (toolkit/WsdlSchema.h) reads the records, documents and tables a Read
  // leaves.
  friend class TSchemaViewBuilder;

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

  // -- documents and imports: Loading.cpp --
  TDoc* LoadDoc(const TLocation& loc);
  // The QName v, the value of n's attribute attr, resolved at n in the document in; a failure
  // names the document named.
  TQName QNameValue(pugi::xml_node n, const char* attr, const char* v, const TDoc* in,
                    const TDoc* named);
  TQName QNameAttr(pugi::xml_node n, const char* attr, const TDoc* d);
  // A location to import from, or nothing when the import is to be skipped.
  std::optional<TLocation> ImportLocation(const TDoc* from, std::string_view ref, bool schema);
  TDoc* LoadImport(const TDoc* from, const TLocation& loc);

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

  void ReadDefinitions(TDoc* root);
  void StartDefinitions(TDoc* d);
  void StartSchema(pugi::xml_node schema, TDoc* d, std::optional<std::string_view> tnsOverride);
  void DefinitionsChild(pugi::xml_node c, const TReading& at);
  void SchemaChild(pugi::xml_node c, const TReading& at);

  // -- types: SchemaTypes.cpp --
  TTypeInfo TypeInfo(const TQName& q, int depth = 0);
  int32_t VarTypeOfDecl(pugi::xml_node t, const TDoc& d, int depth);
  // wsdl:arrayType="xsd:string[]" on the attribute restriction, else the item element's type.
  static std::optional<TQName> ArrayItemType(pugi::xml_node n, const TDoc& d, int depth);
  int32_t ArrayItemVarType(pugi::xml_node restriction, const TDoc& d, int depth);

  // -- messages and parts: MessageParts.cpp --
  // A part of a message held by msgDoc; failures name the document d, as they always have.
  // attrs: its name, element and type attributes, as PartAttributes finds them.
  struct TPartAttributes {
    pugi::xml_attribute Name, Element, Type;
  };
  static TPartAttributes PartAttributes(pugi::xml_node part);
  TPartRec Part(pugi::xml_node part, const TPartAttributes& attrs, const TDoc* msgDoc,
                const TDoc* d, TText messageName);
  // The body parts of one direction of a binding operation: ptMsgRef is in the portType's
  // document d, bindDir and its soap:body in the binding's document bd.
  // They go to out (emptied first), which the caller reuses from one operation to the next.
  // soapNs: the namespace of the binding's soap:header elements.
  void BodyParts(pugi::xml_node ptMsgRef, pugi::xml_node bindDir, pugi::xml_node body,
                 const TDoc* d, const TDoc* bd, std::string_view opName, std::string_view soapNs,
                 std::vector<TPartRec>& out);
  // The part's name and the element or type it names, resolved as Part resolves them, without
  // storing or raising anything: false when that name's prefix is not declared.
  bool PartRef(pugi::xml_node part, const TDoc* msgDoc, TPartRec& p);
  // The mappers of an operation in their order, into order (emptied first): the inputs, then
  // the outputs that are not also inputs. Sets each part's isInput: an output that stands in
  // the inputs with the same name and type or element makes that input an in/out part.
  void PairParts(std::vector<TPartRec>& ins, std::vector<TPartRec>& outs,
                 std::vector<TPartRec*>& order);

  // -- bindings, operations and services: Bindings.cpp --
  // A portType's operations by name, and those with an input sorted by name and the input's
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
    std::vector<TNamedNode> InOrder;                             // in document order
    std::unordered_map<std::string_view, pugi::xml_node> ByName; // the first of each name
    std::vector<TNamedNode> ByInput; // sorted, once a binding names an input
    bool InputsIndexed = false;
  };
  TOpIndex& OperationsOf(const TDef& portType);
  // Overloads are rare: their index is built when a binding first tells one from another.
  void IndexInputs(TOpIndex& ops, const TDoc& d);
  // The portType operation a binding operation named name implements; an overloaded name is
  // told apart by the name of the binding operation's input bIn.
  pugi::xml_node PortTypeOperation(const TDef& portType, std::string_view name, pugi::xml_node bIn);
  // bop is in the binding's document bd, portType in d.
  // resolved: where the operation's records go, or nothing when none are kept.
  // soapNs: the namespace of the binding's soap:binding (SOAP 1.1 or 1.2), which its
  // operation, body and header elements share.
  TOperationRec BuildOperation(pugi::xml_node bop, const TDoc* bd, const TDef& portType,
                               TText bindingStyle, std::string_view encoding,
                               std::string_view soapNs, TResolvedOperation* resolved);
  // How binding is bound: its soap:binding or soap12:binding into soapBinding, and that
  // element's namespace into soapNs.
  static TPortBinding BindingKind(const TDef& binding, pugi::xml_node& soapBinding,
                                  std::string_view& soapNs);
  // The binding's style, transport and operations into p; the portType must be defined.
  void BuildBinding(const TDef& binding, pugi::xml_node soapBinding, std::string_view soapNs,
                    TPortRec& p, TResolvedPort* resolved);
  // A binding whose portType is missing, read for what the binding itself says: its style,
  // transport and operations with their actions and bodies, without parts.
  void BindingOnly(const TDef& binding, pugi::xml_node soapBinding, std::string_view soapNs,
                   TPortRec& p, TResolvedPort& resolved);
  // Whether SOAP 1.2 ports are listed, as the option says and the documents' ports decide.
  bool ListSoap12Ports();
  // Each SOAP binding that no port names, into Records.
  void RecordUnboundBindings();
  // The text of n's wsdl:documentation child, "" when there is none.
  TText Documentation(pugi::xml_node n, const TDoc& d);
  TText DocumentationText(pugi::xml_node doc);
  // resolved: where the service's records go, or nothing when none are kept.
  TServiceRec BuildService(pugi::xml_node s, const TDoc* d, TResolvedService* resolved);

  // -- WSML: Wsml.cpp --
  void ApplyWsml(TModel& model, std::string_view wsml);

  const TOptions& opt_;
  size_t total_ = 0;
  size_t items_ = 0; // ports, operations and parts in the model so far
  std::vector<std::unique_ptr<TDoc>> owned_;
  std::unordered_map<std::string, TDoc*> docs_;
  std::vector<TDoc*> definitionsOrder_;
  std::vector<TReading> reading_;
  std::unordered_set<std::string> schemasRead_;
  TTable<TDef> messages_, portTypes_, bindings_;
  std::vector<TDef> bindingOrder_;                // each binding of bindings_, in document order
  std::unordered_set<const void*> boundBindings_; // the bindings that ports name
  bool listSoap12_ = false;
  // Top-level wsp:Policy elements by their wsu:Id, Id or Name; the first of an id counts.
  std::unordered_map<std::string_view, TDef> policies_;
  TTable<TDecl> elements_, types_;
  std::unordered_map<const void*, TOpIndex> portTypeOps_;
  std::shared_ptr<TModel> model_;
  // Stored text by its value, and the texts stored last, each with its view into the store.
  std::unordered_map<std::string_view, TText> interned_;
  std::array<std::pair<std::string_view, TText>, 256> recent_{};
  // Reused from one operation to the next rather than allocated for each.
  std::vector<TPartRec> ins_, outs_;
  std::vector<TPartRec*> order_;
  std::vector<TCallPart> callParts_;
  TNameIndex listed_, headerParts_;
  TCallIndexScratch callIndexScratch_;
  std::unordered_map<TPartKey, size_t, TPartKeyHash> insByKey_;
};

// The options a reader made by CreateWSDLReader reads with (the defaults for any other reader),
// so that another read on its behalf, such as the schema view's, keeps its limits.
TOptions ReaderOptions(const IWSDLReader& Reader);

// Loads Reader, which CreateWSDLReader made, as its Load(wsdl, wsml) does, with the read's
// records kept, and hands use the session, its records and the model before the session ends.
// Reader keeps the model only when use returns; when anything fails it holds no document, as
// after a failed Load. A reader made otherwise fails with E_INVALIDARG.
void LoadRecorded(IWSDLReader& Reader, std::string_view wsdl, std::string_view wsml,
                  const std::function<void(TReadSession&, const TResolved&, const TModel&)>& use);

// Runs one read, turning what the layers below raise (a fetch that failed, text that does not
// convert, memory running out) into the reader's EOleException; the reader's own errors pass.
template <class Read> void WithReadErrors(Read&& read) {
  try {
    read();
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

} // namespace narvo::wsdlreader
