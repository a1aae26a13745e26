// The C++ text NarvoGen writes for small fixtures, one per feature and one per naming clash,
// checked for the lines that carry the feature; the names it shares with the Pascal unit; file
// names; load failures; and the program's C++ choice on its command line and in its settings.
#include "uCppWriter.h"
#include "uImportProgram.h"

#include "Corpus.h"
#include "HostileProxies.h"
#include "TempDir.h"
#include "platform/IniFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace narvo {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;

// The fixture root comes from the build through NARVO_FIXTURES; paths are built by plain
// concatenation, so kCppGen ends in a slash and a bare file name can be appended to it directly.
const std::string kFixtures = NARVO_FIXTURES;
const std::string kCppGen = kFixtures + "/cppgen/";

// Holds the whole text of one generated header and one generated source, so a test can search
// either for a snippet without touching the disk again.
struct TText {
  std::string Header, Source;
};

// Imports the document into a fresh temporary directory and reads both written files back while
// dir is still in scope, so the returned text does not rely on the directory outliving the call.
TText Generate(const std::string& file) {
  TempDir dir;
  const TCppFiles f = ImportWSDLAsCpp(file, dir.Path().string());
  return {ReadFile(f.Header), ReadFile(f.Source)};
}

TEST(CppGenerator, KeyLinesOfEachFeature) {
  // One fixture per case: File is appended to kCppGen, and each Header or Source entry must occur
  // verbatim somewhere in that file. An entry that spans several lines with "\n" also pins the
  // order and adjacency of those lines, as with SumOutputs directly before Sum and SumAsync. An
  // empty list, as for UsernameToken's source, checks nothing beyond the shared rules below.
  struct TCase {
    const char* File;
    std::vector<std::string> Header, Source;
  } cases[] = {
      {"RpcEncoded.wsdl",
       {"namespace RpcEncoded_Narvo {", "struct TPoint {", "  int32_t X{};", "  std::string Label;",
        "  virtual TPoint Move(const TPoint& p, int32_t by) = 0;",
        "  virtual int64_t Sum(const std::vector<int32_t>& values, narvo::Currency& price) = 0;",
        // points goes in and comes back: an in/out part.
        "  virtual void Path(std::vector<TPoint>& points, narvo::TDateTime when) = 0;",
        "class CoGeometry {",
        "  static std::shared_ptr<IGeometry> Create(const std::string& uri = "
        "\"http://127.0.0.1:8080/geometry\");",
        "class TGeometry : public narvo::TSoapObject, public IGeometry {",
        // Every port offers the call settings (credentials, time-out, endpoint).
        "class IGeometry : public virtual narvo::ISoapCallSettings {",
        // Beside each method its asynchronous form: the inputs (points among them), and the
        // result or, with outputs, a struct of the result and each output.
        "  virtual std::future<TPoint> MoveAsync(const TPoint& p, int32_t by) = 0;",
        "  struct SumOutputs {\n    int64_t Result{};\n    narvo::Currency price{};\n  };\n"
        "  virtual int64_t Sum(const std::vector<int32_t>& values, narvo::Currency& price) = 0;\n"
        "  virtual std::future<SumOutputs> SumAsync(const std::vector<int32_t>& values) = 0;",
        "  struct PathOutputs {\n    std::vector<TPoint> points;\n  };",
        "  virtual std::future<PathOutputs> PathAsync(const std::vector<TPoint>& points, "
        "narvo::TDateTime when) = 0;",
        "  std::future<SumOutputs> SumAsync(const std::vector<int32_t>& values) override;"},
       {"Proc.BeginMethod(\"Move\", \"urn:RpcEncoded#Move\", "
        "narvo::TSoapCallOptions{.Namespace = \"urn:RpcEncoded\", "
        ".Style = narvo::TSoapStyle::Rpc, .Use = narvo::TSoapUse::Encoded});",
        "  narvo::wire::AddOne<narvo::wire::KStruct<TPoint>>(Proc, \"p\", \"\", p);",
        "  Result = narvo::wire::ReadOne<narvo::wire::KStruct<TPoint>>(Proc.GetResult());",
        // An encoded array goes as one, typed by its items.
        "  narvo::wire::AddArray<narvo::wire::KInt32>(Proc, \"values\", values, \"xsd:int\");",
        "  narvo::wire::AddArray<narvo::wire::KStruct<TPoint>>(Proc, \"points\", points, "
        "\"{urn:RpcEncoded}Point\");",
        "  price = narvo::wire::ReadOne<narvo::wire::KDecimal>(Proc.GetOutputParam(\"price\"));",
        "std::future<TGeometry::SumOutputs> TGeometry::SumAsync(const std::vector<int32_t>& "
        "values) {\n  return narvo::TSoapObject::CallAsync<SumOutputs>(\n"
        "      [&](narvo::TSoapCallProcessor& Proc) {\n"
        "        Proc.BeginMethod(\"Sum\", \"urn:RpcEncoded#Sum\", ",
        "        narvo::wire::AddArray<narvo::wire::KInt32>(Proc, \"values\", values, "
        "\"xsd:int\");\n      },\n      [](narvo::TSoapCallProcessor& Proc) {\n"
        "        SumOutputs Result{};\n"
        "        Result.Result = narvo::wire::ReadOne<narvo::wire::KInt64>(Proc.GetResult());\n"
        "        Result.price = "
        "narvo::wire::ReadOne<narvo::wire::KDecimal>(Proc.GetOutputParam(\"price\"));\n"
        "        return Result;\n      });\n}",
        // Without outputs, nothing to read.
        "  return narvo::TSoapObject::CallAsync<TPoint>(",
        "  element.XsiType = \"{urn:RpcEncoded}Point\";"}},
      {"RpcLiteral.wsdl",
       {"  uint32_t Count{};", "  double Mean{};",
        "  virtual TStats Measure(const std::string& samples, float& scale) = 0;"},
       {"narvo::TSoapCallOptions{.Namespace = \"urn:RpcLiteral:body\", "
        ".Style = narvo::TSoapStyle::Rpc, .Use = narvo::TSoapUse::Literal})",
        "  scale = narvo::wire::ReadOne<narvo::wire::KFloat>(Proc.GetOutputParam(\"scale\"));"}},
      {"DocWrapped.wsdl",
       // Unwrapped: the children are the parameters, the one response child the result.
       {"  virtual int32_t Add(int32_t a, int32_t b) = 0;",
        "  virtual void Divide(int32_t a, int32_t b, int32_t& Quotient, int32_t& Remainder) = 0;",
        "  virtual void Tag(std::string& Text, const std::vector<std::string>& Tags, const "
        "std::optional<int32_t>& Limit) = 0;",
        "  virtual void Ping() = 0;"},
       {"Proc.BeginMethod(\"Add\", \"urn:DocWrapped/Add\", "
        "narvo::TSoapCallOptions{.Namespace = \"urn:DocWrapped\", "
        ".Style = narvo::TSoapStyle::Document, .Use = narvo::TSoapUse::Literal, "
        ".QualifiedParameters = true});",
        "  narvo::wire::TakeOne<narvo::wire::KInt32>(Proc.GetOutputElements(\"AddResult\"), "
        "Result);",
        "  narvo::wire::TakeOne<narvo::wire::KInt32>(Proc.GetOutputElements(\"Remainder\"), "
        "Remainder);",
        "  narvo::wire::AddRepeated<narvo::wire::KString>(Proc, \"Tags\", \"urn:DocWrapped\", "
        "Tags);",
        "  narvo::wire::AddOptional<narvo::wire::KInt32>(Proc, \"Limit\", \"urn:DocWrapped\", "
        "Limit, false);",
        "  narvo::wire::TakeOne<narvo::wire::KString>(Proc.GetOutputElements(\"Text\"), Text);"}},
      {"DocBare.wsdl",
       {"  virtual TEntry Lookup(const std::string& Key) = 0;",
        "  virtual bool Store(const TEntry& Found) = 0;"},
       {"narvo::TSoapCallOptions{.Namespace = \"urn:DocBare\", "
        ".Style = narvo::TSoapStyle::Document, .Use = narvo::TSoapUse::Literal, "
        ".QualifiedParameters = true, .Bare = true})",
        "  narvo::wire::AddOne<narvo::wire::KStruct<TEntry>>(Proc, \"Found\", \"urn:DocBare\", "
        "Found);",
        "  "
        "narvo::wire::TakeOne<narvo::wire::KStruct<TEntry>>(Proc.GetOutputElements(\"{urn:DocBare}"
        "Found\"), "
        "Result);"}},
      {"Structs.wsdl",
       {"struct TPerson {", "  struct TJob {", "    narvo::Currency Salary{};",
        // The base's members first.
        "  std::string Name;\n  std::optional<int32_t> Age;\n  std::optional<std::string> Note;\n"
        "  std::vector<std::string> Emails;\n  TAddress Home;\n  TPerson::TJob Job;",
        // Nested, and clear of the namespace's TAddress, which it would hide.
        "  struct TAddress_2 {\n    std::string Line;\n  };",
        "  enum class TKind {\n    staff,\n    guest,\n  };",
        "  TAddress Home;\n  TPerson::TJob Job;\n  std::optional<TPerson::TAddress_2> Address;\n"
        "  TPerson::TKind Kind{};",
        "  std::optional<std::string> Phone;", "  std::optional<std::vector<uint8_t>> Photo;",
        "  // mixed content, text between the elements: passed as the element itself.\n"
        "  std::optional<narvo::TSoapElement> Remark;",
        "  // xsd:any, any element at all: passed as the element itself.\n"
        "  std::vector<narvo::TSoapElement> Any;",
        "  std::vector<TNode> Children;", "  std::optional<narvo::TSoapElement> Parent;",
        "  virtual std::optional<TPerson> Save(const TPerson& person, const std::optional<TNode>& "
        "tree) = 0;",
        "narvo::TSoapElement ToElement(const TPerson::TJob& value, const std::string& name, const "
        "std::string& ns = {});"},
       {"  narvo::wire::PutOptional<narvo::wire::KString>(element.Children, value.Note, \"Note\", "
        "\"urn:Structs\", true);",
        "  narvo::wire::PutRepeated<narvo::wire::KString>(element.Children, value.Emails, "
        "\"Emails\", "
        "\"urn:Structs\");",
        "  narvo::wire::PutAnyRepeated(element.Children, value.Any);",
        "  narvo::wire::GetAnyRepeated(element, {\"Name\", \"Age\", \"Note\", \"Emails\", "
        "\"Home\", "
        "\"Job\", \"Address\", \"Kind\", \"Phone\", \"Mobile\", \"Nickname\", \"Photo\", "
        "\"Remark\"}, value.Any);",
        "  narvo::wire::GetRepeated<narvo::wire::KStruct<TNode>>(element, \"Children\", "
        "value.Children);",
        "  "
        "narvo::wire::TakeOptional<narvo::wire::KStruct<TPerson>>(Proc.GetOutputElements("
        "\"SaveResult\"), "
        "Result);"}},
      {"Enumeration.wsdl",
       {"enum class TColor {\n  red,\n  Red_2,\n  dark_blue,\n  class_2,\n  _1st,\n};",
        "void FromText(std::string_view text, TColor& value);",
        "  virtual TColor Paint(TColor color, int16_t shade) = 0;"},
       {"  case TColor::dark_blue: return \"dark-blue\";",
        "  if (text == \"1st\") {\n    value = TColor::_1st;", "is not a value of TColor\");"}},
      {"EncodedArray.wsdl",
       {"  std::vector<std::string> Columns;", "  std::vector<std::vector<double>> Cells;",
        "  virtual std::vector<std::string> Split(const std::string& text) = 0;"},
       {"  narvo::wire::AddArray<narvo::wire::KArray<narvo::wire::KDouble>>(Proc, \"cells\", "
        "cells, "
        "\"{urn:EncodedArray}ArrayOfDouble\");",
        "  narvo::wire::PutOne<narvo::wire::KArray<narvo::wire::KString>>(element.Children, "
        "value.Columns, \"Columns\", "
        "\"\");"}},
      {"Keywords.wsdl",
       // A C++ word is numbered as a second use of its name; the wire keeps the name.
       {"struct Tunion {", "  int32_t default_2{};", "  std::string template_2;",
        "  std::string Tunion_2;",
        "  virtual bool delete_2(int32_t int_2, const Tunion& this_2, const std::string& Proc_2, "
        "const std::string& result_2) = 0;",
        "  virtual std::string class_2(const std::string& namespace_2) = 0;",
        "  virtual std::string Tunion_2(const std::string& namespace_2) = 0;", "class Cooperator {",
        "class Toperator : public narvo::TSoapObject, public Ioperator {"},
       {"Proc.BeginMethod(\"delete\", \"urn:Keywords#delete\"",
        "  narvo::wire::AddOne<narvo::wire::KString>(Proc, \"namespace\", \"\", namespace_2);",
        "  narvo::wire::PutOne<narvo::wire::KInt32>(element.Children, value.default_2, "
        "\"default\", \"\");"}},
      {"CaseClash.wsdl",
       {"  int32_t x{};\n  int32_t X_2{};",
        "  virtual TItem_2 getItem(int32_t a, const Titem& A_2) = 0;",
        "  virtual TItem_2 GetItem_2(int32_t a, const Titem& A_2) = 0;", "class IStore ",
        "class Istore_2 ", "class Costore_2 {"},
       {"Proc.BeginMethod(\"GetItem\", \"urn:CaseClash#GetItem\"",
        "std::shared_ptr<Istore_2> Costore_2::Create(const std::string& uri) {"}},
      {"UnlistedOutputs.wsdl",
       // Neither output is in parameterOrder: the first is the result, the other a reference
       // parameter, each read by its name.
       {"  virtual int32_t Add(int32_t a, int32_t b, std::vector<std::string>& Items) = 0;"},
       {"  Result = narvo::wire::ReadOne<narvo::wire::KInt32>(Proc.GetOutputParam(\"Result\"));",
        "  Items = "
        "narvo::wire::ReadOne<narvo::wire::KArray<narvo::wire::KString>>(Proc.GetOutputParam("
        "\"Items\"));"}},
      {"HostileNames.wsdl",
       // Macros, other scripts and reserved forms numbered or transliterated; the wire keeps
       // every name as it is, and a "?" after a "?" in a literal is escaped.
       {"enum class Terrno {\n  EOF_2,\n  NULL_2,\n  linux_2,\n  unix_2,\n  _,\n  a_b,\n  _2,\n"
        "  u00E4,\n  u00E9,\n  Z,\n  x_y,\n  x_,\n  X_2,\n};",
        "struct TMP_MAX_2 {", "    int32_t gr_u00F6_u00DF_e{};", "  int32_t _x{};\n  int32_t Y{};",
        "  std::string Stra_u00DF_e;\n  std::string u65E5_u672C;\n  std::string u01F600;",
        "  int32_t v_{};\n  int32_t V_2{};", "struct TItem_2 {", "struct T_u00DC_berTyp {",
        "class INT32_MAX_2 : ", "class CoNT32_MAX_2 {",
        "class IFoo_ : ", "class IFoo_2 : ", "class IStra_u00DF_e_ : ",
        "  virtual std::string ERANGE_2(int32_t EOF_2, const std::string& NULL_2, int32_t "
        "stdin_2, int32_t INT32_MAX_2, int32_t Part, int32_t x_y, int32_t u00FC, int32_t& "
        "errno_2) = 0;",
        "  virtual void _init(", "  virtual void Upper(", "  virtual void assert_2(",
        "Create(const std::string& uri = \"http://127.0.0.1:8080/?\\?/rpc\");"},
       {"Proc.BeginMethod(\"ERANGE\", \"urn:x?\\?/y?\\?=z?\\?'?\\?!\", "
        "narvo::TSoapCallOptions{.Namespace = \"urn:?\\?(?\\?)?\\?<?\\?>?\\?-\"",
        "Proc.BeginMethod(\"Stra\\303\\237e\", \"?\\?\\?=\", "
        "narvo::TSoapCallOptions{.Namespace = \"urn:?\\?\\?/\"",
        "  case Terrno::a_b: return \"a?\\?/b\";",
        "element.XsiType = \"{urn:Hostile?\\?/names}MP_MAX\";",
        "(element.Children, value.gr_u00F6_u00DF_e, \"gr\\303\\266\\303\\237e\","}},
      {"Duplicates.wsdl",
       {"  virtual int32_t Add(int32_t a, int32_t b) = 0;",
        "  virtual std::string Add_2(const std::string& a, const std::string& b) = 0;",
        "  virtual int32_t Create_2(int32_t a, int32_t b) = 0;",
        "  virtual int32_t CallProcessor_2(int32_t a, int32_t b) = 0;"},
       {"std::string TAdder::Add_2(const std::string& a, const std::string& b) {\n"
        "  narvo::TSoapCallProcessor& Proc = CallProcessor();\n"
        "  Proc.BeginMethod(\"Add\", \"urn:Duplicates#AddTexts\""}},
      {"Soap12.wsdl",
       // A port for each binding; the SOAP 1.2 binding reached through a SOAP 1.1 address is a
       // SOAP 1.2 port all the same.
       {"class IEchoSoap : public virtual narvo::ISoapCallSettings {",
        "class IEchoSoap12 : public virtual narvo::ISoapCallSettings {",
        "class IEchoMixed : public virtual narvo::ISoapCallSettings {",
        "Create(const std::string& uri = \"http://127.0.0.1:8080/echo12\");"},
       {"std::string TEchoSoap::Echo(const std::string& Text) {\n"
        "  narvo::TSoapCallProcessor& Proc = CallProcessor();\n"
        "  Proc.BeginMethod(\"Echo\", \"urn:Soap12/Echo\", narvo::TSoapCallOptions{.Namespace = "
        "\"urn:Soap12\", .Style = narvo::TSoapStyle::Document, .Use = narvo::TSoapUse::Literal, "
        ".QualifiedParameters = true});",
        "std::string TEchoSoap12::Echo(const std::string& Text) {\n"
        "  narvo::TSoapCallProcessor& Proc = CallProcessor();\n"
        "  Proc.BeginMethod(\"Echo\", \"urn:Soap12/Echo\", narvo::TSoapCallOptions{.Namespace = "
        "\"urn:Soap12\", .Style = narvo::TSoapStyle::Document, .Use = narvo::TSoapUse::Literal, "
        ".QualifiedParameters = true, .Version = narvo::TSoapVersion::Soap12});",
        "std::string TEchoMixed::Echo(const std::string& Text) {\n"
        "  narvo::TSoapCallProcessor& Proc = CallProcessor();\n"
        "  Proc.BeginMethod(\"Echo\", \"urn:Soap12/Echo\", narvo::TSoapCallOptions{.Namespace = "
        "\"urn:Soap12\", .Style = narvo::TSoapStyle::Document, .Use = narvo::TSoapUse::Literal, "
        ".QualifiedParameters = true, .Version = narvo::TSoapVersion::Soap12});"}},
      {"Headers.wsdl",
       // Typed setters and clearers per input header, a reader per output header.
       {"struct TSession {\n  std::string Token;\n  std::optional<bool> Renew;\n};",
        "  virtual void SetSessionHeader(const TSession& value, bool mustUnderstand = false) = 0;\n"
        "  virtual void ClearSessionHeader() = 0;\n"
        "  virtual void SetTraceHeader(const std::string& value, bool mustUnderstand = false) = "
        "0;\n  virtual void ClearTraceHeader() = 0;\n"
        "  virtual std::optional<int32_t> UsageResponseHeader() const = 0;",
        "private:\n  std::optional<narvo::TSoapHeader> SessionHeaderEntry;\n"
        "  std::optional<narvo::TSoapHeader> TraceHeaderEntry;\n};"},
       // Each operation sends the headers its binding lists, and takes the others out.
       {"std::string TStore::Get(const std::string& Key) {\n"
        "  narvo::TSoapCallProcessor& Proc = CallProcessor();\n"
        "  narvo::wire::SendHeaders(Proc, {{\"urn:Headers\", \"Session\"}, {\"urn:Headers\", "
        "\"trace\"}}, {&this->SessionHeaderEntry, &this->TraceHeaderEntry});\n",
        "void TStore::Ping() {\n  narvo::TSoapCallProcessor& Proc = CallProcessor();\n"
        "  narvo::wire::SendHeaders(Proc, {{\"urn:Headers\", \"Session\"}, {\"urn:Headers\", "
        "\"trace\"}}, {&this->TraceHeaderEntry});\n",
        "void TStore::SetSessionHeader(const TSession& value, bool mustUnderstand) {\n"
        "  this->SessionHeaderEntry = narvo::wire::HeaderOf<narvo::wire::KStruct<TSession>>(value, "
        "\"Session\", \"urn:Headers\", mustUnderstand);\n}",
        "void TStore::ClearTraceHeader() {\n  this->TraceHeaderEntry.reset();\n}",
        "std::future<void> TStore::PingAsync() {\n"
        "  return narvo::TSoapObject::CallAsync<void>(\n"
        "      [&](narvo::TSoapCallProcessor& Proc) {\n"
        "        narvo::wire::SendHeaders(Proc, {{\"urn:Headers\", \"Session\"}, "
        "{\"urn:Headers\", \"trace\"}}, {&this->TraceHeaderEntry});\n",
        "      [](narvo::TSoapCallProcessor&) {});\n}",
        "std::optional<int32_t> TStore::UsageResponseHeader() const {\n"
        "  return narvo::wire::ResponseHeader<narvo::wire::KInt32>(CallProcessor(), "
        "\"{urn:Headers}Usage\");\n}"}},
      {"Faults.wsdl",
       // One class per detail element, whichever operations declare it.
       {"class EInsufficientFunds : public narvo::ESoapCallException {",
        "  explicit EInsufficientFunds(const narvo::ESoapCallException& fault);\n"
        "  const TInsufficientFunds Detail;\n};",
        "class EAccountLocked : public narvo::ESoapCallException {",
        "  const std::string Detail;\n};"},
       {"  try {\n    Proc.EndMethod();\n  } catch (const narvo::ESoapCallException& Fault) {\n"
        "    narvo::wire::RethrowTyped<::Faults_Narvo::EInsufficientFunds>(Fault, "
        "\"InsufficientFunds\", \"urn:Faults\");\n"
        "    narvo::wire::RethrowTyped<::Faults_Narvo::EAccountLocked>(Fault, \"AccountLocked\", "
        "\"urn:Faults\");\n    throw;\n  }",
        "narvo::TSoapCallOptions{.Namespace = \"urn:Faults\", .Style = "
        "narvo::TSoapStyle::Document, .Use = narvo::TSoapUse::Literal, "
        ".QualifiedParameters = true});\n"
        "  narvo::wire::AddOne<narvo::wire::KDecimal>(Proc, \"Amount\", \"urn:Faults\", Amount);\n"
        "  try {\n    Proc.EndMethod();\n  } catch (const narvo::ESoapCallException& Fault) {\n"
        "    narvo::wire::RethrowTyped<::Faults_Narvo::EAccountLocked>(Fault, \"AccountLocked\", "
        "\"urn:Faults\");\n    throw;\n  }",
        "      [](const narvo::ESoapCallException& Fault) {\n"
        "        narvo::wire::RethrowTyped<::Faults_Narvo::EAccountLocked>(Fault, "
        "\"AccountLocked\", \"urn:Faults\");\n      });\n}",
        "EInsufficientFunds::EInsufficientFunds(const narvo::ESoapCallException& fault)\n"
        "    : narvo::ESoapCallException(fault), "
        "Detail(narvo::wire::FaultDetail<narvo::wire::KStruct<TInsufficientFunds>>(fault)) {}"}},
      {"Addressing.wsdl",
       // Addressing on from the start; the input's action where the document gives one.
       {"  explicit TOracle(const std::string& uri) : narvo::TSoapObject(uri) {\n"
        "    narvo::TSoapObject::SetAddressing(narvo::TWsaVersion::W3C2005);\n  }"},
       {"Proc.BeginMethod(\"Ask\", \"urn:Addressing/Ask\", narvo::TSoapCallOptions{.Namespace = "
        "\"urn:Addressing\", .Style = narvo::TSoapStyle::Document, .Use = "
        "narvo::TSoapUse::Literal, .QualifiedParameters = true, .Action = "
        "\"urn:Addressing/Oracle/AskRequest\"});",
        "Proc.BeginMethod(\"Tell\", \"urn:Addressing/Tell\", narvo::TSoapCallOptions{.Namespace = "
        "\"urn:Addressing\", .Style = narvo::TSoapStyle::Document, .Use = "
        "narvo::TSoapUse::Literal, .QualifiedParameters = true});"}},
      {"UsernameToken.wsdl",
       {"class IIdentity : public virtual narvo::ISoapCallSettings {\npublic:\n"
        "  // The service's policy asks for a WS-Security UsernameToken: SetCredentials.\n"},
       {}},
      {"Unbound.wsdl",
       // Named after the binding; no address to default to.
       {"class IMaintenanceBinding : public virtual narvo::ISoapCallSettings {",
        "  static std::shared_ptr<IMaintenanceBinding> Create(const std::string& uri);",
        // An operation keeps clear of the call settings the interface inherits.
        "  virtual void SetTimeout_2(int32_t Seconds) = 0;"},
       {"std::string TMaintenanceBinding::Reboot(int32_t Delay) {"}},
      {"AccessorClash.wsdl",
       // The operation keeps its name; the accessor and the fault class are numbered.
       {"  virtual void SetSessionHeader(const std::string& Value) = 0;",
        "  virtual void SetSessionHeader_2(const std::string& value, bool mustUnderstand = false) "
        "= 0;",
        "class EOF_2 : public narvo::ESoapCallException {"},
       {"    narvo::wire::RethrowTyped<::AccessorClash_Narvo::EOF_2>(Fault, \"OF\", "
        "\"urn:AccessorClash\");"}},
  };
  // Every case also goes through the include, helper and qualification checks after its own
  // snippets. SCOPED_TRACE tags any failure with the fixture's name, since the same checks run for
  // all of them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const TText t = Generate(kCppGen + c.File);
    for (const std::string& line : c.Header) {
      // A missing header snippet prints the whole header after a separator, which makes a near
      // miss easy to see. A missing source snippet prints only itself.
      EXPECT_NE(t.Header.find(line), std::string::npos) << line << "\n---\n" << t.Header;
    }
    for (const std::string& line : c.Source) {
      EXPECT_NE(t.Source.find(line), std::string::npos) << line;
    }
    // The header stands on the public header and the standard library alone.
    std::smatch m;
    // The search walks the header one include at a time. Each match consumes up to its end, and
    // rest is cut to the suffix, so the next search starts after it and the loop ends when no
    // include is left.
    std::string rest = t.Header;
    while (std::regex_search(rest, m, std::regex("#include ([^\n]*)"))) {
      // The only include allowed to contain a path is the runtime's public header. Any other
      // include must be a bare name, such as <vector>.
      EXPECT_TRUE(m[1].str() == "<narvo/uSoapProcessor.h>" ||
                  m[1].str().find('/') == std::string::npos)
          << m[1].str();
      // Every include must use angle brackets. A quoted local header such as "uCppWriter.h"
      // therefore fails even though it has no slash.
      EXPECT_EQ(m[1].str().front(), '<') << m[1].str();
      rest = m.suffix();
    }
    // The source is the proxy alone: the codecs are the runtime's, included and named
    // qualified, never a copy of their own.
    EXPECT_NE(t.Source.find("#include <narvo/SoapWire.h>\n"), std::string::npos);
    // Each of these markers would show the source defining code of its own, such as templates,
    // codec structs, a Wire namespace or inline helpers, instead of using the runtime's. Every one
    // must be absent from every fixture's output.
    for (const char* helper : {"template <", "struct K", "namespace Wire", "Wire::", "inline ",
                               "snprintf", "sscanf", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}) {
      EXPECT_EQ(t.Source.find(helper), std::string::npos) << helper;
    }
    std::string calls = t.Source;
    // The character before the name must be neither ':' nor an identifier character. A qualified
    // call such as "narvo::wire::KInt32<" passes because ':' precedes the name, while "(AddOne<"
    // or " KStruct<" is reported. Take[A-Z][a-z]+ covers TakeOne and TakeOptional alike.
    while (std::regex_search(calls, m,
                             std::regex("[^:A-Za-z_](K[A-Z][A-Za-z0-9]*|Add(One|Optional|"
                                        "Repeated|Array)|Take[A-Z][a-z]+|ReadOne)<"))) {
      // The loop does not stop at the first hit. It reports each unqualified codec and carries on
      // after it, so one run lists them all.
      ADD_FAILURE() << "unqualified codec " << m[1].str();
      calls = m.suffix();
    }
  }
}

