// The schema view of a WSDL document (toolkit/WsdlSchema.h): how each operation travels, the
// wrapper elements of document/literal wrapped operations, the schema types the parts reach,
// and the same services, ports, operations and parts, in the same order, as the reader's model.
#include "toolkit/WsdlSchema.h"

#include "Corpus.h"
#include "platform/Strings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace narvo {
namespace {

namespace fs = std::filesystem;
using namespace wsdlschema;

// The fixtures folder comes from NARVO_FIXTURES; every fixture path below is built by appending a
// subfolder and file name to it.
const std::string kFixtures = NARVO_FIXTURES;
// Ends in a slash, so a bare file name such as "Structs.wsdl" can be appended directly.
const std::string kCppGen = kFixtures + "/cppgen/";
const std::string kCorpus = test::CorpusFolder();

// Each call makes a fresh reader, so no state carries from one document or test to the next.
// RemoteImports is set to "skip-schemas" before loading, the same as ModelOf does, because the
// comparison tests need the view and the model read with the same option.
TSchemaView Load(const std::string& file) {
  const auto reader = CreateWSDLReader();
  reader->SetProperty("RemoteImports", Variant("skip-schemas"));
  return LoadSchemaView(file, *reader);
}

// Walks services, then ports, then operations, in order, and returns the first operation with the
// name. If several ports share an operation name, the first port's operation wins. The reference
// points into v, so v must outlive it. When nothing matches, the runtime_error escapes the test
// body and gtest reports it as a failure.
const TOperation& Op(const TSchemaView& v, std::string_view name) {
  for (const auto& s : v.Services) {
    for (const auto& p : s.Ports) {
      for (const auto& o : p.Operations) {
        if (o.Name == name) {
          return o;
        }
      }
    }
  }
  throw std::runtime_error("no operation " + std::string(name));
}

// Resolves a reference to a type defined in the view by its index into v.Types. The EXPECT only
// records a failure, naming the local name, and does not stop. If the index is negative, the cast
// makes it a huge value and at() throws std::out_of_range instead of reading outside the vector.
const TSchemaType& Type(const TSchemaView& v, const TTypeRef& r) {
  EXPECT_EQ(r.Kind, TTypeRef::Defined) << r.Local;
  return v.Types.at(static_cast<size_t>(r.Index));
}

// Returns the first member with the name, so a duplicated name yields the earlier one; throws when
// there is none.
const TMember& Member(const TSchemaType& t, std::string_view name) {
  for (const auto& m : t.Members) {
    if (m.Name == name) {
      return m;
    }
  }
  throw std::runtime_error("no member " + std::string(name));
}

// Table-driven: each case names a fixture file, one operation in it, and every transport property
// the view must report for that operation.
TEST(SchemaView, EachOperationTravelsAsItsBindingSays) {
  struct TCase {
    const char* File;
    const char* Operation;
    TStyle Style;
    TUse Use;
    const char* Namespace;
    const char* Action;
    bool Wrapped;
  } cases[] = {
      {"RpcEncoded.wsdl", "Move", TStyle::Rpc, TUse::Encoded, "urn:RpcEncoded",
       "urn:RpcEncoded#Move", false},
      // rpc takes soap:body's namespace, not the document's.
      {"RpcLiteral.wsdl", "Measure", TStyle::Rpc, TUse::Literal, "urn:RpcLiteral:body",
       "urn:RpcLiteral/Measure", false},
      {"DocWrapped.wsdl", "Divide", TStyle::Document, TUse::Literal, "urn:DocWrapped",
       "urn:DocWrapped/Divide", true},
      {"DocWrapped.wsdl", "Ping", TStyle::Document, TUse::Literal, "urn:DocWrapped",
       "urn:DocWrapped/Ping", true},
      // Element parts whose names are not the operation's: bare.
      {"DocBare.wsdl", "Lookup", TStyle::Document, TUse::Literal, "urn:DocBare",
       "urn:DocBare/Lookup", false},
      {"Structs.wsdl", "Save", TStyle::Document, TUse::Literal, "urn:Structs", "urn:Structs/Save",
       true},
  };
  // Every case reloads its file, so cases that share a document, such as the two DocWrapped ones,
  // do not depend on each other.
  for (const auto& c : cases) {
    // The file and operation are added to any failure message, so a failing row can be identified.
    SCOPED_TRACE(std::string(c.File) + " " + c.Operation);
    const TSchemaView v = Load(kCppGen + c.File);
    const TOperation& op = Op(v, c.Operation);
    EXPECT_EQ(op.Style, c.Style);
    EXPECT_EQ(op.Use, c.Use);
    EXPECT_EQ(op.Namespace, c.Namespace);
    EXPECT_EQ(op.SoapAction, c.Action);
    EXPECT_EQ(op.Wrapped, c.Wrapped);
  }
}

// Tag checks the wrapper pair: the input element is named as the operation and the output adds
// "Response". Its children are kept in document order, each with its own flags.
TEST(SchemaView, WrappersHoldTheirChildren) {
  const TSchemaView v = Load(kCppGen + "DocWrapped.wsdl");
  const TOperation& tag = Op(v, "Tag");
  EXPECT_EQ(tag.Input.Name, "Tag");
  EXPECT_EQ(tag.Output.Name, "TagResponse");
  EXPECT_TRUE(tag.Input.ElementQualified);
  ASSERT_EQ(tag.Input.Children.size(), 3u);
  EXPECT_EQ(tag.Input.Children[0].Name, "Text");
  EXPECT_EQ(tag.Input.Children[0].Namespace, "urn:DocWrapped"); // qualified
  EXPECT_TRUE(tag.Input.Children[1].Repeated);
  EXPECT_TRUE(tag.Input.Children[2].Optional);
  EXPECT_EQ(tag.Input.Children[2].Type.Local, "int");
  // Divide's response wrapper carries two children, and Ping's input wrapper has none, so an empty
  // wrapper still counts as wrapped.
  EXPECT_EQ(Op(v, "Divide").Output.Children.size(), 2u);
  EXPECT_TRUE(Op(v, "Ping").Input.Children.empty());

  // The wrapper is found whatever the part's name, and only when its element is named as the
  // operation and holds elements alone.
  const TSchemaView bare = Load(kCppGen + "DocBare.wsdl");
  // Store is not wrapped, so its parts are listed one by one. The first part refers to an element:
  // Local and Namespace are that element's, and its type resolves to Entry.
  const TOperation& store = Op(bare, "Store");
  EXPECT_FALSE(store.Wrapped);
  ASSERT_EQ(store.Parts.size(), 2u);
  EXPECT_EQ(store.Parts[0].Local, "Found");
  EXPECT_EQ(store.Parts[0].Namespace, "urn:DocBare");
  EXPECT_EQ(Type(bare, store.Parts[0].Type).Name, "Entry");
  // Direction and CallIndex are the values the reader's mapper reports as isInput() and
  // callIndex(); ExpectTheReadersOperations checks them one for one.
  EXPECT_EQ(store.Parts[1].Direction, 0);
  EXPECT_EQ(store.Parts[1].CallIndex, -1);
}

// Person is reached through the first child of Save's input wrapper, so this also shows that
// wrapper children carry references to defined types.
TEST(SchemaView, ComplexTypesKeepTheirShape) {
  const TSchemaView v = Load(kCppGen + "Structs.wsdl");
  const TOperation& save = Op(v, "Save");
  const TSchemaType& person = Type(v, save.Input.Children[0].Type);
  EXPECT_EQ(person.Name, "Person");
  EXPECT_EQ(person.Namespace, "urn:Structs");
  // Extends is itself a type reference, resolved through the same index table as member types.
  EXPECT_EQ(Type(v, person.Extends).Name, "Named");
  EXPECT_TRUE(person.HasAttributes);
  EXPECT_FALSE(person.Mixed);

  // Optional and Nillable are independent flags: Age is only optional and Note only nillable.
  EXPECT_TRUE(Member(person, "Age").Optional);
  EXPECT_FALSE(Member(person, "Age").Nillable);
  EXPECT_TRUE(Member(person, "Note").Nillable);
  EXPECT_FALSE(Member(person, "Note").Optional);
  EXPECT_TRUE(Member(person, "Emails").Repeated);
  // A choice makes each branch optional.
  EXPECT_TRUE(Member(person, "Phone").Optional);
  EXPECT_TRUE(Member(person, "Mobile").Optional);
  // ref= takes the global element's name, namespace and type.
  EXPECT_EQ(Member(person, "Nickname").Namespace, "urn:Structs");
  EXPECT_EQ(Member(person, "Nickname").Type.Local, "string");
  // An anonymous type is named after its element and knows the type it lies in.
  const TSchemaType& job = Type(v, Member(person, "Job").Type);
  EXPECT_TRUE(job.Anonymous);
  EXPECT_EQ(job.Name, "Job");
  // Compares addresses, not names. Parent resolving to the very element that holds Person shows it
  // is an index to that entry, not an equal copy.
  EXPECT_EQ(&v.Types.at(static_cast<size_t>(job.Parent)), &person);
  EXPECT_EQ(job.Members.size(), 3u);
  EXPECT_TRUE(Type(v, Member(person, "Remark").Type).Mixed);
  ASSERT_FALSE(person.Members.empty());
  // The last member is an any wildcard and may repeat, so the view keeps wildcards as members in
  // their place at the end.
  EXPECT_TRUE(person.Members.back().Any);
  EXPECT_TRUE(person.Members.back().Repeated);
  // A type that holds itself is one type, found again.
  const TSchemaType& node = Type(v, save.Input.Children[1].Type);
  // Comparing indices proves the self-reference resolves to the existing entry. If it built a new
  // entry each time, the walk would never end.
  EXPECT_EQ(Member(node, "Children").Type.Index, save.Input.Children[1].Type.Index);
  EXPECT_TRUE(save.Output.Children[0].Nillable);
}

// For an encoded array, Kind is EncodedArray and Item is the element type's reference; a built-in
// item has Kind BuiltIn and only a local name.
TEST(SchemaView, EncodedArraysAndSimpleTypes) {
  const TSchemaView arrays = Load(kCppGen + "EncodedArray.wsdl");
  const TSchemaType& words = Type(arrays, Op(arrays, "Join").Parts[0].Type);
  EXPECT_EQ(words.Kind, TSchemaType::EncodedArray);
  EXPECT_EQ(words.Item.Kind, TTypeRef::BuiltIn);
  EXPECT_EQ(words.Item.Local, "string");
  // An array of arrays, whose inner item type is given by an element.
  const TSchemaType& matrix = Type(arrays, Op(arrays, "Load").Parts[1].Type);
  const TSchemaType& row = Type(arrays, matrix.Item);
  EXPECT_EQ(row.Kind, TSchemaType::EncodedArray);
  EXPECT_EQ(row.Item.Local, "double");

  const TSchemaView enums = Load(kCppGen + "Enumeration.wsdl");
  const TOperation& paint = Op(enums, "Paint");
  const TSchemaType& color = Type(enums, paint.Parts[0].Type);
  EXPECT_EQ(color.Kind, TSchemaType::Simple);
  // The values are kept as written and in order: "red" and "Red" differ only by case, "class" is a
  // C++ keyword, and "1st" and "dark-blue" are not identifiers. Turning them into names is left to
  // whoever uses the view.
  EXPECT_EQ(color.Enumeration,
            (std::vector<std::string>{"red", "Red", "dark-blue", "class", "1st"}));
  // A restriction of a restriction: the chain is there to follow.
  const TSchemaType& shade = Type(enums, paint.Parts[1].Type);
  // Shade has no enumeration of its own. Its Base is a defined type whose Base is the built-in
  // short, two steps down.
  EXPECT_TRUE(shade.Enumeration.empty());
  EXPECT_EQ(Type(enums, shade.Base).Base.Local, "short");
}

// What a reader's model says, flattened.
std::vector<std::string> Flatten(IWSDLReader& reader) {
  // One line per service, port, operation and part, in the reader's enumeration order. Two lists
  // compare equal only when they hold the same items in the same order. ViewOf writes the same
  // line format.
  std::vector<std::string> out;
  std::shared_ptr<IEnumWSDLService> services;
  // The reader fills the enumerator through its out-parameter; every level below follows the same
  // pattern.
  reader.GetSoapServices(services);
  ForEach(*services, [&](const std::shared_ptr<IWSDLService>& s) {
    out.push_back("service " + Utf16ToUtf8(s->name()));
    std::shared_ptr<IEnumWSDLPorts> ports;
    s->GetSoapPorts(ports);
    ForEach(*ports, [&](const std::shared_ptr<IWSDLPort>& p) {
      out.push_back("port " + Utf16ToUtf8(p->name()) + " " + Utf16ToUtf8(p->address()));
      std::shared_ptr<IEnumWSDLOperations> ops;
      p->GetSoapOperations(ops);
      ForEach(*ops, [&](const std::shared_ptr<IWSDLOperation>& o) {
        // The reader reports style as text, so ViewOf spells the view's enum as "rpc" or
        // "document" to match.
        out.push_back("op " + Utf16ToUtf8(o->name()) + " " + Utf16ToUtf8(o->soapAction()) + " " +
                      Utf16ToUtf8(o->style()));
        std::shared_ptr<IEnumSoapMappers> parts;
        o->GetOperationParts(parts);
        ForEach(*parts, [&](const std::shared_ptr<ISoapMapper>& m) {
          // isInput() and callIndex() are printed as integers, matching the view's Direction and
          // CallIndex.
          out.push_back("part " + Utf16ToUtf8(m->partName()) + " " + std::to_string(m->isInput()) +
                        " " + std::to_string(m->callIndex()));
        });
      });
    });
  });
  return out;
}

// What the reader's model says of one document, flattened.
std::vector<std::string> ModelOf(const std::string& file) {
  // Uses the same RemoteImports option as Load, so both reads see the same imports. Load takes a
  // UTF-16 path and an empty second argument. Errors propagate as EOleException to the caller.
  const auto reader = CreateWSDLReader();
  reader->SetProperty("RemoteImports", Variant("skip-schemas"));
  reader->Load(Utf8ToUtf16(file), u"");
  return Flatten(*reader);
}

// Mirrors Flatten for the view. Parts use their Name rather than Local, and any style other than
// Rpc is written as "document".
std::vector<std::string> ViewOf(const TSchemaView& v) {
  std::vector<std::string> out;
  for (const auto& s : v.Services) {
    out.push_back("service " + s.Name);
    for (const auto& p : s.Ports) {
      out.push_back("port " + p.Name + " " + p.Address);
      for (const auto& o : p.Operations) {
        out.push_back("op " + o.Name + " " + o.SoapAction + " " +
                      (o.Style == TStyle::Rpc ? "rpc" : "document"));
        for (const auto& part : o.Parts) {
          out.push_back("part " + part.Name + " " + std::to_string(part.Direction) + " " +
                        std::to_string(part.CallIndex));
        }
      }
    }
  }
  return out;
}

// The root documents of the corpus and the fixtures.
std::vector<std::string> Documents() {
  // Corpus documents come first, then every entry of the cppgen folder. directory_iterator's order
  // is unspecified, which is harmless here because each file is checked on its own.
  std::vector<std::string> files = test::CorpusDocuments();
  for (const auto& e : fs::directory_iterator(kCppGen)) {
    files.push_back(e.path().string());
  }
  // Named fixtures from the wsdl folder cover mixed ports, SOAP 1.2, headers, faults, addressing,
  // policies and a binding-only document.
  for (const char* name :
       {"Calc", "MixedPorts", "Soap12Binding", "HeaderFromOtherMessage", "DeclaredFaults",
        "AddressingActions", "UsernameTokenPolicy", "DeviceService"}) {
    files.push_back(kFixtures + "/wsdl/" + name + ".wsdl");
  }
  files.push_back(kFixtures + "/narvogen/Clash.wsdl");
  files.push_back(kFixtures + "/narvogen/Edge.wsdl");
  return files;
}

// A generator that walks both sees the same items at the same places: every document the reader
// loads, from the corpus and the fixtures.
TEST(SchemaView, SameItemsInTheSameOrderAsTheReadersModel) {
  // Counts only the documents both sides loaded. The floor at the end keeps the test from passing
  // when most documents fail, or the list shrinks, and nothing is really compared.
  int compared = 0;
  for (const std::string& file : Documents()) {
    SCOPED_TRACE(file);
    std::vector<std::string> model;
    try {
      // The reader is tried first; its failure decides which branch the view must follow.
      model = ModelOf(file);
    } catch (const EOleException& readerError) {
      // The view fails where the reader fails, with the same error.
      try {
        // ADD_FAILURE records a failure without stopping, so the remaining documents are still
        // checked.
        Load(file);
        ADD_FAILURE() << "the view loaded what the reader refused: " << readerError.what();
      } catch (const EOleException& viewError) {
        // Both the error code and the message text must match, not merely the fact of failing.
        EXPECT_EQ(viewError.ErrorCode, readerError.ErrorCode);
        EXPECT_STREQ(viewError.what(), readerError.what());
      }
      // Skips the comparison because there is no model to compare against.
      continue;
    }
    // Whole-list equality: any extra, missing or reordered item shows in gtest's diff of the two
    // vectors.
    EXPECT_EQ(ViewOf(Load(file)), model);
    ++compared;
  }
  EXPECT_GE(compared, 45);
}

// Every operation of the view is the reader's operation of the same port, with the same parts,
// checked against the model the very same read left in the reader: ports are matched by name,
// so the check holds whichever ports the view leaves out.
void ExpectTheReadersOperations(const TSchemaView& view, IWSDLReader& reader) {
  // Services and operations are matched by position; ports are matched by name in order, because
  // the view may leave some out.
  std::shared_ptr<IEnumWSDLService> services;
  reader.GetSoapServices(services);
  // An ASSERT below ends only the item it is in: the counts checked after each walk still
  // report the lists that do not match.
  size_t serviceCount = 0;
  // ForEach's result, the number of items it visited, is compared with the view's sizes after each
  // walk. This catches a view list that is longer than the reader's.
  const size_t servicesListed = ForEach(*services, [&](const std::shared_ptr<IWSDLService>& s) {
    const size_t serviceIndex = serviceCount++;
    // Without this check, a reader listing more services than the view would index past the end of
    // view.Services.
    ASSERT_LT(serviceIndex, view.Services.size());
    const TService& viewService = view.Services[serviceIndex];
    EXPECT_EQ(viewService.Name, Utf16ToUtf8(s->name()));
    std::shared_ptr<IEnumWSDLPorts> ports;
    s->GetSoapPorts(ports);
    size_t next = 0; // the view's ports come in the model's order
    ForEach(*ports, [&](const std::shared_ptr<IWSDLPort>& p) {
      const std::string name = Utf16ToUtf8(p->name());
      // The view's ports must be a subsequence of the reader's, in the same order. For example, if
      // the reader lists A, B, C and the view lists A, C, then A matches (next becomes 1), B is
      // skipped because view port 1 is C, and C matches (next becomes 2).
      if (next == viewService.Ports.size() || viewService.Ports[next].Name != name) {
        return; // a port the view leaves out
      }
      const TPort& viewPort = viewService.Ports[next++];
      SCOPED_TRACE("port " + name);
      EXPECT_EQ(viewPort.Address, Utf16ToUtf8(p->address()));
      std::shared_ptr<IEnumWSDLOperations> ops;
      p->GetSoapOperations(ops);
      size_t opCount = 0;
      // Within a matched port, operations pair up by index, and their counts must agree.
      const size_t operations = ForEach(*ops, [&](const std::shared_ptr<IWSDLOperation>& o) {
        const size_t opIndex = opCount++;
        ASSERT_LT(opIndex, viewPort.Operations.size());
        const TOperation& op = viewPort.Operations[opIndex];
        EXPECT_EQ(op.Name, Utf16ToUtf8(o->name()));
        EXPECT_EQ(op.SoapAction, Utf16ToUtf8(o->soapAction()));
        // Compares two booleans, so any reader style other than "rpc" must pair with a non-Rpc
        // view style.
        EXPECT_EQ(op.Style == TStyle::Rpc, o->style() == u"rpc") << op.Name;
        std::shared_ptr<IEnumSoapMappers> parts;
        o->GetOperationParts(parts);
        size_t partCount = 0;
        const size_t partsListed = ForEach(*parts, [&](const std::shared_ptr<ISoapMapper>& m) {
          const size_t partIndex = partCount++;
          ASSERT_LT(partIndex, op.Parts.size()) << op.Name;
          const TPart& part = op.Parts[partIndex];
          EXPECT_EQ(part.Name, Utf16ToUtf8(m->partName())) << op.Name;
          // For element parts the reader reports the element's local name; for type parts it
          // reports the part name itself.
          EXPECT_EQ(part.IsElement ? part.Local : part.Name, Utf16ToUtf8(m->elementName()));
          EXPECT_EQ(part.Namespace, Utf16ToUtf8(m->xmlNameSpace())) << op.Name;
          EXPECT_EQ(part.Direction, m->isInput()) << op.Name << " " << part.Name;
          EXPECT_EQ(part.CallIndex, m->callIndex()) << op.Name << " " << part.Name;
        });
        // Catches a view that lists more parts than the reader.
        EXPECT_EQ(partsListed, op.Parts.size()) << op.Name;
      });
      EXPECT_EQ(operations, viewPort.Operations.size());
    });
    // If next stops short, some view port never matched a reader port, either because it is absent
    // or because it is out of order.
    EXPECT_EQ(next, viewService.Ports.size()) << "a port of the view the reader does not list";
  });
  // Catches a view that lists more services than the reader.
  EXPECT_EQ(servicesListed, view.Services.size());
}

// LoadWithSchemaView fills the reader and builds the view from one read. This checks the view
// against exactly what that read left in the reader.
TEST(SchemaView, EachOperationIsTheReadersOperationFromTheSameRead) {
  int compared = 0;
  for (const std::string& file : Documents()) {
    SCOPED_TRACE(file);
    const auto reader = CreateWSDLReader();
    reader->SetProperty("RemoteImports", Variant("skip-schemas"));
    TSchemaView view;
    try {
      // Assigning into a default-made view lets the failure path continue with the next file.
      view = LoadWithSchemaView(file, *reader);
    } catch (const EOleException& e) {
      // It fails as Load does, and leaves the reader as a failed Load does.
      const auto plain = CreateWSDLReader();
      // A separate reader, loaded the ordinary way, is the reference for the error text.
      plain->SetProperty("RemoteImports", Variant("skip-schemas"));
      try {
        plain->Load(Utf8ToUtf16(file), u"");
        ADD_FAILURE() << "Load took what the view refused: " << e.what();
      } catch (const EOleException& loadError) {
        EXPECT_STREQ(e.what(), loadError.what());
      }
      std::shared_ptr<IEnumWSDLService> services;
      reader->GetSoapServices(services);
      std::shared_ptr<IWSDLService> s;
      int32_t n = 0;
      // Asks for one service; n is the count actually returned, so 0 means the failed read left no
      // services behind.
      services->Next(1, s, n);
      EXPECT_EQ(n, 0);
      continue;
    }
    // The view must match the reader's operations first.
    ExpectTheReadersOperations(view, *reader);
    // The reader holds what a plain Load gives.
    EXPECT_EQ(Flatten(*reader), ModelOf(file));
    ++compared;
  }
  // Same guard as the other corpus test, against passing with too few documents compared.
  EXPECT_GE(compared, 46);
}

// Ports of other bindings between SOAP 1.1 ports (HTTP GET, SOAP 1.2, a SOAP address on a
// binding that is not SOAP) shift nothing: each SOAP port keeps its own operations.
TEST(SchemaView, PortsOfOtherBindingsInBetweenShiftNothing) {
  const auto reader = CreateWSDLReader();
  // No RemoteImports option is set here, so the reader's default applies.
  const TSchemaView v = LoadWithSchemaView(kFixtures + "/wsdl/MixedPorts.wsdl", *reader);
  // The general alignment check runs first; the assertions below then pin the exact shape.
  ExpectTheReadersOperations(v, *reader);
  // Two services, and the first keeps exactly its two SOAP 1.1 ports even though other kinds of
  // ports lie between them.
  ASSERT_EQ(v.Services.size(), 2u);
  ASSERT_EQ(v.Services[0].Ports.size(), 2u);
  const TPort& calc = v.Services[0].Ports[0];
  const TPort& echo = v.Services[0].Ports[1];
  EXPECT_EQ(calc.Name, "CalcPort");
  EXPECT_EQ(calc.Address, "http://127.0.0.1/calc");
  ASSERT_EQ(calc.Operations.size(), 2u);
  // Negate is second, so the operation index is not shifted by the operations of ports in between.
  EXPECT_EQ(calc.Operations[1].Name, "Negate");
  EXPECT_EQ(calc.Operations[1].Style, TStyle::Rpc);
  EXPECT_EQ(calc.Operations[1].Use, TUse::Encoded);
  EXPECT_EQ(calc.Operations[1].Namespace, "urn:Mixed:calc");
  ASSERT_EQ(calc.Operations[1].Parts.size(), 1u);
  EXPECT_EQ(calc.Operations[1].Parts[0].Direction, 1); // x in and out
  EXPECT_EQ(echo.Name, "EchoPort");
  ASSERT_EQ(echo.Operations.size(), 1u);
  const TOperation& e = echo.Operations[0];
  EXPECT_EQ(e.SoapAction, "urn:Mixed/Echo");
  EXPECT_EQ(e.Style, TStyle::Document);
  EXPECT_EQ(e.Use, TUse::Literal);
  EXPECT_TRUE(e.Wrapped);
  ASSERT_EQ(e.Input.Children.size(), 1u);
  EXPECT_EQ(e.Input.Children[0].Name, "text");
  ASSERT_EQ(v.Services[1].Ports.size(), 1u);
  EXPECT_EQ(v.Services[1].Ports[0].Name, "SecondCalc");
  EXPECT_EQ(v.Services[1].Ports[0].Operations.size(), 2u);
}

// The view and the reader come from one read only with a reader of our own; a failed read
// leaves the reader empty even after an earlier success.
TEST(SchemaView, LoadWithSchemaViewFailsAsLoadDoes) {
  const auto reader = CreateWSDLReader();
  // A successful read first, so the check below shows that a failure clears earlier results rather
  // than leaving them.
  LoadWithSchemaView(kFixtures + "/wsdl/Calc.wsdl", *reader);
  EXPECT_THROW(LoadWithSchemaView(kFixtures + "/wsdl/NoSuchDocument.wsdl", *reader), EOleException);
  std::shared_ptr<IEnumWSDLService> services;
  reader->GetSoapServices(services);
  std::shared_ptr<IWSDLService> s;
  int32_t n = 0;
  // n of 0 means the failed load left no services from the earlier Calc read.
  services->Next(1, s, n);
  EXPECT_EQ(n, 0);

  // Implements the reader interface with no-ops, so it is a valid IWSDLReader of another kind. The
  // call must reject it with E_INVALIDARG rather than use it.
  class TOtherReader : public IWSDLReader {
  public:
    void Load(std::u16string_view, std::u16string_view) override {}
    void GetSoapServices(std::shared_ptr<IEnumWSDLService>&) override {}
    Variant GetProperty(std::string_view) const override { return {}; }
    void SetProperty(std::string_view, const Variant&) override {}
  } other;
  try {
    LoadWithSchemaView(kFixtures + "/wsdl/Calc.wsdl", other);
    // Reached only if no exception was thrown.
    ADD_FAILURE() << "a reader of another kind was loaded";
  } catch (const EOleException& e) {
    EXPECT_EQ(e.ErrorCode, hresult::E_INVALIDARG);
  }
}

// -- SOAP 1.2, headers, faults, addressing and policies --

TSchemaView LoadWith(const std::string& file, const char* soap12Ports) {
  // Like Load, but sets Soap12Ports too. The tests pass "none", "all" or "if-no-soap11".
  const auto reader = CreateWSDLReader();
  reader->SetProperty("RemoteImports", Variant("skip-schemas"));
  reader->SetProperty("Soap12Ports", Variant(soap12Ports));
  return LoadSchemaView(file, *reader);
}

const std::string kWsdl = kFixtures + "/wsdl/";

// Searches service ports first and then unbound bindings, so a name used by both returns the
// service port.
const TPort& PortNamed(const TSchemaView& v, std::string_view name) {
  for (const auto& s : v.Services) {
    for (const auto& p : s.Ports) {
      if (p.Name == name) {
        return p;
      }
    }
  }
  for (const auto& p : v.UnboundBindings) {
    if (p.Name == name) {
      return p;
    }
  }
  throw std::runtime_error("no port " + std::string(name));
}

// "name soap11|soap12 binding {binding namespace} [addressing] [token] ops", service ports
// first, then "unbound ..." for the bindings no port names.
std::vector<std::string> PortsOfView(const TSchemaView& v) {
  std::vector<std::string> out;
  // Builds one line per port. The addressing and token flags are added only when set, and the
  // operation count comes last. For example: "WsawPort soap11 EchoWsawSoap {urn:Addressing}
  // addressing 1".
  const auto line = [](const TPort& p) {
    std::string l = p.Name + (p.Soap == TSoapVersion::Soap12 ? " soap12 " : " soap11 ") +
                    p.Binding + " {" + p.BindingNamespace + "}";
    l += p.UsingAddressing ? " addressing" : "";
    l += p.UsernameToken ? " token" : "";
    return l + " " + std::to_string(p.Operations.size());
  };
  for (const auto& s : v.Services) {
    for (const auto& p : s.Ports) {
      out.push_back(line(p));
    }
  }
  for (const auto& p : v.UnboundBindings) {
    // Every unbound binding must have an empty address, since no port gives it one.
    EXPECT_EQ(p.Address, "") << p.Name;
    out.push_back("unbound " + line(p));
  }
  return out;
}

// Every case loads with "all", so SOAP 1.2 ports are listed beside SOAP 1.1 ones.
TEST(SchemaViewPorts, WhatTheViewReportsOfEachPort) {
  struct TCase {
    std::string File;
    std::vector<std::string> Ports;
  } cases[] = {
      {kWsdl + "Soap12Binding.wsdl",
       {"CalcSoap soap11 CalcSoap {urn:Soap12Binding} 1",
        "CalcSoap12 soap12 CalcSoap12 {urn:Soap12Binding} 1",
        "CalcSoap12OnSoapAddress soap12 CalcSoap12Odd {urn:Soap12Binding} 1"}},
      {kWsdl + "AddressingActions.wsdl",
       {"WsawPort soap11 EchoWsawSoap {urn:Addressing} addressing 1",
        "WsamPort soap12 EchoWsamSoap12 {urn:Addressing} addressing 1",
        "Wsa2004Port soap11 EchoWsa2004Soap {urn:Addressing} 1",
        // The same binding, with wsaw:UsingAddressing on the port alone.
        "PortLevelPort soap11 EchoWsa2004Soap {urn:Addressing} addressing 1"}},
      {kWsdl + "UsernameTokenPolicy.wsdl",
       {"ByReferencePort soap11 ByReference {urn:Tokens} token 1",
        "InlinePort soap11 Plain {urn:Tokens} token 1", "PlainPort soap11 Plain {urn:Tokens} 1",
        "OnInputPort soap11 OnInput {urn:Tokens} token 1",
        "InCirclePort soap11 InCircle {urn:Tokens} token 1",
        // #NoSuchPolicy is passed over; the policy found by its Name still counts.
        "DanglingPort soap11 Dangling {urn:Tokens} addressing 1"}},
      {kWsdl + "HeaderFromOtherMessage.wsdl",
       {"FinderSoap soap11 FinderSoap {urn:Headers} 1",
        "unbound FinderSoap12 soap12 FinderSoap12 {urn:Headers} 1"}},
      {kWsdl + "DeviceService.wsdl",
       {"unbound DeviceBinding soap12 DeviceBinding {urn:narvo:test:device} 4"}},
      // Bindings without a portType: their operations still show, without parts.
      {kCorpus + "tricky-no-service-two-bindings.wsdl",
       {"unbound BlogSoap soap11 BlogSoap {} 2", "unbound BlogSoap12 soap12 BlogSoap12 {} 2"}},
      {kCorpus + "ms-terraservice.wsdl",
       {"TerraServiceSoap soap11 TerraServiceSoap {http://msrmaps.com/} 16",
        "TerraServiceSoap12 soap12 TerraServiceSoap12 "
        "{http://msrmaps.com/} 16"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    // Comparing whole lists also fixes the order: service ports come first, then unbound bindings.
    EXPECT_EQ(PortsOfView(LoadWith(c.File, "all")), c.Ports);
  }
}

// The view lists exactly the reader's ports, in the reader's order, with every option; the
// unbound bindings stay the same whatever the option.
TEST(SchemaViewPorts, ViewAndModelStayAlignedWithEveryOption) {
  for (const std::string& file : Documents()) {
    SCOPED_TRACE(file);
    std::vector<std::string> unbound;
    // "none" is first in the list, so its unbound names become the reference the later options
    // must match.
    for (const char* option : {"none", "all", "if-no-soap11"}) {
      SCOPED_TRACE(option);
      const auto reader = CreateWSDLReader();
      reader->SetProperty("RemoteImports", Variant("skip-schemas"));
      reader->SetProperty("Soap12Ports", Variant(option));
      TSchemaView view;
      try {
        view = LoadWithSchemaView(file, *reader);
      } catch (const EOleException&) {
        // Load failures are left to the corpus tests.
        continue; // the corpus tests say why, and that the view fails as Load does
      }
      std::vector<std::string> modelPorts, viewPorts;
      for (const std::string& line : Flatten(*reader)) {
        // rfind with position 0 tests for a prefix. Only service and port lines are kept here,
        // since ExpectTheReadersOperations checks operations and parts.
        if (line.rfind("port ", 0) == 0 || line.rfind("service ", 0) == 0) {
          modelPorts.push_back(line);
        }
      }
      for (const std::string& line : ViewOf(view)) {
        if (line.rfind("port ", 0) == 0 || line.rfind("service ", 0) == 0) {
          viewPorts.push_back(line);
        }
      }
      // Exact equality, stricter than the subsequence matching inside ExpectTheReadersOperations:
      // with any option the view lists every reader port.
      EXPECT_EQ(viewPorts, modelPorts);
      ExpectTheReadersOperations(view, *reader);
      std::vector<std::string> names;
      for (const TPort& p : view.UnboundBindings) {
        names.push_back(p.Name);
      }
      if (std::string(option) == "none") {
        unbound = names;
      } else {
        EXPECT_EQ(names, unbound);
      }
    }
  }
}

TEST(SchemaViewPorts, Soap12OperationsTravelAsTheirBindingSays) {
  // All three ports carry the same wrapped Add operation; they differ only in their SOAP action
  // and address.
  const TSchemaView v = LoadWith(kWsdl + "Soap12Binding.wsdl", "all");
  for (const char* name : {"CalcSoap", "CalcSoap12", "CalcSoap12OnSoapAddress"}) {
    SCOPED_TRACE(name);
    // at(0) throws if a port has no operations, instead of reading outside the list.
    const TOperation& add = PortNamed(v, name).Operations.at(0);
    EXPECT_EQ(add.Style, TStyle::Document);
    EXPECT_EQ(add.Use, TUse::Literal);
    EXPECT_TRUE(add.Wrapped);
    ASSERT_EQ(add.Input.Children.size(), 2u);
    EXPECT_EQ(add.Output.Children.at(0).Name, "AddResult");
  }
  EXPECT_EQ(PortNamed(v, "CalcSoap12").Operations[0].SoapAction, "urn:Soap12Binding/Add12");
  EXPECT_EQ(PortNamed(v, "CalcSoap12OnSoapAddress").Operations[0].SoapAction,
            "urn:Soap12Binding/AddOdd");
  EXPECT_EQ(PortNamed(v, "CalcSoap12").Address, "http://127.0.0.1/calc12");
}

// The device-like service: no service element, so its one SOAP 1.2 binding is all there is.
TEST(SchemaViewPorts, BindingOnlyDeviceDocument) {
  // Even with "none", the SOAP 1.2 binding shows as unbound, which is consistent with unbound
  // bindings not depending on the option.
  const TSchemaView v = LoadWith(kWsdl + "DeviceService.wsdl", "none");
  EXPECT_TRUE(v.Services.empty());
  ASSERT_EQ(v.UnboundBindings.size(), 1u);
  const TPort& device = v.UnboundBindings[0];
  EXPECT_EQ(device.Soap, TSoapVersion::Soap12);
  std::vector<std::string> ops;
  for (const TOperation& op : device.Operations) {
    EXPECT_TRUE(op.Wrapped) << op.Name;
    // Each action is the namespace, then a slash and the operation name, so one check covers all
    // four operations.
    EXPECT_EQ(op.SoapAction, "urn:narvo:test:device/" + op.Name);
    EXPECT_EQ(op.Namespace, "urn:narvo:test:device");
    ops.push_back(op.Name);
  }
  EXPECT_EQ(ops, (std::vector<std::string>{"GetDeviceInformation", "GetSystemDateAndTime",
                                           "SetHostname", "GetUsers"}));
  const TOperation& info = device.Operations[0];
  // GetDeviceInformation takes an empty wrapper, and its response children come back in schema
  // order.
  EXPECT_TRUE(info.Input.Children.empty());
  std::vector<std::string> outputs;
  for (const TMember& m : info.Output.Children) {
    EXPECT_EQ(m.Type.Local, "string");
    outputs.push_back(m.Name);
  }
  EXPECT_EQ(outputs, (std::vector<std::string>{"Manufacturer", "Model", "FirmwareVersion",
                                               "SerialNumber", "HardwareId"}));
  // The fourth operation, GetUsers, returns a User element that is both repeated and optional.
  const TMember& user = device.Operations[3].Output.Children.at(0);
  EXPECT_EQ(user.Name, "User");
  EXPECT_TRUE(user.Repeated);
  EXPECT_TRUE(user.Optional);
  const TSchemaType& userType = Type(v, user.Type);
  EXPECT_EQ(userType.Name, "User");
  EXPECT_EQ(Member(userType, "UserLevel").Type.Local, "string");
  EXPECT_EQ(device.Operations[2].Input.Children.at(0).Name, "Name");
}

TEST(SchemaViewPorts, BindingsWithoutPortTypeKeepTheirOperations) {
  // Both bindings lack a portType, so they appear only as unbound, with no service.
  const TSchemaView v = LoadWith(kCorpus + "tricky-no-service-two-bindings.wsdl", "none");
  ASSERT_EQ(v.UnboundBindings.size(), 2u);
  const auto names = [](const TPort& p) {
    std::vector<std::string> n;
    for (const TOperation& o : p.Operations) {
      // Without a portType there are no messages, so every operation has an empty part list.
      EXPECT_TRUE(o.Parts.empty());
      n.push_back(o.Name);
    }
    return n;
  };
  EXPECT_EQ(names(v.UnboundBindings[0]), (std::vector<std::string>{"Post", "Post11only"}));
  EXPECT_EQ(names(v.UnboundBindings[1]), (std::vector<std::string>{"Post", "Post12only"}));
}

// Header parts resolve as body parts do, from whichever message they name, and their types
// are among the view's types; a header part of the body's message leaves the body.
TEST(SchemaViewHeaders, HeaderPartsFromTheirOwnMessages) {
  // "none" still shows the SOAP 1.2 binding below, as an unbound binding.
  const TSchemaView v = LoadWith(kWsdl + "HeaderFromOtherMessage.wsdl", "none");
  const TOperation& find = PortNamed(v, "FinderSoap").Operations.at(0);
  // Only the body's two wrappers remain as parts; the header parts are listed separately.
  ASSERT_EQ(find.Parts.size(), 2u);
  EXPECT_EQ(find.Parts[0].Local, "Find");
  EXPECT_EQ(find.Parts[1].Local, "FindResponse");
  EXPECT_TRUE(find.Wrapped);

  // Input headers come in binding order: one from its own message and one, trace, taken from the
  // body's message.
  ASSERT_EQ(find.InputHeaders.size(), 2u);
  const THeaderPart& auth = find.InputHeaders[0];
  EXPECT_EQ(auth.Message, "AuthHeader");
  EXPECT_EQ(auth.Part.Name, "auth");
  EXPECT_TRUE(auth.Part.IsElement);
  EXPECT_EQ(auth.Part.Namespace, "urn:Headers:types");
  EXPECT_EQ(auth.Part.Local, "Credentials");
  // A header part gets its own Direction, here -1 where the output header below has 0.
  EXPECT_EQ(auth.Part.Direction, -1);
  EXPECT_EQ(auth.Use, TUse::Literal);
  const TSchemaType& credentials = Type(v, auth.Part.Type);
  EXPECT_EQ(credentials.Name, "Credentials");
  EXPECT_EQ(credentials.Namespace, "urn:Headers:types");
  EXPECT_EQ(Member(credentials, "Password").Type.Local, "string");

  const THeaderPart& trace = find.InputHeaders[1];
  EXPECT_EQ(trace.Message, "FindIn");
  EXPECT_EQ(trace.Part.Type.Kind, TTypeRef::BuiltIn);
  EXPECT_EQ(trace.Part.Type.Local, "string");

  ASSERT_EQ(find.OutputHeaders.size(), 1u);
  const THeaderPart& session = find.OutputHeaders[0];
  EXPECT_EQ(session.Message, "SessionHeader");
  EXPECT_FALSE(session.Part.IsElement);
  EXPECT_EQ(session.Part.Direction, 0);
  // The output header is encoded and uses the namespace of its own soap:header, not the body's.
  EXPECT_EQ(session.Use, TUse::Encoded);
  EXPECT_EQ(session.Namespace, "urn:Headers:session");
  EXPECT_EQ(Member(Type(v, session.Part.Type), "Expires").Type.Local, "dateTime");

  // soap12:header in a SOAP 1.2 binding no port names.
  const TOperation& find12 = PortNamed(v, "FinderSoap12").Operations.at(0);
  // The SOAP 1.2 header is resolved the same way.
  ASSERT_EQ(find12.InputHeaders.size(), 1u);
  EXPECT_EQ(find12.InputHeaders[0].Part.Local, "Credentials");
  EXPECT_TRUE(find12.OutputHeaders.empty());
  ASSERT_EQ(find12.Parts.size(), 2u); // parts="parameters" leaves trace out
  EXPECT_EQ(find12.Parts[0].Local, "Find");
}

TEST(SchemaViewHeaders, EveryOperationOfARealServiceHasItsHeader) {
  // A corpus service whose every operation carries the same credentials header.
  const TSchemaView v = LoadWith(kCorpus + "gsoap-mms-mizgis.wsdl", "none");
  ASSERT_EQ(v.Services.size(), 1u);
  ASSERT_EQ(v.Services[0].Ports.size(), 1u);
  const TPort& port = v.Services[0].Ports[0];
  EXPECT_EQ(port.Operations.size(), 16u);
  for (const TOperation& op : port.Operations) {
    ASSERT_EQ(op.InputHeaders.size(), 1u) << op.Name;
    const THeaderPart& h = op.InputHeaders[0];
    EXPECT_EQ(h.Message, "mms_MizGISHeader");
    EXPECT_EQ(h.Part.Name, "AccessCredentials");
    const TSchemaType& t = Type(v, h.Part.Type);
    EXPECT_EQ(t.Name, "AccessCredentialsType");
    EXPECT_FALSE(t.Members.empty());
    // The header part must never also show up among the body parts.
    for (const TPart& p : op.Parts) {
      EXPECT_NE(p.Name, "AccessCredentials") << op.Name << ": a header part is not a body part";
    }
  }
}

TEST(SchemaViewFaults, DeclaredFaultsInPortTypeOrderWithTheirDetails) {
  // Faults follow portType order, and each Detail is a part resolved like a body part.
  const TSchemaView v = LoadWith(kWsdl + "DeclaredFaults.wsdl", "none");
  const TOperation& divide = Op(v, "Divide");
  ASSERT_EQ(divide.Faults.size(), 2u);
  const TFault& zero = divide.Faults[0];
  EXPECT_EQ(zero.Name, "DivideByZero");
  EXPECT_EQ(zero.Message, "DivideByZeroMessage");
  EXPECT_EQ(zero.Use, TUse::Literal);
  EXPECT_EQ(zero.Detail.Local, "DivideByZeroFault");
  EXPECT_EQ(zero.Detail.Namespace, "urn:Faults");
  const TSchemaType& zeroType = Type(v, zero.Detail.Type);
  EXPECT_EQ(zeroType.Name, "DivideByZero");
  EXPECT_EQ(Member(zeroType, "Dividend").Type.Local, "double");
  const TFault& overflow = divide.Faults[1];
  EXPECT_EQ(overflow.Name, "Overflow");
  const TSchemaType& overflowType = Type(v, overflow.Detail.Type);
  // An anonymous detail type is still reachable through its reference and has its own members.
  EXPECT_TRUE(overflowType.Anonymous);
  EXPECT_EQ(Member(overflowType, "Message").Type.Local, "string");
  // An operation without declared faults gets an empty list, not a missing one.
  EXPECT_TRUE(Op(v, "Ping").Faults.empty());
}

TEST(SchemaViewFaults, EncodedFaultsOfTheInteropSuite) {
  const TSchemaView v = LoadWith(kCorpus + "interop-r4-complex-rpcenc-faults.wsdl", "none");
  const TOperation& multiple = Op(v, "echoMultipleFaults2");
  std::vector<std::string> details;
  // Encoded faults use type parts, so Detail is not an element, and its Local names the type the
  // reference resolves to.
  for (const TFault& f : multiple.Faults) {
    EXPECT_EQ(f.Use, TUse::Encoded) << f.Name;
    EXPECT_FALSE(f.Detail.IsElement);
    details.push_back(f.Name + " " + f.Detail.Local + " " + Type(v, f.Detail.Type).Name);
  }
  EXPECT_EQ(details, (std::vector<std::string>{"ComplexFault1 BaseStruct BaseStruct",
                                               "ComplexFault2 ExtendedStruct ExtendedStruct",
                                               "ComplexFault3 MoreExtendedStruct "
                                               "MoreExtendedStruct"}));
}

TEST(SchemaViewAddressing, ActionsOfEachVocabulary) {
  // "all" is needed because WsamPort is a SOAP 1.2 port.
  const TSchemaView v = LoadWith(kWsdl + "AddressingActions.wsdl", "all");
  struct TCase {
    const char* Port;
    const char* In;
    const char* Out;
  } cases[] = {
      {"WsawPort", "urn:Addressing/wsaw/EchoIn", "urn:Addressing/wsaw/EchoOut"},
      {"WsamPort", "urn:Addressing/wsam/EchoIn", "urn:Addressing/wsam/EchoOut"},
      {"Wsa2004Port", "urn:Addressing/wsa/EchoIn", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Port);
    const TOperation& echo = PortNamed(v, c.Port).Operations.at(0);
    EXPECT_EQ(echo.InputAction, c.In);
    EXPECT_EQ(echo.OutputAction, c.Out);
  }
  const TOperation& wsam = PortNamed(v, "WsamPort").Operations.at(0);
  ASSERT_EQ(wsam.Faults.size(), 1u);
  // Faults carry their own action, and their detail here is a built-in string.
  EXPECT_EQ(wsam.Faults[0].Action, "urn:Addressing/wsam/EchoFault");
  EXPECT_EQ(wsam.Faults[0].Detail.Type.Local, "string");
}

} // namespace
} // namespace narvo
