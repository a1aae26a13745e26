// The interface builder and ImportWSDL: the worked Calc unit byte for byte, the edge cases of the
// walks and parameter lists, clashing names, load and write failures, hostile names and the
// public corpus.
#include "uCppWriter.h"
#include "uSoapIntfBuilder.h"

#include "Corpus.h"
#include "LoopbackServer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace narvo {
namespace {

using test::ReadFile;
using test::TempDir;

const std::string kFixtures = std::string(NARVO_FIXTURES) + "/narvogen/";
const std::string kCalcWsdl = std::string(NARVO_FIXTURES) + "/wsdl/Calc.wsdl";
const std::string kCorpus = test::CorpusFolder();

// Reads the document without fetching remote schemas, so tests never leave the machine.
void Offline(IWSDLReader& r) {
  r.SetProperty("RemoteImports", Variant("skip-schemas"));
}

std::string Generate(const std::string& wsdlText, TempDir& dir, const std::string& name = "t") {
  const std::string wsdl = dir.Write(name + ".wsdl", wsdlText);
  return ReadFile(ImportWSDL(wsdl, dir.Path().string(), Offline));
}

// A one-port rpc document around the given messages, portType operations and binding
// operations.
std::string RpcWsdl(const std::string& messages, const std::string& portOps,
                    const std::string& bindingOps, const std::string& portName = "TPort",
                    const std::string& address = "http://127.0.0.1/t") {
  return R"(<?xml version="1.0"?>
<definitions targetNamespace="urn:T" xmlns="http://schemas.xmlsoap.org/wsdl/"
  xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:xsd="http://www.w3.org/2001/XMLSchema"
  xmlns:tns="urn:T">
)" + messages +
         "<portType name=\"PT\">" + portOps +
         "</portType>\n<binding name=\"B\" type=\"tns:PT\"><soap:binding style=\"rpc\" "
         "transport=\"http://schemas.xmlsoap.org/soap/http\"/>" +
         bindingOps + "</binding>\n<service name=\"S\"><port name=\"" + portName +
         "\" binding=\"tns:B\"><soap:address location=\"" + address +
         "\"/></port></service>\n</definitions>\n";
}

std::string BindingOp(const std::string& name, const std::string& action) {
  const std::string body = "<soap:body use=\"encoded\" namespace=\"urn:T\"/>";
  return "<operation name=\"" + name + "\"><soap:operation soapAction=\"" + action + "\"/><input>" +
         body + "</input><output>" + body + "</output></operation>";
}

// The lines of a unit between "{<class>}" and the class's last method, for focused checks.
std::string ImplementationOf(const std::string& unit, const std::string& cls) {
  const size_t at = unit.find("{" + cls + "}\r\n");
  return at == std::string::npos ? "" : unit.substr(at, unit.find("class function", at) - at);
}

TEST(NarvoGenImport, WorkedExampleByteForByte) {
  TempDir dir;
  const std::string file = ImportWSDL(kCalcWsdl, dir.Path().string());
  EXPECT_EQ(file, dir / "Calc_Narvo.pas");
  const std::string unit = ReadFile(file);
  const std::string expected = ReadFile(kFixtures + "Calc_Narvo.pas");
  ASSERT_FALSE(expected.empty());
  ASSERT_NE(expected.find("type \r\n"), std::string::npos) << "fixture lost its CR LF or blanks";
  EXPECT_EQ(unit, expected);
  EXPECT_EQ(unit.find("\xEF\xBB\xBF"), std::string::npos);
}

TEST(NarvoGenImport, OverwritesAnExistingUnitAndTakesTheNameFromAnHttpLocation) {
  test::LoopbackServer server;
  test::CannedResponse wsdl;
  wsdl.Body = ReadFile(kCalcWsdl);
  server.Respond(wsdl);
  TempDir dir;
  dir.Write("calc_Narvo.pas", std::string(100000, 'x'));
  const std::string file = ImportWSDL(server.Url("/calc/calc.asmx?WSDL"), dir / "");
  EXPECT_EQ(file, dir / "calc_Narvo.pas");
  std::string expected = ReadFile(kFixtures + "Calc_Narvo.pas");
  expected.replace(0, std::string("unit Calc_Narvo;").size(), "unit calc_Narvo;");
  EXPECT_EQ(ReadFile(file), expected) << "the old, longer file is emptied first";
  EXPECT_EQ(server.RequestCount(), 1u);
}