// The asynchronous forms' names come after every other name of the class: an operation that
// has one keeps it, and the form and the outputs struct are numbered clear of it, of the
// struct's own members and of each other.
TEST(CppGenerator, AsynchronousFormsKeepClearOfTheOtherNames) {
  // The document comes from test::AsyncNameClash and is written into the temporary directory.
  // Write returns its path, which is handed straight to the importer.
  TempDir dir;
  const TCppFiles f =
      ImportWSDLAsCpp(dir.Write("AsyncClash.wsdl", test::AsyncNameClash()), dir.Path().string());
  const std::string header = ReadFile(f.Header);
  // Add keeps its name, but its asynchronous form becomes AddAsync_2 because an operation already
  // named AddAsync exists. That operation's own form is AddAsyncAsync. Divide has an output named
  // DivideOutputs, which is also a member of its outputs struct, so the struct is numbered
  // DivideOutputs_2 while the form DivideAsync stays free.
  for (const char* line :
       {"  virtual int32_t Add(int32_t a, int32_t b) = 0;\n"
        "  virtual std::future<int32_t> AddAsync_2(int32_t a, int32_t b) = 0;",
        "  virtual int32_t AddAsync(int32_t a, int32_t b) = 0;\n"
        "  virtual std::future<int32_t> AddAsyncAsync(int32_t a, int32_t b) = 0;",
        "  struct DivideOutputs_2 {\n    int32_t Result{};\n    int32_t DivideOutputs{};\n  };",
        "  virtual int32_t Divide(int32_t a, int32_t b, int32_t& DivideOutputs) = 0;\n"
        "  virtual std::future<DivideOutputs_2> DivideAsync(int32_t a, int32_t b) = 0;"}) {
    // Each expected block is searched in the whole header. On failure the header is printed so the
    // actual numbering can be compared.
    EXPECT_NE(header.find(line), std::string::npos) << line << "\n---\n" << header;
  }
}

