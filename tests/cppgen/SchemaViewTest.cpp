// The schema view of a WSDL document (toolkit/WsdlSchema.h): how each operation travels, the
// wrapper elements of document/literal wrapped operations, the schema types the parts reach,
// and the same services, ports, operations and parts, in the same order, as the reader's model.
#include "toolkit/WsdlSchema.h"

#include "platform/Strings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace narvo {
namespace {

namespace fs = std::filesystem;
using namespace wsdlschema;

const std::string kFixtures = NARVO_FIXTURES;
const std::string kCppGen = kFixtures + "/cppgen/";
const std::string kCorpus = kFixtures + "/wsdl/corpus/wsdl/";

TSchemaView Load(const std::string& file) {
  const auto reader = CreateWSDLReader();
  reader->SetProperty("RemoteImports", Variant("skip-schemas"));
  return LoadSchemaView(file, *reader);
}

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

const TSchemaType& Type(const TSchemaView& v, const TTypeRef& r) {
  EXPECT_EQ(r.Kind, TTypeRef::Defined) << r.Local;
  return v.Types.at(static_cast<size_t>(r.Index));
}

const TMember& Member(const TSchemaType& t, std::string_view name) {
  for (const auto& m : t.Members) {
    if (m.Name == name) {
      return m;
    }
  }
  throw std::runtime_error("no member " + std::string(name));
}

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
  for (const auto& c : cases) {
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
  EXPECT_EQ(Op(v, "Divide").Output.Children.size(), 2u);
  EXPECT_TRUE(Op(v, "Ping").Input.Children.empty());

  // The wrapper is found whatever the part's name, and only when its element is named as the
  // operation and holds elements alone.
  const TSchemaView bare = Load(kCppGen + "DocBare.wsdl");
  const TOperation& store = Op(bare, "Store");
  EXPECT_FALSE(store.Wrapped);
  ASSERT_EQ(store.Parts.size(), 2u);
  EXPECT_EQ(store.Parts[0].Local, "Found");
  EXPECT_EQ(store.Parts[0].Namespace, "urn:DocBare");
  EXPECT_EQ(Type(bare, store.Parts[0].Type).Name, "Entry");
  EXPECT_EQ(store.Parts[1].Direction, 0);
  EXPECT_EQ(store.Parts[1].CallIndex, -1);
}

TEST(SchemaView, ComplexTypesKeepTheirShape) {
  const TSchemaView v = Load(kCppGen + "Structs.wsdl");
  const TOperation& save = Op(v, "Save");
  const TSchemaType& person = Type(v, save.Input.Children[0].Type);
  EXPECT_EQ(person.Name, "Person");
  EXPECT_EQ(person.Namespace, "urn:Structs");
  EXPECT_EQ(Type(v, person.Extends).Name, "Named");
  EXPECT_TRUE(person.HasAttributes);
  EXPECT_FALSE(person.Mixed);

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
  EXPECT_EQ(&v.Types.at(static_cast<size_t>(job.Parent)), &person);
  EXPECT_EQ(job.Members.size(), 3u);
  EXPECT_TRUE(Type(v, Member(person, "Remark").Type).Mixed);
  ASSERT_FALSE(person.Members.empty());
  EXPECT_TRUE(person.Members.back().Any);
  EXPECT_TRUE(person.Members.back().Repeated);
  // A type that holds itself is one type, found again.
  const TSchemaType& node = Type(v, save.Input.Children[1].Type);
  EXPECT_EQ(Member(node, "Children").Type.Index, save.Input.Children[1].Type.Index);
  EXPECT_TRUE(save.Output.Children[0].Nillable);
}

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
  EXPECT_EQ(color.Enumeration,
            (std::vector<std::string>{"red", "Red", "dark-blue", "class", "1st"}));
  // A restriction of a restriction: the chain is there to follow.
  const TSchemaType& shade = Type(enums, paint.Parts[1].Type);
  EXPECT_TRUE(shade.Enumeration.empty());
  EXPECT_EQ(Type(enums, shade.Base).Base.Local, "short");
}

// What the reader's model says of one document, flattened.
std::vector<std::string> ModelOf(const std::string& file) {
  std::vector<std::string> out;
  const auto reader = CreateWSDLReader();
  reader->SetProperty("RemoteImports", Variant("skip-schemas"));
  reader->Load(Utf8ToUtf16(file), u"");
  std::shared_ptr<IEnumWSDLService> services;
  reader->GetSoapServices(services);
  int32_t n = 0;
  std::shared_ptr<IWSDLService> s;
  for (services->Next(1, s, n); n == 1; services->Next(1, s, n)) {
    out.push_back("service " + Utf16ToUtf8(s->name()));
    std::shared_ptr<IEnumWSDLPorts> ports;
    s->GetSoapPorts(ports);
    std::shared_ptr<IWSDLPort> p;
    for (ports->Next(1, p, n); n == 1; ports->Next(1, p, n)) {
      out.push_back("port " + Utf16ToUtf8(p->name()) + " " + Utf16ToUtf8(p->address()));
      std::shared_ptr<IEnumWSDLOperations> ops;
      p->GetSoapOperations(ops);
      std::shared_ptr<IWSDLOperation> o;
      for (ops->Next(1, o, n); n == 1; ops->Next(1, o, n)) {
        out.push_back("op " + Utf16ToUtf8(o->name()) + " " + Utf16ToUtf8(o->soapAction()) + " " +
                      Utf16ToUtf8(o->style()));
        std::shared_ptr<IEnumSoapMappers> parts;
        o->GetOperationParts(parts);
        std::shared_ptr<ISoapMapper> m;
        for (parts->Next(1, m, n); n == 1; parts->Next(1, m, n)) {
          out.push_back("part " + Utf16ToUtf8(m->partName()) + " " + std::to_string(m->isInput()) +
                        " " + std::to_string(m->callIndex()));
        }
      }
    }
  }
  return out;
}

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

// A generator that walks both sees the same items at the same places: every document the reader
// loads, from the corpus and the fixtures.
TEST(SchemaView, SameItemsInTheSameOrderAsTheReadersModel) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(kCorpus)) {
    const fs::path& p = e.path();
    const bool root = p.parent_path() == fs::path(kCorpus).parent_path() ||
                      p.stem() == p.parent_path().filename();
    if (e.is_regular_file() && p.extension() == ".wsdl" && root) {
      files.push_back(p.string());
    }
  }
  for (const auto& e : fs::directory_iterator(kCppGen)) {
    files.push_back(e.path().string());
  }
  files.push_back(kFixtures + "/wsdl/Calc.wsdl");
  files.push_back(kFixtures + "/narvogen/Clash.wsdl");
  files.push_back(kFixtures + "/narvogen/Edge.wsdl");
  int compared = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::vector<std::string> model;
    try {
      model = ModelOf(file);
    } catch (const EOleException& readerError) {
      // The view fails where the reader fails, with the same error.
      try {
        Load(file);
        ADD_FAILURE() << "the view loaded what the reader refused: " << readerError.what();
      } catch (const EOleException& viewError) {
        EXPECT_EQ(viewError.ErrorCode, readerError.ErrorCode);
        EXPECT_STREQ(viewError.what(), readerError.what());
      }
      continue;
    }
    EXPECT_EQ(ViewOf(Load(file)), model);
    ++compared;
  }
  EXPECT_GE(compared, 45);
}

} // namespace
} // namespace narvo