// The edge cases in one document, compared whole with a reviewed unit: an operation without
// parts, two return values, in/out and out parts, quotes in a SOAPAction, the type table, a port
// without operations, and two ports with the same name in two services.
TEST(NarvoGenImport, EdgeCasesGiveTheReviewedUnit) {
  TempDir dir;
  const std::string unit = ReadFile(ImportWSDL(kFixtures + "Edge.wsdl", dir.Path().string()));
  EXPECT_EQ(unit, ReadFile(kFixtures + "Edge_Narvo.pas"));

  // An operation without parts: a procedure without parentheses, only Begin and End.
  EXPECT_NE(unit.find("    procedure Ping;\r\n"), std::string::npos);
  EXPECT_NE(unit.find("procedure TEdge.Ping;\r\nbegin\r\n"
                      "   CallProcessor.BeginMethod('Ping', 'urn:Edge#Ping');\r\n"
                      "   CallProcessor.EndMethod;\r\nend;\r\n\r\n"),
            std::string::npos);
  // Two return values (parameterOrder leaves both outputs out): the first is the result, the
  // second an out parameter, each read by its own name.
  EXPECT_NE(unit.find("function TEdge.TwoResults(x: Integer; out r2: Double): WideString;\r\n"),
            std::string::npos);
  EXPECT_NE(unit.find("'urn:it''s'"), std::string::npos);
  EXPECT_NE(unit.find("   CallProcessor.EndMethod;\r\n"
                      "   Result := CallProcessor.GetOutputParam('r1').AsWideString;\r\n"
                      "   r2 := CallProcessor.GetOutputParam('r2').AsFloat;\r\nend;"),
            std::string::npos);
  // "long" in and out: Int64, written with SetAsInteger, read with AsInt64.
  EXPECT_NE(unit.find("function InOut(var v: Int64; out extra: SmallInt): Boolean;"),
            std::string::npos);
  EXPECT_NE(unit.find("   CallProcessor.AddInputParam('v').SetAsInteger(v);\r\n"
                      "   CallProcessor.EndMethod;\r\n"
                      "   v := CallProcessor.GetOutputParam('v').AsInt64;\r\n"
                      "   Result := CallProcessor.GetResult.AsBoolean;\r\n"
                      "   extra := CallProcessor.GetOutputParam('extra').AsInteger;\r\n"),
            std::string::npos);
  // A type the table does not know ("Int" of the document's own schema) is a const Variant.
  EXPECT_NE(unit.find("function Kinds(const i: Variant; const m: Currency; d: TDateTime; "
                      "t: TDateTime; f: Single; u: Int64; const a: Variant): Int64;"),
            std::string::npos);
  EXPECT_NE(unit.find("SetAsDateTimeEx(d, xsdDate);\r\n"), std::string::npos);
  EXPECT_NE(unit.find("SetAsDateTimeEx(t, xsdTime);\r\n"), std::string::npos);
  // A port without operations: empty interface and class, the comment line still written.
  EXPECT_NE(unit.find("  IEmpty = interface \r\n  end;\r\n\r\n"), std::string::npos);
  EXPECT_NE(unit.find("type\r\n TEmpty = class(TSoapObject, IEmpty)\r\n end;\r\n\r\n{TEmpty}\r\n"
                      "type\r\n"),
            std::string::npos);
  // The second port named EdgeSoapPort gets its own identifiers in both sections.
  EXPECT_NE(unit.find("  IEdge_2 = interface \r\n"), std::string::npos);
  EXPECT_NE(unit.find(" TEdge_2 = class(TSoapObject, IEdge_2)\r\n"), std::string::npos);
  EXPECT_NE(unit.find("'http://127.0.0.1/edge2'):IEdge_2;"), std::string::npos);
  EXPECT_NE(unit.find("  Result := TEdge_2.Create(URI);"), std::string::npos);
}