// Left out on request, the asynchronous forms take nothing else with them: every other line of
// both files stands as it does with them, in the same order, so names and methods stay the same.
TEST(CppGenerator, WithoutAsynchronousFormsTheRestIsUnchanged) {
  // The same document is generated twice into separate subdirectories, because both runs produce
  // the same file names and would overwrite each other in one directory.
  TempDir dir;
  const std::string wsdl = dir.Write("AsyncClash.wsdl", test::AsyncNameClash());
  fs::create_directories(dir / "with");
  fs::create_directories(dir / "without");
  const TCppFiles with = ImportWSDLAsCpp(wsdl, dir / "with");
  // The only difference between the two runs is the options argument with Async set to false. The
  // third argument is nullptr in this call and left at its default in the first.
  const TCppFiles without = ImportWSDLAsCpp(wsdl, dir / "without", nullptr, {.Async = false});
  // The header pair and the source pair are compared by the same rules, full file first and bare
  // file second.
  for (const auto& [full, bare] :
       {std::pair{with.Header, without.Header}, std::pair{with.Source, without.Source}}) {
    const std::string a = ReadFile(full), b = ReadFile(bare);
    // The full file must contain "Async" at all; otherwise the ordered comparison below would pass
    // trivially with two identical files.
    EXPECT_NE(a.find("Async"), std::string::npos);
    // The bare file must show no trace of the asynchronous forms: no futures, no CallAsync, and no
    // numbered outputs struct.
    EXPECT_EQ(b.find("std::future<"), std::string::npos) << b;
    EXPECT_EQ(b.find("CallAsync"), std::string::npos) << b;
    EXPECT_EQ(b.find("Outputs_2 {"), std::string::npos) << b;
    // Each line of the bare file is found in the full one after the line before it.
    std::istringstream lines(b);
    // This is a subsequence check. at moves past each matched line and its newline, so every bare
    // line must be found later in the full file than the previous one. For bare lines "A","B" and
    // full text "A\nX\nB\n", A is found at 0, at becomes 2, and B is found at 4. Were B first in
    // the bare file, the search for A after it would fail.
    size_t at = 0;
    for (std::string line; std::getline(lines, line);) {
      at = a.find(line + "\n", at);
      // ASSERT stops the pair at the first line out of place, since later positions would all be
      // off from there.
      ASSERT_NE(at, std::string::npos) << "not in the full file, in order: " << line;
      at += line.size() + 1;
    }
  }
}

