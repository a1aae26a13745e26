// Generated units are Pascal that compiles: the worked example, the edge cases, hostile and
// clashing names, a WSDL file name that is no identifier, and every word the compiler might
// reserve, compiled with Free Pascal in Delphi mode against the runtime's own Pascal unit
// (bindings/pascal/uSoapProcessor.pas). The corpus units are compiled by tests/pascal.
#include "uSoapIntfBuilder.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

namespace narvo {
namespace {

using test::ReadFile;
using test::TempDir;

const std::string kFixtures = std::string(NARVO_FIXTURES) + "/narvogen/";
// Compiles one unit or program in its own folder, without linking a program (which would need
// the runtime's library); returns the compiler's errors, "" when it compiled.
std::string Compile(const std::string& unitFile) {
  const std::filesystem::path p(unitFile);
  const std::string cmd = "cd '" + p.parent_path().string() +
                          "' && '" NARVO_FPC "' -Mdelphi -Cn -ve -Fu'" NARVO_PASCAL_UNITS "' -FU'" +
                          p.parent_path().string() + "' '" + p.filename().string() + "' 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) {
    return "cannot start fpc";
  }
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    out.append(buf, n);
  }
  return pclose(f) == 0 ? "" : out;
}

TEST(NarvoGenPascal, FixtureUnitsCompile) {
  for (const std::string& wsdl :
       {std::string(NARVO_FIXTURES) + "/wsdl/Calc.wsdl", kFixtures + "Edge.wsdl",
        kFixtures + "Hostile.wsdl", kFixtures + "Clash.wsdl",
        std::string(NARVO_FIXTURES) + "/cppgen/UnlistedOutputs.wsdl"}) {
    SCOPED_TRACE(wsdl);
    TempDir dir;
    const std::string unit = ImportWSDL(wsdl, dir.Path().string());
    EXPECT_EQ(Compile(unit), "");
  }
}

// A program reaches the renamed members by the unit's identifiers: the operation named like the
// constructor, an overload, and the ports whose names were taken.
TEST(NarvoGenPascal, ProgramUsesClashingNamesThroughTheirIdentifiers) {
  TempDir dir;
  ImportWSDL(kFixtures + "Clash.wsdl", dir.Path().string());
  const std::string program = dir.Write("UseClash.pas", R"(program UseClash;
uses Clash_Narvo;
var C: IClash; O: ISoapObject_2; I: Interface_2; X: Double;
begin
  C := CoClash.Create('http://127.0.0.1:1/');
  if False then begin
    C.create_2('x');
    C.Add(1, 2);
    C.Add_2(1);
    C.GetItem_2('y');
    C.Find('r', 1, True, 0, 0, 2, X);
    C.&type;
    C.Type_2;
  end;
  O := CoSoapObject_2.Create;
  I := Conterface_2.Create;
end.
)");
  EXPECT_EQ(Compile(program), "");
}

// A WSDL file whose name is no identifier gives a unit whose file and unit names are one
// identifier, so a program can name it in its uses clause.
TEST(NarvoGenPascal, FileNameThatIsNoIdentifierGivesAUsableUnit) {
  TempDir dir;
  const std::string wsdl = dir.Write("my-calc.wsdl", ReadFile(NARVO_FIXTURES "/wsdl/Calc.wsdl"));
  const std::string unit = ImportWSDL(wsdl, dir.Path().string());
  EXPECT_EQ(std::filesystem::path(unit).filename(), "my_calc_Narvo.pas");
  EXPECT_EQ(ReadFile(unit).rfind("unit my_calc_Narvo;\r\n", 0), 0u);
  const std::string program = dir.Write("UseMyCalc.pas", "program UseMyCalc;\n"
                                                         "uses my_calc_Narvo;\n"
                                                         "var C: ICalc;\n"
                                                         "begin\n"
                                                         "  C := CoCalc.Create;\n"
                                                         "end.\n");
  EXPECT_EQ(Compile(program), "");
}