// parameterOrder may leave outputs out of the order (WSDL 1.1 allows it). A single one left out
// is the result, read as the response's first output, as before; of several, the first in
// message order is the result and the others are out parameters after the listed ones, and every
// one of them is read by its own name, so none is lost and none read from another's element.
TEST(NarvoGenImport, OutputsLeftOutOfTheParameterOrderAllReachTheCaller) {
  const std::string in =
      R"(<message name="In"><part name="a" type="xsd:int"/><part name="b" type="xsd:string"/></message>
)";
  const auto op = [](const std::string& order) {
    return "<operation name=\"Op\"" +
           (order == "-" ? std::string() : " parameterOrder=\"" + order + "\"") +
           "><input message=\"tns:In\"/><output message=\"tns:Out\"/></operation>";
  };
  const struct {
    const char* Case;
    std::string Outputs; // parts of the message "Out"
    std::string Order;   // "-": no parameterOrder
    std::string Heading;
    std::vector<std::string> Reads; // the lines after EndMethod, in order
  } cases[] = {
      {"two left out: the first is the result",
       R"(<part name="Result" type="xsd:int"/><part name="Items" type="tns:ArrayOfString"/>)",
       "a b",
       "function TTPort.Op(a: Integer; const b: WideString; out Items: Variant): Integer;",
       {"   Result := CallProcessor.GetOutputParam('Result').AsInteger;",
        "   Items := CallProcessor.GetOutputParam('Items').AsVariant;"}},
      {"three left out, one listed between them",
       R"(<part name="r" type="xsd:double"/><part name="listed" type="xsd:long"/><part name="s" type="xsd:boolean"/><part name="t" type="xsd:string"/>)",
       "a listed b",
       "function TTPort.Op(a: Integer; const b: WideString; out listed: Int64; out s: Boolean; out "
       "t: "
       "WideString): Double;",
       {"   Result := CallProcessor.GetOutputParam('r').AsFloat;",
        "   listed := CallProcessor.GetOutputParam('listed').AsInt64;",
        "   s := CallProcessor.GetOutputParam('s').AsBoolean;",
        "   t := CallProcessor.GetOutputParam('t').AsWideString;"}},
      {"an output named Result that is not the result",
       R"(<part name="Items" type="xsd:string"/><part name="Result" type="xsd:int"/>)",
       "",
       "function TTPort.Op(a: Integer; const b: WideString; out Result_2: Integer): WideString;",
       {"   Result := CallProcessor.GetOutputParam('Items').AsWideString;",
        "   Result_2 := CallProcessor.GetOutputParam('Result').AsInteger;"}},
      // Nothing is lost in these: the units stay as they always were.
      {"one left out",
       R"(<part name="x" type="xsd:int"/><part name="y" type="xsd:string"/>)",
       "a b y",
       "function TTPort.Op(a: Integer; const b: WideString; out y: WideString): Integer;",
       {"   Result := CallProcessor.GetResult.AsInteger;",
        "   y := CallProcessor.GetOutputParam('y').AsWideString;"}},
      {"no parameterOrder",
       R"(<part name="x" type="xsd:int"/><part name="y" type="xsd:string"/>)",
       "-",
       "function TTPort.Op(a: Integer; const b: WideString; out y: WideString): Integer;",
       {"   Result := CallProcessor.GetResult.AsInteger;",
        "   y := CallProcessor.GetOutputParam('y').AsWideString;"}},
      {"all listed",
       R"(<part name="x" type="xsd:int"/><part name="y" type="xsd:string"/>)",
       "a b x y",
       "procedure TTPort.Op(a: Integer; const b: WideString; out x: Integer; out y: WideString);",
       {"   x := CallProcessor.GetOutputParam('x').AsInteger;",
        "   y := CallProcessor.GetOutputParam('y').AsWideString;"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    TempDir dir;
    const std::string unit =
        Generate(RpcWsdl(in + "<message name=\"Out\">" + c.Outputs + "</message>\n", op(c.Order),
                         BindingOp("Op", "urn:T#Op")),
                 dir);
    const std::string body = ImplementationOf(unit, "TTPort");
    ASSERT_NE(body.find("\n" + c.Heading + "\r\nbegin\r\n"), std::string::npos) << body;
    std::string reads = "   CallProcessor.EndMethod;\r\n";
    for (const std::string& line : c.Reads) {
      reads += line + "\r\n";
    }
    EXPECT_NE(body.find(reads + "end;\r\n"), std::string::npos) << body;
    // The interface declares the method as the class does.
    const std::string declared = "    " + c.Heading.substr(0, c.Heading.find(' ')) + " " +
                                 c.Heading.substr(c.Heading.find('.') + 1);
    EXPECT_NE(unit.find("  ITPort = interface \r\n" + declared + "\r\n"), std::string::npos)
        << unit;
  }
}

// The fixture shared with the C++ generator, compared whole: the rest of the unit is as before.
TEST(NarvoGenImport, UnlistedOutputsFixtureGivesTheReviewedUnit) {
  TempDir dir;
  const std::string unit = ReadFile(ImportWSDL(
      std::string(NARVO_FIXTURES) + "/cppgen/UnlistedOutputs.wsdl", dir.Path().string()));
  EXPECT_EQ(unit, ReadFile(kFixtures + "UnlistedOutputs_Narvo.pas"));
}

// Names that would clash as identifiers, one group per clash (see the fixture's comment),
// compared whole with a reviewed unit. Every identifier is free in its scope ignoring case; the
// wire names and actions stay the document's own.
TEST(NarvoGenImport, ClashingNamesGetIdentifiersOfTheirOwn) {
  TempDir dir;
  const std::string unit = ReadFile(ImportWSDL(kFixtures + "Clash.wsdl", dir.Path().string()));
  EXPECT_EQ(unit, ReadFile(kFixtures + "Clash_Narvo.pas"));

  const struct {
    const char* Clash;
    std::vector<std::string> Lines; // each in the class declaration or the method bodies
  } cases[] = {
      {"the constructor",
       {"    function create_2(const name: WideString): WideString;",
        "   CallProcessor.BeginMethod('create', 'urn:Clash#create');"}},
      {"an overload",
       {"    function Add(a: Integer; b: Integer): Integer;",
        "    function Add_2(a: Integer): Integer;", "function TClash.Add_2(a: Integer): Integer;",
        "   CallProcessor.BeginMethod('Add', 'urn:Clash#AddOne');"}},
      {"case only",
       {"    function getItem(a: Integer): WideString;",
        "    function GetItem_2(const name: WideString): WideString;"}},
      {"cleaned alike",
       {"    procedure a_b;", "    procedure a_b_2;",
        "   CallProcessor.BeginMethod('a.b', 'urn:Clash#a.b');",
        "   CallProcessor.BeginMethod('a_b', 'urn:Clash#a_b');"}},
      {"parameters",
       {"    function Find(const Result_2: WideString; CallProcessor_2: Integer; Self_2: Boolean; "
        "xsdDate_2: TDateTime; t: TDateTime; x: Integer; out X_2: Double): Integer;",
        "   CallProcessor.AddInputParam('Result').SetAsWideString(Result_2);",
        "   CallProcessor.AddInputParam('xsdDate').SetAsDateTimeEx(xsdDate_2, xsdDate);",
        "   CallProcessor.AddInputParam('t').SetAsDateTimeEx(t, xsdTime);",
        "   Result := CallProcessor.GetResult.AsInteger;",
        "   X_2 := CallProcessor.GetOutputParam('X').AsFloat;"}},
      {"inherited members",
       {"    function QueryInterface_2(a: Integer): Integer;", "    procedure CallProcessor_2;",
        "    procedure Free_2;", "    function _AddRef_2: Integer;", "    procedure xsdTime_2;"}},
      {"reserved words",
       {"    procedure &otherwise;", "    procedure &type;", "    procedure Type_2;"}},
      {"ports",
       {" TSoapObject_2 = class(TSoapObject, ISoapObject_2)",
        " Tnterface_2 = class(TSoapObject, Interface_2)",
        "class function Conterface_2.Create(const URI: String):Interface_2;"}},
  };
  const std::string impl = unit.substr(unit.find("implementation\r\n"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Clash);
    for (const std::string& line : c.Lines) {
      EXPECT_NE(impl.find("\n" + line + "\r\n"), std::string::npos) << line;
    }
  }
}

TEST(NarvoGenImport, DocumentWithoutServices) {
  TempDir dir;
  const std::string unit = Generate(R"(<?xml version="1.0"?>
<definitions targetNamespace="urn:T" xmlns="http://schemas.xmlsoap.org/wsdl/"/>
)",
                                    dir, "Nothing");
  // No "type" without declarations after it: that would not compile.
  EXPECT_EQ(unit, "unit Nothing_Narvo;\r\n\r\ninterface\r\n\r\n"
                  "implementation\r\nuses Classes, uSoapProcessor;\r\n\r\nend.\r\n");
}