// The C++ proxy uses the identifiers of the Pascal unit: ports, and methods where no C++ word
// is in the way.
TEST(CppGenerator, TheSameNamesAsThePascalUnit) {
  // These documents come from the Pascal generator's fixtures and the general WSDL fixtures, not
  // from cppgen. Both generators run on each one so their names can be compared.
  for (const char* fixture : {"/narvogen/Clash.wsdl", "/narvogen/Edge.wsdl", "/wsdl/Calc.wsdl"}) {
    SCOPED_TRACE(fixture);
    TempDir dir;
    // The Pascal unit and the C++ files go into the same temporary directory. The unit's text is
    // read before the C++ import runs.
    const std::string unit = ReadFile(ImportWSDL(kFixtures + fixture, dir.Path().string()));
    const TCppFiles files = ImportWSDLAsCpp(kFixtures + fixture, dir.Path().string());
    const std::string header = ReadFile(files.Header);
    // The written header's stem must equal what the pure naming function gives for the same
    // fixture path. For "/wsdl/Calc.wsdl" that is Calc_Narvo, following the pattern in
    // FileAndNamespaceNames.
    EXPECT_EQ(fs::path(files.Header).stem(), fs::path(CppFileNames(fixture, "").Header).stem());
    std::set<std::string> pascal, cpp;
    std::smatch m;
    std::string rest = unit;
    // Pascal methods are taken from lines indented four spaces that start with function or
    // procedure. An optional "&" before the name is skipped, and only the identifier is captured.
    while (
        std::regex_search(rest, m, std::regex("\n    (?:function|procedure) &?([A-Za-z0-9_]+)"))) {
      pascal.insert(m[1].str());
      rest = m.suffix();
    }
    rest = header;
    // C++ methods are taken from virtual declarations in the header. The lazy match captures the
    // identifier directly before the first "(", such as Add in "  virtual int32_t Add(int32_t a".
    while (std::regex_search(rest, m, std::regex("\n  virtual [^\n]*? ([A-Za-z0-9_]+)\\("))) {
      cpp.insert(m[1].str());
      rest = m.suffix();
    }
    // This guards against the regex silently matching nothing, which would make the set comparison
    // below vacuous.
    EXPECT_FALSE(pascal.empty());
    // Except where the Pascal name has a form C++ reserves ("_AddRef_2"): the C++ one drops it.
    const std::regex reserved("_[A-Z].*|.*__.*");
    for (auto it = pascal.begin(); it != pascal.end();) {
      // erase returns the following iterator, so the loop advances whichever branch is taken.
      it = std::regex_match(*it, reserved) ? pascal.erase(it) : std::next(it);
    }
    for (auto it = cpp.begin(); it != cpp.end();) {
      // Every C++ name must avoid the reserved forms, and this is checked before filtering. Names
      // found only in C++, such as asynchronous forms and header accessors, are then dropped.
      EXPECT_FALSE(std::regex_match(*it, reserved)) << *it;
      it = pascal.count(*it) ? std::next(it) : cpp.erase(it);
    }
    // After both filters, equality means every non-reserved Pascal method name appears as a C++
    // virtual method. Extra C++ names do not count against it.
    EXPECT_EQ(cpp, pascal);
    rest = unit;
    // For each Pascal factory class (Co... = class), the header must declare a C++ class of
    // exactly that name.
    while (std::regex_search(rest, m, std::regex("\n  (Co[A-Za-z0-9_]+) = class"))) {
      EXPECT_NE(header.find("class " + m[1].str() + " {"), std::string::npos) << m[1].str();
      rest = m.suffix();
    }
  }
}