// Every word fpc might treat as more than an identifier (the words it reserves in Delphi mode,
// those of its other modes, the directives and the parameter modifiers) as the name of an
// operation, of a const, a var and an out parameter. The generator escapes the ones it must;
// a word it misses stops the compile and is named in the error.
TEST(NarvoGenPascal, EveryKeywordWorksAsOperationAndParameterName) {
  const char* const words[] = {
      // Reserved in Delphi mode.
      "and", "array", "as", "asm", "begin", "bitpacked", "case", "class", "const", "constructor",
      "destructor", "dispinterface", "div", "do", "downto", "else", "end", "except", "exports",
      "file", "finalization", "finally", "for", "function", "goto", "if", "implementation", "in",
      "inherited", "initialization", "interface", "is", "label", "library", "mod", "nil", "not",
      "object", "of", "or", "otherwise", "packed", "procedure", "program", "property", "raise",
      "record", "repeat", "resourcestring", "set", "shl", "shr", "string", "then", "threadvar",
      "to", "try", "type", "unit", "until", "uses", "var", "while", "with", "xor",
      // Reserved in other modes, directives and modifiers: identifiers in Delphi mode.
      "absolute", "abstract", "alias", "assembler", "at", "c", "cdecl", "constref", "cppclass",
      "cppdecl", "default", "deprecated", "dynamic", "enumerator", "experimental", "export",
      "external", "far", "final", "forward", "generic", "helper", "implements", "index", "inline",
      "interrupt", "local", "message", "name", "near", "nodefault", "nostackframe", "objcclass",
      "on", "operator", "out", "overload", "override", "package", "pascal", "platform", "private",
      "protected", "public", "published", "read", "register", "reintroduce", "requires", "return",
      "safecall", "sealed", "softfloat", "specialize", "static", "stdcall", "stored", "strict",
      "unimplemented", "univ", "varargs", "virtual", "weakexternal", "write"};
  // Per word an operation with a string input of the same name; then one operation with every
  // word as an in/out part, and one with every word as an output part.
  auto op = [](const std::string& name, const std::string& in, const std::string& out) {
    return std::pair{"<operation name=\"" + name + "\"><input message=\"tns:" + in +
                         "\"/><output message=\"tns:" + out + "\"/></operation>\n",
                     "<operation name=\"" + name + "\"><soap:operation soapAction=\"urn:K#" + name +
                         "\"/><input><soap:body use=\"encoded\" namespace=\"urn:K\"/></input>"
                         "<output><soap:body use=\"encoded\" namespace=\"urn:K\"/></output>"
                         "</operation>\n"};
  };
  std::string messages = "<message name=\"Empty\"/>\n", allParts, portOps, bindingOps;
  for (const std::string w : words) {
    messages +=
        "<message name=\"" + w + "In\"><part name=\"" + w + "\" type=\"xsd:string\"/></message>\n";
    allParts += "<part name=\"" + w + "\" type=\"xsd:int\"/>";
    const auto [p, b] = op(w, w + "In", "Empty");
    portOps += p;
    bindingOps += b;
  }
  messages += "<message name=\"All\">" + allParts + "</message>\n";
  for (const auto& [p, b] : {op("InOut", "All", "All"), op("Outs", "Empty", "All")}) {
    portOps += p;
    bindingOps += b;
  }
  TempDir dir;
  const std::string wsdl = dir.Write(
      "Keywords.wsdl",
      R"(<?xml version="1.0"?>
<definitions targetNamespace="urn:K" xmlns="http://schemas.xmlsoap.org/wsdl/"
  xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:xsd="http://www.w3.org/2001/XMLSchema"
  xmlns:tns="urn:K">
)" + messages +
          "<portType name=\"PT\">" + portOps +
          "</portType>\n<binding name=\"B\" type=\"tns:PT\"><soap:binding style=\"rpc\" "
          "transport=\"http://schemas.xmlsoap.org/soap/http\"/>" +
          bindingOps +
          "</binding>\n<service name=\"S\"><port name=\"KSoapPort\" binding=\"tns:B\">"
          "<soap:address location=\"http://127.0.0.1/k\"/></port></service>\n</definitions>\n");
  const std::string unit = ImportWSDL(wsdl, dir.Path().string());
  EXPECT_EQ(Compile(unit), "");
}

// Units with what the options and declarations add (SOAP 1.2 ports, header setters of every
// kind, fault classes) compile too.
TEST(NarvoGenPascal, UnitsWithHeadersFaultsAndSoap12PortsCompile) {
  const std::string fixtures = NARVO_FIXTURES;
  const std::vector<std::pair<std::string, TUnitOptions>> cases = {
      {fixtures + "/wsdl/MixedPorts.wsdl", {true, false}},
      {fixtures + "/wsdl/corpus/wsdl/interop-r4-complex-rpcenc-faults.wsdl", {false, true}},
      {fixtures + "/pascal/Headers11.wsdl", {}},
      {fixtures + "/pascal/Device12.wsdl", {}},
  };
  for (const auto& [wsdl, options] : cases) {
    SCOPED_TRACE(wsdl);
    TempDir dir;
    const std::string unit = ImportWSDL(wsdl, dir.Path().string(), nullptr, options);
    EXPECT_EQ(Compile(unit), "") << ReadFile(unit);
  }
}

} // namespace
} // namespace narvo