TEST(NarvoGenImport, LoadFailureNamesTheLocationKeepsTheCauseAndWritesNothing) {
  TempDir dir;
  dir.Write("Broken_Narvo.pas", "keep me");
  const std::string broken = dir.Write("Broken.wsdl", "<definitions><unclosed></definitions>");
  const std::string missing = dir / "Missing.wsdl";
  for (const std::string& uri : {broken, missing}) {
    SCOPED_TRACE(uri);
    try {
      ImportWSDL(uri, dir.Path().string());
      ADD_FAILURE() << "no error";
    } catch (const ESoapInterfaceBuilderLoadError& e) {
      EXPECT_EQ(e.Message(), "SoapInterfaceBuilder failed to Load \"" + uri + "\"");
      EXPECT_FALSE(e.CauseMessage().empty());
      try {
        std::rethrow_if_nested(e);
        ADD_FAILURE() << "no cause";
      } catch (const EOleException& cause) {
        EXPECT_EQ(cause.Source, "WSDLReader");
        EXPECT_EQ(cause.ErrorCode, uri == broken ? wsdlerror::kMalformed : wsdlerror::kUnreadable);
        EXPECT_EQ(cause.Message(), e.CauseMessage());
      }
    }
  }
  EXPECT_EQ(ReadFile(dir / "Broken_Narvo.pas"), "keep me");
  EXPECT_FALSE(std::filesystem::exists(dir / "Missing_Narvo.pas"));
}