// Every document of the corpus the reader loads gives a proxy with a factory, an interface and
// a class per port and a method per operation (the compile test builds them).
TEST(CppGenerator, EveryCorpusDocumentGivesAProxy) {
  // Counts only the documents the reader accepted, so the final check proves that enough of the
  // corpus actually went through the generator.
  int generated = 0;
  for (const fs::path p : test::CorpusDocuments()) {
    SCOPED_TRACE(p.string());
    // A fresh reader per document, with the same two properties set each time, means no state from
    // one load carries into the next.
    const auto reader = CreateWSDLReader();
    reader->SetProperty("RemoteImports", Variant("skip-schemas"));
    reader->SetProperty("Soap12Ports", Variant("all"));
    wsdlschema::TSchemaView view;
    try {
      view = wsdlschema::LoadSchemaView(p.string(), *reader);
    } catch (const EOleException&) {
      // A document the reader throws EOleException for is skipped without counting. Any other
      // exception fails the test.
      continue; // the documents the reader refuses
    }
    // Generation works in memory from the loaded view. Namespace "N" and header name "N.h" are
    // passed in, and the document's file name is the last argument; no files are written.
    const TCppProxyText text = GenerateCppProxy(view, "N", "N.h", p.filename().string());
    // The expected numbers come from the view itself: every port of every service, plus every
    // unbound binding, is a port, and its operations add to the operation total.
    size_t ports = 0, operations = 0;
    for (const auto& s : view.Services) {
      for (const auto& port : s.Ports) {
        ++ports;
        operations += port.Operations.size();
      }
    }
    for (const auto& port : view.UnboundBindings) {
      ++ports;
      operations += port.Operations.size();
    }
    // Counts every occurrence by restarting the search one character past each hit. With "aa" in
    // "aaa", for instance, it finds two.
    const auto count = [](const std::string& in, const std::string& what) {
      size_t n = 0;
      for (size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) {
        ++n;
      }
      return n;
    };
    EXPECT_EQ(count(text.Header, " : public narvo::TSoapObject, public I"), ports);
    EXPECT_EQ(count(text.Source, "::Create(const std::string& uri) {"), ports);
    EXPECT_EQ(count(text.Source, "  Proc.EndMethod();"), operations);
    ++generated;
  }
  // At least 36 documents must have generated, so a reader refusing everything cannot pass the
  // loop vacuously.
  EXPECT_GE(generated, 36);
}

// How a document's name becomes the base of a C++ identifier, and which identifiers C++ cannot
// take.
TEST(CppGenerator, IdentifierBasesAndTakenNames) {
  // Name is the raw text from a document and Base is the identifier part CppIdentifierBase must
  // return. The cases show how it builds that part. A character outside identifiers becomes "_",
  // and a run of "_" becomes one, so "a--b" gives "a_b". A leading "_" is dropped before a capital
  // but kept before a small letter. A valid UTF-8 character becomes "u" and its code point in hex,
  // using six digits beyond the first plane, set off from neighbouring text by "_". Any byte not
  // in valid UTF-8 becomes "x" and two hex digits. The empty name maps to the empty base.
  struct TCase {
    const char* Name;
    const char* Base;
  } cases[] = {
      {"plain_Name1", "plain_Name1"},
      {"dark-blue", "dark_blue"},
      {"a--b", "a_b"},     // a run of "_" is one
      {"x__y", "x_y"},     // "__" is reserved anywhere
      {"__init", "_init"}, // "_" before a small letter is not
      {"_Upper", "Upper"}, // "_" before a capital is
      {"__Upper", "Upper"},
      {"-Upper", "Upper"},
      {"trailing_", "trailing_"},
      {"1st", "1st"}, // the scope puts "_" in front of a leading digit
      {"Stra\xC3\x9F"
       "e",
       "Stra_u00DF_e"},
      {"\xC3\xA4", "u00E4"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "u65E5_u672C"},
      {"gr\xC3\xB6\xC3\x9F"
       "e",
       "gr_u00F6_u00DF_e"},
      {"\xF0\x9F\x98\x80", "u01F600"}, // beyond the first plane: six digits
      {"a\xFF"
       "b",
       "a_xFF_b"},                     // not UTF-8
      {"\xC0\x80", "xC0_x80"},         // an overlong form is not UTF-8 either
      {"\xED\xA0\x80", "xED_xA0_x80"}, // nor a surrogate
      {"\xE6\x97", "xE6_x97"},         // cut short
      {"a\xC3\xA4_b", "a_u00E4_b"},
      {"?\?=", "_"},
      {"", ""},
  };
  // Each raw name is printed on failure, because several of them are byte sequences that do not
  // read as text.
  for (const auto& c : cases) {
    EXPECT_EQ(CppIdentifierBase(c.Name), c.Base) << c.Name;
  }
  // These names count as taken: keywords and alternative tokens, standard macros and names such as
  // errno, INT32_MAX, ERANGE and assert, the platform names linux and unix, and any reserved form.
  for (const char* taken : {"class",  "and_eq",    "co_await", "errno",    "EOF",
                            "NULL",   "INT32_MAX", "SIZE_MAX", "LONG_MAX", "CLOCKS_PER_SEC",
                            "ERANGE", "EINVAL",    "ENOENT",   "EDOM",     "SEEK_SET",
                            "stdin",  "offsetof",  "assert",   "linux",    "unix",
                            "x__y",   "__x",       "_Upper",   "a__"}) {
    EXPECT_TRUE(IsTakenCppName(taken)) << taken;
  }
  // Taken names are matched exactly, so a change of case such as "Class" or "eof" makes a name
  // free. "_x", "_1st", "x_" and "_" are not reserved forms, and a numbered name like "Add_2" is
  // free too.
  for (const char* free : {"Class", "eof", "Linux", "_x", "_1st", "x_", "_", "TPoint", "Add_2"}) {
    EXPECT_FALSE(IsTakenCppName(free)) << free;
  }
}