// The load error names the location, which reaches windows, terminals and logs: a URL's user
// and password stay out of it, and the rest of the text stays as it was. A unit imported from
// such a URL carries neither, in its name or its text.
TEST(NarvoGenImport, CredentialsOfTheLocationNeverShow) {
  int closedPort = 0;
  {
    test::LoopbackServer closed;
    closedPort = closed.Port();
  }
  const std::string hostPath = "127.0.0.1:" + std::to_string(closedPort) + "/x.wsdl";
  TempDir dir;
  const struct {
    const char* Case;
    std::string URI;
    std::string Shown;
  } cases[] = {
      {"user and password", "http://alice:S3cretPW@" + hostPath, "http://" + hostPath},
      {"https", "https://alice:S3cretPW@" + hostPath, "https://" + hostPath},
      {"user alone", "http://S3cretPW@" + hostPath, "http://" + hostPath},
      {"no credentials", "http://" + hostPath, "http://" + hostPath},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    for (const bool import : {true, false}) {
      try {
        if (import) {
          ImportWSDL(c.URI, dir.Path().string());
        } else {
          TSoapInterfaceBuilder builder(c.URI, "");
        }
        ADD_FAILURE() << "no error";
      } catch (const ESoapInterfaceBuilderLoadError& e) {
        EXPECT_EQ(e.Message(), "SoapInterfaceBuilder failed to Load \"" + c.Shown + "\"");
        EXPECT_STREQ(e.what(), e.Message().c_str());
        EXPECT_EQ(e.CauseMessage().find("S3cretPW"), std::string::npos) << e.CauseMessage();
        EXPECT_NE(e.CauseMessage().find(hostPath), std::string::npos) << e.CauseMessage();
      }
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

  test::LoopbackServer server;
  test::CannedResponse wsdl;
  wsdl.Body = ReadFile(kCalcWsdl);
  server.Respond(wsdl);
  const std::string port = std::to_string(server.Port());
  for (const std::string& uri : {"http://alice:S3cretPW@127.0.0.1:" + port + "/calc/Calc.wsdl",
                                 "http://alice:S3cretPW@127.0.0.1:" + port}) {
    SCOPED_TRACE(uri);
    TempDir out;
    const std::string file = ImportWSDL(uri, out.Path().string());
    EXPECT_EQ(file.find("S3cretPW"), std::string::npos) << file;
    EXPECT_EQ(file.find("alice"), std::string::npos) << file;
    EXPECT_EQ(ReadFile(file).find("S3cretPW"), std::string::npos);
    // The C++ proxy names its origin in a comment that goes wherever the files go.
    const TCppFiles cpp = ImportWSDLAsCpp(uri, out.Path().string());
    for (const std::string& f : {cpp.Header, cpp.Source}) {
      EXPECT_EQ(f.find("S3cretPW"), std::string::npos) << f;
      EXPECT_EQ(ReadFile(f).find("S3cretPW"), std::string::npos) << f;
    }
  }
  EXPECT_EQ(server.RequestCount(), 4u);
}

TEST(NarvoGenImport, UnwritableDestinationFailsBeforeTheWalk) {
  TempDir dir;
  TSoapInterfaceBuilder builder(kCalcWsdl, "");
  int asked = 0;
  builder.OnAcceptService = [&](TSoapInterfaceBuilder&, const std::string&, bool&) { ++asked; };
  const std::string file = dir / "no/such/dir/Calc_Narvo.pas";
  try {
    builder.GenerateUnit(file);
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_NE(e.Message().find("\"" + file + "\""), std::string::npos) << e.Message();
  }
  EXPECT_EQ(asked, 0);
  EXPECT_THROW(ImportWSDL(kCalcWsdl, dir / "missing"), EFCreateError);
}

// A full disk may only show when the last buffered bytes are handed over; the import must fail
// rather than report success over a unit that is not there.
TEST(NarvoGenImport, WriteFailureIsAnError) {
  if (!std::filesystem::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full";
  }
  TSoapInterfaceBuilder builder(kCalcWsdl, "");
  EXPECT_THROW(builder.GenerateUnit("/dev/full"), EStreamError);
}

TEST(NarvoGenBuilder, HooksLeaveItemsOutOfBothSections) {
  TempDir dir;
  TSoapInterfaceBuilder builder(kFixtures + "Edge.wsdl", "");
  std::vector<std::string> services;
  builder.OnAcceptService = [&](TSoapInterfaceBuilder& b, const std::string& name, bool& accept) {
    EXPECT_EQ(&b, &builder);
    EXPECT_TRUE(accept);
    services.push_back(name);
    accept = name != "Edge2";
  };
  builder.OnAcceptPort = [](TSoapInterfaceBuilder&, const std::string& name, bool& accept) {
    accept = name != "EmptyPort";
  };
  builder.OnAcceptOperation = [](TSoapInterfaceBuilder&, const std::string& name, bool& accept) {
    accept = name == "Ping";
  };
  builder.GenerateUnit(dir / "Edge_Narvo.pas");
  EXPECT_EQ(services, (std::vector<std::string>{"Edge", "Edge2", "Edge", "Edge2"}));
  const std::string unit = ReadFile(dir / "Edge_Narvo.pas");
  EXPECT_EQ(unit.find("Empty"), std::string::npos);
  EXPECT_EQ(unit.find("Edge_2"), std::string::npos);
  EXPECT_EQ(unit.find("TwoResults"), std::string::npos);
  EXPECT_NE(unit.find("procedure TEdge.Ping;"), std::string::npos);
  EXPECT_FALSE(builder.Service || builder.Port || builder.Operation)
      << "nothing is current after the walks";
}

TEST(NarvoGenBuilder, ParameterListNeedsACurrentOperation) {
  TSoapInterfaceBuilder builder(kCalcWsdl, "");
  bool hasResult = true;
  EXPECT_THROW(builder.ParameterList(hasResult), EAssertionFailed);
}

// One read gives both the reader's model and the schema view: a document with literal
// operations is fetched once, as an rpc/encoded one is, and its operations call as their binding
// says, rpc/literal ones included.
TEST(NarvoGenImport, LiteralDocumentsAreFetchedOnceAndCallAsTheirBindingSays) {
  const struct {
    std::string Wsdl, Options;
  } cases[] = {
      {std::string(NARVO_FIXTURES) + "/cppgen/DocWrapped.wsdl",
       "SoapCallOptions('urn:DocWrapped', ssDocument, suLiteral, True, False)"},
      {std::string(NARVO_FIXTURES) + "/pascal/RpcLit.wsdl",
       "SoapCallOptions('urn:narvo:rpclit', ssRpc, suLiteral, False, False)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Wsdl);
    test::LoopbackServer server;
    test::CannedResponse wsdl;
    wsdl.Body = ReadFile(c.Wsdl);
    server.Respond(wsdl);
    TempDir dir;
    const std::string unit = ReadFile(ImportWSDL(server.Url("/s.wsdl"), dir / ""));
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_NE(unit.find(c.Options), std::string::npos) << unit;
  }
}

// The window's parameter list of an operation is the one its method is declared with in the
// unit: the unwrapped parameters of a wrapped operation, an rpc/literal operation's record.
TEST(NarvoGenBuilder, ParameterListIsTheDeclaredOne) {
  const std::string fixtures = NARVO_FIXTURES;
  for (const std::string& wsdl :
       {kCalcWsdl, fixtures + "/cppgen/DocWrapped.wsdl", fixtures + "/cppgen/DocBare.wsdl",
        fixtures + "/cppgen/RpcLiteral.wsdl", kCorpus + "axis-multibinding.wsdl"}) {
    SCOPED_TRACE(wsdl);
    TempDir dir;
    TSoapInterfaceBuilder builder(wsdl, "", Offline);
    std::vector<std::string> lists;
    builder.OnAcceptOperation = [&](TSoapInterfaceBuilder& b, const std::string& name, bool&) {
      bool hasResult = false;
      const std::string list = b.ParameterList(hasResult);
      EXPECT_EQ(hasResult, list.find("): ") != std::string::npos || list.rfind(": ", 0) == 0);
      lists.push_back((hasResult ? "function " : "procedure ") + name + list + ";");
    };
    builder.GenerateUnit(dir / "t.pas");
    const std::string unit = ReadFile(dir / "t.pas");
    ASSERT_FALSE(lists.empty());
    for (const std::string& l : lists) {
      EXPECT_NE(unit.find("    " + l + "\r\n"), std::string::npos) << l << "\n" << unit;
    }
    if (wsdl.ends_with("RpcLiteral.wsdl")) {
      EXPECT_EQ(lists.front(),
                "function Measure(const samples: WideString; var scale: Single): TStats;");
    }
    if (wsdl.ends_with("DocWrapped.wsdl")) {
      EXPECT_EQ(lists.front(), "function Add(a: Integer; b: Integer): Integer;");
    }
  }
}

TEST(NarvoGenTypes, XsdNamesToKindsDeclaredTypesAndAccessors) {
  const struct {
    const char* Xsd;
    TSoapDataType Kind;
    const char* Type;
    const char* In;
    const char* Out;
    bool Const;
  } cases[] = {
      {"string", xsdString, "WideString", "WideString", "WideString", true},
      {"boolean", xsdBoolean, "Boolean", "Boolean", "Boolean", false},
      {"float", xsdFloat, "Single", "Float", "Float", false},
      {"double", xsdDouble, "Double", "Float", "Float", false},
      {"decimal", xsdDecimal, "Currency", "Currency", "Currency", true},
      {"byte", xsdByte, "ShortInt", "Integer", "Integer", false},
      {"short", xsdShort, "SmallInt", "Integer", "Integer", false},
      {"int", xsdInteger, "Integer", "Integer", "Integer", false},
      {"long", xsdLong, "Int64", "Integer", "Int64", false},
      {"unsignedByte", xsdUnsignedByte, "Byte", "Integer", "Integer", false},
      {"unsignedShort", xsdUnsignedShort, "Word", "Integer", "Integer", false},
      {"unsignedInt", xsdUnsignedInt, "Cardinal", "Integer", "Integer", false},
      {"unsignedLong", xsdUnsignedLong, "Int64", "Integer", "Int64", false},
      {"date", xsdDate, "TDateTime", "DateTime", "DateTime", false},
      {"time", xsdTime, "TDateTime", "DateTime", "DateTime", false},
      {"dateTime", xsdTimeInstant, "TDateTime", "DateTime", "DateTime", false},
      {"timeInstant", xsdTimeInstant, "TDateTime", "DateTime", "DateTime", false},
      {"ArrayOfString", xsdArrayOfString, "Variant", "Variant", "Variant", true},
      {"ArrayOfLong", xsdArrayOfLong, "Variant", "Variant", "Variant", true},
      {"Base64Binary", xsdBase64Binary, "Variant", "Variant", "Variant", true},
      // Exact names only: prefixes, other cases and unknown names are anyType.
      {"xsd:int", xsdAnyType, "Variant", "Variant", "Variant", true},
      {"Int", xsdAnyType, "Variant", "Variant", "Variant", true},
      {"DateTime", xsdAnyType, "Variant", "Variant", "Variant", true},
      {"base64Binary", xsdAnyType, "Variant", "Variant", "Variant", true},
      {"", xsdAnyType, "Variant", "Variant", "Variant", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Xsd);
    const TSoapDataType k = SoapTypeFromXSDName(c.Xsd);
    EXPECT_EQ(k, c.Kind);
    EXPECT_STREQ(TypeNameFor(k), c.Type);
    EXPECT_STREQ(InputAccessorSuffix(k), c.In);
    EXPECT_STREQ(OutputAccessorSuffix(k), c.Out);
    EXPECT_EQ(IsConstInput(k), c.Const);
  }
  EXPECT_STREQ(SoapDataTypeNames[xsdAnyType], "xsdAnyType");
  EXPECT_STREQ(SoapDataTypeNames[xsdTimeInstant], "xsdTimeInstant");
  EXPECT_STREQ(SoapDataTypeNames[xsdCustom], "xsdCustom");
  EXPECT_STREQ(TypeNameFor(xsdCustom), "Variant");
}

TEST(NarvoGenTypes, LiteralsAndIdentifiers) {
  EXPECT_EQ(QuotedLiteral("urn:Calc#Add"), "'urn:Calc#Add'");
  EXPECT_EQ(QuotedLiteral(""), "''");
  EXPECT_EQ(QuotedLiteral("it's"), "'it''s'");
  EXPECT_EQ(QuotedLiteral("a\r\nb"), "'a'#13#10'b'");
  EXPECT_EQ(QuotedLiteral("\n"), "#10");
  EXPECT_EQ(PascalIdentifier("Add"), "Add");
  EXPECT_EQ(PascalIdentifier("prefixed-MyOperation"), "prefixed_MyOperation");
  EXPECT_EQ(PascalIdentifier("2nd"), "_2nd");
  EXPECT_EQ(PascalIdentifier(""), "_");
  EXPECT_EQ(PascalIdentifier("Type"), "&Type");
  EXPECT_EQ(PascalIdentifier("end"), "&end");
  EXPECT_EQ(PascalIdentifier("Ending"), "Ending");
}

// Names and values come from a document someone else wrote. None of them may end a literal,
// a comment or a declaration early and so put code of its own into the unit.
TEST(NarvoGenImport, HostileNamesStayInsideTheirLiteralsAndIdentifiers) {
  TempDir dir;
  const std::string messages =
      R"(<message name="In"><part name="it's" type="xsd:string"/><part name="x);Evil;(y" type="xsd:int"/></message>
<message name="Out"><part name="Result" type="xsd:int"/></message>
)";
  const std::string opXml = R"(Do&apos;); Halt; //)";
  const std::string unit = Generate(
      RpcWsdl(messages,
              "<operation name=\"" + opXml +
                  "\"><input message=\"tns:In\"/><output message=\"tns:Out\"/></operation>",
              BindingOp(opXml, "urn:a'&#13;&#10;Halt;"), "Evil}Port", "http://127.0.0.1/x'+Halt+'"),
      dir);
  const std::string body = ImplementationOf(unit, "TEvil_");
  ASSERT_FALSE(body.empty()) << unit;
  EXPECT_NE(body.find("function TEvil_.Do____Halt____(const it_s: WideString; x__Evil__y: "
                      "Integer): Integer;\r\n"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("   CallProcessor.BeginMethod('Do''); Halt; //', 'urn:a'''#13#10'Halt;');"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("   CallProcessor.AddInputParam('it''s').SetAsWideString(it_s);\r\n"),
            std::string::npos);
  EXPECT_NE(body.find("   CallProcessor.AddInputParam('x);Evil;(y').SetAsInteger(x__Evil__y);"),
            std::string::npos);
  EXPECT_NE(unit.find("Create(const URI: String = 'http://127.0.0.1/x''+Halt+''')"),
            std::string::npos);
  EXPECT_NE(unit.find("{TEvil_}\r\n"), std::string::npos);
}

struct CorpusCase {
  const char* File;
  const char* Failure; // part of the reader's cause when the document cannot be loaded
};

// The documents the reader refuses, and why; every other one must give a unit.
const CorpusCase kRefused[] = {
    {"wcf-bydexchange-remote-wsdl-import.wsdl", "remote imports are not fetched"},
    {"tricky-missing-message.wsdl", "message GetWeatherResponse, which is not defined"},
    {"tricky-undefined-prefix.wsdl", "prefix that is not declared"},
    {"tricky-no-message-parts.wsdl", "binding StudyMDLSoap, which is not defined"},
};

TEST(NarvoGenCorpus, EveryDocumentGivesAUnitOrTheLoadError) {
  namespace fs = std::filesystem;
  std::vector<std::string> documents;
  for (const std::string& path : test::CorpusDocuments()) {
    documents.push_back(fs::relative(path, kCorpus).string());
  }
  ASSERT_GE(documents.size(), 40u);
  for (const auto& doc : documents) {
    SCOPED_TRACE(doc);
    TempDir dir;
    const CorpusCase* refused = nullptr;
    for (const auto& c : kRefused) {
      refused = doc == c.File ? &c : refused;
    }
    try {
      const std::string file = ImportWSDL(kCorpus + doc, dir.Path().string(), Offline);
      EXPECT_EQ(refused, nullptr) << "expected the load error";
      const std::string unit = ReadFile(file);
      const std::string unitName = UnitNameOf(file);
      EXPECT_EQ(unit.rfind("unit " + unitName + ";\r\n", 0), 0u);
      EXPECT_TRUE(unit.ends_with("\r\nend.\r\n"));
      EXPECT_EQ(unit.find("\r\r"), std::string::npos);
      size_t lf = 0;
      for (size_t i = 0; i < unit.size(); ++i) {
        lf += unit[i] == '\n' && (i == 0 || unit[i - 1] != '\r');
      }
      EXPECT_EQ(lf, 0u) << "every line ends with CR LF";
    } catch (const ESoapInterfaceBuilderLoadError& e) {
      ASSERT_NE(refused, nullptr) << e.CauseMessage();
      EXPECT_EQ(e.Message(), "SoapInterfaceBuilder failed to Load \"" + kCorpus + doc + "\"");
      EXPECT_NE(e.CauseMessage().find(refused->Failure), std::string::npos) << e.CauseMessage();
      EXPECT_TRUE(fs::is_empty(dir.Path()));
    }
  }
}

// What a unit holds beyond what it always held, by document and options: SOAP 1.2 ports by
// default only where the document has no SOAP 1.1 port, all of them with AllSoap12Ports; header
// setters wherever headers are declared; fault classes where the unit changes anyway or with
// DeclaredFaults, so a SOAP 1.1 document without headers keeps its unit.
TEST(NarvoGenBuilder, UnitOptionsDecideWhatADocumentGets) {
  const std::string fixtures = NARVO_FIXTURES;
  struct TCase {
    std::string Wsdl;
    TUnitOptions Options;
    std::vector<std::string> Has, HasNot;
  };
  const std::string faults = fixtures + "/wsdl/corpus/wsdl/interop-r4-complex-rpcenc-faults.wsdl";
  const std::vector<TCase> cases = {
      {fixtures + "/wsdl/MixedPorts.wsdl",
       {},
       {"ICalc = interface", "IEcho = interface"},
       {"svSoap12", "IEcho12 = interface"}},
      {fixtures + "/wsdl/MixedPorts.wsdl",
       {true, false},
       {"IEcho12 = interface", "svSoap12", "IEcho = interface"},
       {}},
      {faults, {}, {}, {"class(ESoapCallException)", "CreateFrom"}},
      {faults,
       {false, true},
       {"  EComplexFault = class(ESoapCallException)\r\n  end;",
        "  EComplexFault_2 = class(ESoapCallException)",
        "     on Fault: ESoapCallException do\r\n     begin\r\n"
        "       if Fault.FindDetail('",
        "         raise EComplexFault.CreateFrom(Fault);\r\n", "       raise;\r\n"},
       {}},
      {fixtures + "/pascal/Device12.wsdl",
       {},
       {"svSoap12, ''));", "procedure SetSessionHeader(const Value: WideString);",
        "  EInvalidHostname = class(ESoapCallException)",
        "if Fault.FindDetail('InvalidHostnameFault', 'urn:narvo:test:dev12') <> nil then"},
       {}},
      // A SOAP 1.1 document with headers: setters of each kind, and its fault class, since the
      // unit changes anyway; the header shared by two operations is one setter and one field.
      {fixtures + "/pascal/Headers11.wsdl",
       {},
       {"procedure SetTokenHeader(const Value: WideString);",
        "procedure SetClientHeader(const Value: TClient);",
        "procedure SetExtraHeader(const Value: TSoapElement);",
        "  FTokenHeader := TSoapElement.Create('Token', 'urn:narvo:test:hdr');\r\n"
        "  FTokenHeader.SetAsWideString(Value);",
        "  FClientHeader := ClientToElement(Value, 'Client', 'urn:narvo:test:hdr');",
        "    FExtraHeader := Value.Clone;", "  ERefused = class(ESoapCallException)",
        "   CallProcessor.ClearRequestHeaders;\r\n   if FTokenHeader <> nil then\r\n"
        "     CallProcessor.AddRequestHeader(FTokenHeader);\r\n   CallProcessor.BeginMethod("},
       {"svSoap12"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Wsdl + (c.Options.AllSoap12Ports ? " soap12" : "") +
                 (c.Options.DeclaredFaults ? " faults" : ""));
    TempDir dir;
    const std::string unit = ReadFile(ImportWSDL(c.Wsdl, dir.Path().string(), Offline, c.Options));
    for (const std::string& text : c.Has) {
      EXPECT_NE(unit.find(text), std::string::npos) << text << "\n---\n" << unit;
    }
    for (const std::string& text : c.HasNot) {
      EXPECT_EQ(unit.find(text), std::string::npos) << text;
    }
  }
  // One field per header part, however many operations send it.
  TempDir dir;
  const std::string unit =
      ReadFile(ImportWSDL(fixtures + "/pascal/Headers11.wsdl", dir.Path().string(), Offline));
  size_t fields = 0;
  for (size_t at = unit.find("    FTokenHeader: TSoapElement;"); at != std::string::npos;
       at = unit.find("    FTokenHeader: TSoapElement;", at + 1)) {
    ++fields;
  }
  EXPECT_EQ(fields, 1u);
}

} // namespace
} // namespace narvo