// CppFileNames is pure. It takes the document's URI and an output directory and returns the header
// path, the source path and the namespace without touching the disk.
TEST(CppGenerator, FileAndNamespaceNames) {
  // Dir is joined with "/" unless it is empty or already ends in one, so "out" and "out/" both
  // give "out/...". The file base keeps dots and "__" as the Pascal unit does. The namespace
  // replaces dots, runs of "_" and a leading "_", and puts "N" before a leading digit: "2go"
  // becomes "_2go" for the files and "N2go" for the namespace.
  struct TCase {
    const char* URI;
    const char* Dir;
    const char* Header;
    const char* Source;
    const char* Namespace;
  } cases[] = {
      {"Calc.wsdl", "out", "out/Calc_Narvo.h", "out/Calc_Narvo.cpp", "Calc_Narvo"},
      {"http://host/svc/my-calc.wsdl", "out/", "out/my_calc_Narvo.h", "out/my_calc_Narvo.cpp",
       "my_calc_Narvo"},
      // A dotted name stays for the files, as for the unit; the namespace takes "_".
      {"/a/my.calc.wsdl", "", "my.calc_Narvo.h", "my.calc_Narvo.cpp", "my_calc_Narvo"},
      // The namespace stands at global scope: no leading "_", and never a leading digit.
      {"/a/2go.wsdl", "d", "d/_2go_Narvo.h", "d/_2go_Narvo.cpp", "N2go_Narvo"},
      {"http://host/?wsdl", "", "_wsdl_Narvo.h", "_wsdl_Narvo.cpp", "wsdl_Narvo"},
      // The files keep the unit's name; "__" in the namespace is reserved.
      {"/a/my--calc.wsdl", "", "my__calc_Narvo.h", "my__calc_Narvo.cpp", "my_calc_Narvo"},
      {"/a/Stra\xC3\x9F"
       "e.wsdl",
       "", "Stra__e_Narvo.h", "Stra__e_Narvo.cpp", "Stra_e_Narvo"},
  };
  // All three results are checked for each case, with the URI printed to tell the cases apart.
  for (const auto& c : cases) {
    const TCppFiles f = CppFileNames(c.URI, c.Dir);
    EXPECT_EQ(f.Header, c.Header) << c.URI;
    EXPECT_EQ(f.Source, c.Source) << c.URI;
    EXPECT_EQ(f.Namespace, c.Namespace) << c.URI;
  }
}

// An existing header with the name the import would write is set up first. Missing.wsdl itself is
// never created, so loading it must fail.
TEST(CppGenerator, LoadFailureKeepsTheCauseAndLeavesTheFilesAlone) {
  TempDir dir;
  const std::string header = dir.Write("Missing_Narvo.h", "kept");
  try {
    ImportWSDLAsCpp(dir / "Missing.wsdl", dir.Path().string());
    // Reached only if the import returns normally, which turns a silent success into a failure.
    FAIL() << "no error";
  } catch (const ESoapInterfaceBuilderLoadError& e) {
    // The message must name the document, and the cause must be kept as a separate, non-empty
    // message.
    EXPECT_NE(std::string(e.what()).find("Missing.wsdl"), std::string::npos) << e.what();
    EXPECT_FALSE(e.CauseMessage().empty());
  }
  // The pre-existing header still reads "kept" and no source was created, so a failed load writes
  // neither file.
  EXPECT_EQ(ReadFile(header), "kept");
  EXPECT_FALSE(fs::exists(dir / "Missing_Narvo.cpp"));
}

// A document past one of the generator's limits fails promptly, naming the limit, and leaves no
// file behind; one just inside the depth limit still generates.
TEST(CppGenerator, LimitsOnWhatOneDocumentMakes) {
  // Message is the exact text of the expected ECppProxyLimit, or empty when the document must
  // generate. The depth cases sit at 20000, at the limit plus one, and at the limit itself, so the
  // boundary is pinned from both sides. In the width case each derived struct repeats its base's
  // members, so the output grows with the product of the two counts.
  struct TCase {
    const char* What;
    std::string Document;
    const char* Message; // "" when the document generates
  } cases[] = {
      {"20000 nested anonymous types", test::NestedAnonymousTypes(20000),
       "deep.wsdl nests anonymous types deeper than 64 levels"},
      {"65 nested anonymous types", test::NestedAnonymousTypes(kMaxCppAnonymousDepth + 1),
       "deep.wsdl nests anonymous types deeper than 64 levels"},
      {"64 nested anonymous types", test::NestedAnonymousTypes(kMaxCppAnonymousDepth), ""},
      {"400 types extending a base of 300 members", test::WideDerivations(300, 400),
       "deep.wsdl would generate more than 16 MB of C++"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case gets its own temporary directory and an empty out directory. Emptiness after a
    // failure then shows that nothing partial was left from this case.
    TempDir dir;
    const std::string wsdl = dir.Write("deep.wsdl", c.Document);
    const std::string out = dir / "out";
    fs::create_directories(out);
    // Each case runs inside test::Timed under a label naming the document. The outcome is checked
    // inside the callback on either path.
    test::Timed(std::string("C++ from ") + c.What, [&] {
      try {
        const TCppFiles files = ImportWSDLAsCpp(wsdl, out);
        // On success the case must be one expecting no message. The two files together must stay
        // under kMaxCppProxyBytes.
        EXPECT_STREQ(c.Message, "");
        EXPECT_LT(fs::file_size(files.Header) + fs::file_size(files.Source), kMaxCppProxyBytes);
      } catch (const ECppProxyLimit& e) {
        // On failure the message must match exactly, which includes the document's file name and
        // the limit, and the out directory must be empty.
        EXPECT_EQ(std::string(e.what()), c.Message);
        EXPECT_TRUE(fs::is_empty(out));
      }
    });
  }
}

// Args is a full command line including the program name. The cases show that --cpp is recognised
// anywhere after /I without shifting the positional document and directory. A missing directory
// comes back empty, and the upper-case "--CPP" does not select C++.
TEST(ImportProgram, CppOptionAndLanguageSetting) {
  struct TCase {
    std::vector<std::string> Args;
    const char* URI;
    const char* Dir;
    TProxyLanguage Language;
  } cases[] = {
      {{"NarvoGen", "/I", "a.wsdl", "out"}, "a.wsdl", "out", TProxyLanguage::Pascal},
      {{"NarvoGen", "/I", "a.wsdl", "out", "--cpp"}, "a.wsdl", "out", TProxyLanguage::Cpp},
      {{"NarvoGen", "/I", "--cpp", "a.wsdl", "out"}, "a.wsdl", "out", TProxyLanguage::Cpp},
      {{"NarvoGen", "/I", "a.wsdl", "--cpp"}, "a.wsdl", "", TProxyLanguage::Cpp},
      {{"NarvoGen", "/I", "a.wsdl", "out", "--CPP"}, "a.wsdl", "out", TProxyLanguage::Pascal},
  };
  for (const auto& c : cases) {
    const TImportArguments a = ImportArguments(c.Args);
    EXPECT_EQ(a.URI, c.URI);
    EXPECT_EQ(a.Directory, c.Dir);
    EXPECT_EQ(a.Language, c.Language);
  }
  // The usage text must mention the option, so it is documented wherever usage is printed.
  EXPECT_NE(std::string(UsageText).find("--cpp"), std::string::npos);

  // Each block below opens its own TIniFile and lets it go at the closing brace. The file is read
  // from disk only after that.
  TempDir dir;
  const std::string file = dir / "NarvoGen.ini";
  {
    TIniFile ini(file);
    // A file with no Language entry loads as Pascal. Saving default settings then writes no
    // Language key at all.
    EXPECT_EQ(LoadNarvoGenSettings(ini).Language, TProxyLanguage::Pascal); // the default
    TNarvoGenSettings s;
    SaveNarvoGenSettings(ini, s);
  }
  EXPECT_EQ(ReadFile(file).find("Language"), std::string::npos)
      << "a file of the Pascal default reads as it did before the choice existed";
  {
    TIniFile ini(file);
    TNarvoGenSettings s;
    // Choosing C++ is written as "Language=C++" and loads back as Cpp in the next block.
    s.Language = TProxyLanguage::Cpp;
    SaveNarvoGenSettings(ini, s);
  }
  EXPECT_NE(ReadFile(file).find("Language=C++"), std::string::npos);
  {
    TIniFile ini(file);
    EXPECT_EQ(LoadNarvoGenSettings(ini).Language, TProxyLanguage::Cpp);
    // Saving the default into a file that already records C++ writes "Language=Pascal" explicitly.
    // This differs from the first save, which left the key out.
    TNarvoGenSettings s; // back to Pascal: recorded
    SaveNarvoGenSettings(ini, s);
  }
  EXPECT_NE(ReadFile(file).find("Language=Pascal"), std::string::npos);
}

} // namespace
} // namespace narvo
