// The toolkit's WSDL reader against the public corpus, the worked Calc example, WSML, HTTP
// loading and hostile documents.
#include "LoopbackServer.h"
#include "TempDir.h"
#include "WsdlDump.h"

#include "wsdl/ucWSDLReader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <unistd.h>

namespace narvo {
namespace {

using test::DumpReader;

const std::string kCorpus = std::string(NARVO_FIXTURES) + "/wsdl/corpus/wsdl/";

std::shared_ptr<IWSDLReader> OfflineReader() {
  auto r = CreateWSDLReader();
  r->SetProperty("RemoteImports", Variant("skip-schemas"));
  return r;
}

int Count(const std::string& dump, const std::string& prefix) {
  int n = 0;
  size_t pos = 0;
  while ((pos = dump.find("\n" + prefix, pos)) != std::string::npos) {
    ++n;
    ++pos;
  }
  return n + (dump.rfind(prefix, 0) == 0 ? 1 : 0);
}

std::string LoadError(IWSDLReader& r, const std::string& wsdl, const std::string& wsml = "") {
  try {
    r.Load(Utf8ToUtf16(wsdl), Utf8ToUtf16(wsml));
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Source, "WSDLReader");
    return e.Message();
  }
  return "";
}

struct CorpusCase {
  const char* File;
  int Services, Ports, Operations; // -1 services: the load must fail
  const char* Failure;             // part of the failure message
};

// Every document of the corpus; broken ones fail with a message naming the fault.
const CorpusCase kCorpusCases[] = {
    {"interop-r2-base.wsdl", 1, 1, 14, ""},
    {"interop-r2-groupB.wsdl", 1, 1, 4, ""},
    {"interop-r2-axis-combined.wsdl", 1, 1, 31, ""},
    {"interop-r3-import1/interop-r3-import1.wsdl", 1, 1, 1, ""},
    {"interop-r3-import3/interop-r3-import3.wsdl", 2, 2, 3, ""},
    {"interop-r3-doclit-params.wsdl", 1, 1, 4, ""},
    {"interop-r4-complex-rpcenc-faults.wsdl", 1, 1, 5, ""},
    {"interop-r5-basetypes.wsdl", 1, 1, 34, ""},
    {"google-search-2002.wsdl", 1, 1, 3, ""},
    {"jira-soapservice-v2.wsdl", 1, 1, 113, ""},
    {"sugarcrm-nusoap.wsdl", 1, 1, 63, ""},
    {"raa-2.4-soap4r.wsdl", 1, 1, 22, ""},
    {"glue-calculator.wsdl", 1, 1, 4, ""},
    {"gsoap-mms-mizgis.wsdl", 1, 1, 16, ""},
    {"soaplite-hello-rpcenc.wsdl", 1, 1, 1, ""},
    {"axis-inout.wsdl", 1, 1, 28, ""},
    {"axis-parameterorder.wsdl", 1, 1, 13, ""},
    {"axis-comprehensive-types.wsdl", 1, 1, 82, ""},
    {"rails-actionwebservice.wsdl", 1, 1, 3, ""},
    {"ms-terraservice.wsdl", 1, 1, 16, ""},
    {"asmx-economic-1511ops.wsdl", 1, 1, 1511, ""},
    {"asmx-wrapped-inout.wsdl", 1, 1, 7, ""},
    {"asmx-dataservice-httpget.wsdl", 1, 1, 2, ""},
    {"asmx-soapbox-dataset-import/asmx-soapbox-dataset-import.wsdl", 1, 1, 32, ""},
    {"wcf-enzo/wcf-enzo.wsdl", 1, 1, 27, ""},
    {"wcf-farequote/wcf-farequote.wsdl", 1, 1, 1, ""},
    {"wcf-teamsoftware-remote-xsd.wsdl", 1, 1, 26, ""},
    {"wcf-bydexchange-remote-wsdl-import.wsdl", -1, 0, 0, "remote imports are not fetched"},
    {"whitemesa-soap12-test.wsdl", 1, 0, 0, ""},
    {"axis2-blzservice-3ports.wsdl", 1, 1, 1, ""},
    {"nodesoap-multi-service.wsdl", 2, 3, 3, ""},
    {"axis-multibinding.wsdl", 1, 3, 6, ""},
    {"msexchange-ews/msexchange-ews.wsdl", 1, 1, 34, ""},
    {"axis-import-chain/axis-import-chain.wsdl", 1, 2, 4, ""},
    {"nodesoap-rpcexample-soap12.wsdl", 1, 0, 0, ""},
    {"tricky-missing-message.wsdl", -1, 0, 0, "message GetWeatherResponse, which is not defined"},
    {"tricky-nonidentifier-opnames.wsdl", 1, 1, 2, ""},
    {"tricky-undefined-prefix.wsdl", -1, 0, 0, "prefix that is not declared"},
    {"tricky-no-message-parts.wsdl", -1, 0, 0, "binding StudyMDLSoap, which is not defined"},
    {"tricky-no-service-two-bindings.wsdl", 0, 0, 0, ""},
};

TEST(WsdlCorpus, EveryDocumentLoadsOrFailsWithItsReason) {
  for (const auto& c : kCorpusCases) {
    SCOPED_TRACE(c.File);
    auto r = OfflineReader();
    if (c.Services < 0) {
      EXPECT_NE(LoadError(*r, kCorpus + c.File).find(c.Failure), std::string::npos)
          << LoadError(*r, kCorpus + c.File);
      EXPECT_EQ(DumpReader(*r), "") << "a failed load holds no document";
      continue;
    }
    ASSERT_EQ(LoadError(*r, kCorpus + c.File), "");
    const std::string d = DumpReader(*r);
    EXPECT_EQ(Count(d, "S "), c.Services);
    EXPECT_EQ(Count(d, "  P "), c.Ports);
    EXPECT_EQ(Count(d, "    O "), c.Operations);
  }
}

TEST(WsdlCorpus, WorkedExampleGivesItsTable) {
  auto r = CreateWSDLReader();
  ASSERT_EQ(LoadError(*r, std::string(NARVO_FIXTURES) + "/wsdl/Calc.wsdl"), "");
  EXPECT_EQ(DumpReader(*r), "S Calc\n"
                            "  P CalcSoapPort /calc/calc.asp rpc\n"
                            "    O Add [urn:Calc#Add] rpc\n"
                            "      M a a int -1 0 3\n"
                            "      M b b int -1 1 3\n"
                            "      M Result Result int 0 -1 3\n"
                            "    O Stamp [urn:Calc#Stamp] rpc\n"
                            "      M When When dateTime 1 0 7\n"
                            "      M Note Note string -1 1 8\n"
                            "    O Echo [urn:Calc#Echo] rpc\n"
                            "      M Text Text string -1 0 8\n"
                            "      M Result Result string 0 -1 8\n"
                            "      M Count Count long 0 1 20\n");
}

// ForEach goes on from where the enumerator stands and stops at its limit; against an
// enumerator that misbehaves (the reader's own cannot) it stops at an item that is not there
// and stays bounded when the items never end.
TEST(WsdlEnumerators, ForEachVisitsInOrderFromWhereTheEnumeratorStands) {
  auto r = CreateWSDLReader();
  ASSERT_EQ(LoadError(*r, std::string(NARVO_FIXTURES) + "/wsdl/Calc.wsdl"), "");
  std::shared_ptr<IEnumWSDLService> services;
  r->GetSoapServices(services);
  std::shared_ptr<IWSDLService> calc;
  ASSERT_EQ(ForEach(*services, [&](const std::shared_ptr<IWSDLService>& s) { calc = s; }), 1u);
  std::shared_ptr<IEnumWSDLPorts> ports;
  calc->GetSoapPorts(ports);
  std::shared_ptr<IWSDLPort> port;
  ASSERT_EQ(ForEach(*ports, [&](const std::shared_ptr<IWSDLPort>& p) { port = p; }), 1u);
  std::shared_ptr<IEnumWSDLOperations> ops;
  port->GetSoapOperations(ops);
  std::vector<std::u16string> names;
  const auto name = [&](const std::shared_ptr<IWSDLOperation>& o) { names.push_back(o->name()); };
  EXPECT_EQ(ForEach(*ops, name, 2), 2u);
  EXPECT_EQ(ForEach(*ops, name), 1u);
  EXPECT_EQ(ForEach(*ops, name), 0u) << "the end stays the end";
  ops->Reset();
  EXPECT_EQ(ForEach(*ops, name, 0), 0u);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Add", u"Stamp", u"Echo"}));

  // Hands out the same service over and over, a null one at nullAt; it ends only after 5000,
  // so a ForEach that ignored its limit fails here instead of hanging.
  class TBrokenServices : public IEnumWSDLService {
  public:
    TBrokenServices(std::shared_ptr<IWSDLService> item, int nullAt)
        : item_(std::move(item)), nullAt_(nullAt) {}
    void Next(int32_t count, std::shared_ptr<IWSDLService>& item, int32_t& fetched) override {
      fetched = count == 1 && handedOut_ < 5000 ? 1 : 0;
      item = fetched == 0 || ++handedOut_ == nullAt_ ? nullptr : item_;
    }
    void Reset() override { handedOut_ = 0; }

  private:
    std::shared_ptr<IWSDLService> item_;
    int nullAt_;
    int handedOut_ = 0;
  };
  TBrokenServices endless(calc, 0);
  EXPECT_EQ(ForEach(
                endless, [](const auto&) {}, 1000),
            1000u);
  TBrokenServices hole(calc, 3);
  EXPECT_EQ(ForEach(hole, [](const std::shared_ptr<IWSDLService>& s) { ASSERT_NE(s, nullptr); }),
            2u);
}

// Finds one operation's mapper lines in a dump.
std::string OperationBlock(const std::string& dump, const std::string& op) {
  const size_t at = dump.find("    O " + op + " ");
  if (at == std::string::npos) {
    return "";
  }
  const size_t end = dump.find("    O ", at + 1);
  return dump.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(WsdlCorpus, PartsInDetail) {
  struct Case {
    const char* File;
    const char* Operation;
    const char* Block;
  };
  const Case cases[] = {
      // Reversed order; an output left out of parameterOrder carries the return value.
      {"axis-parameterorder.wsdl", "fiveIn",
       "    O fiveIn [] rpc\n      M one one int -1 4 3\n      M two two int -1 3 3\n"
       "      M three three int -1 2 3\n      M four four int -1 1 3\n      M five five int -1 0 "
       "3\n"},
      {"axis-parameterorder.wsdl", "someInoutPartialOrder1",
       "    O someInoutPartialOrder1 [] rpc\n      M one one int 1 2 3\n      M two two int 1 1 3\n"
       "      M three three int 0 -1 3\n      M four four int 0 0 3\n"},
      // Outputs named in parameterOrder are output parameters; the order names a part
      // (outputString) that the message lacks, which takes no place.
      {"interop-r2-groupB.wsdl", "echoStructAsSimpleTypes",
       "    O echoStructAsSimpleTypes [groupB#echoStructAsSimpleTypes] rpc\n"
       "      M inputStruct inputStruct SOAPStruct -1 0 9\n"
       "      M outputInteger outputInteger int 0 1 3\n"
       "      M outputFloat outputFloat float 0 2 4\n"},
      // SOAP-encoded arrays and base64.
      {"interop-r2-base.wsdl", "echoStringArray",
       "    O echoStringArray [InteropBase#echoStringArray] rpc\n"
       "      M inputStringArray inputStringArray ArrayOfstring -1 0 8200\n"
       "      M return return ArrayOfstring 0 -1 8200\n"},
      // document/literal wrapped: the two `parameters` parts are different elements.
      {"ms-terraservice.wsdl", "ConvertLonLatPtToNearestPlace",
       "    O ConvertLonLatPtToNearestPlace [http://msrmaps.com/ConvertLonLatPtToNearestPlace] "
       "document\n"
       "      M parameters ConvertLonLatPtToNearestPlace ConvertLonLatPtToNearestPlace -1 0 9\n"
       "      M parameters ConvertLonLatPtToNearestPlaceResponse "
       "ConvertLonLatPtToNearestPlaceResponse 0 -1 9\n"},
      // Types only in unfetched remote schemas: the parts are listed, their types unknown.
      {"wcf-teamsoftware-remote-xsd.wsdl", "GetVersion", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " " + c.Operation);
    auto r = OfflineReader();
    ASSERT_EQ(LoadError(*r, kCorpus + c.File), "");
    const std::string block = OperationBlock(DumpReader(*r), c.Operation);
    if (*c.Block) {
      EXPECT_EQ(block, c.Block);
    }
  }
}

TEST(WsdlCorpus, RemoteSchemaLeftUnfetchedGivesUnknownTypes) {
  auto r = OfflineReader();
  ASSERT_EQ(LoadError(*r, kCorpus + "wcf-teamsoftware-remote-xsd.wsdl"), "");
  std::shared_ptr<IEnumWSDLService> ss;
  r->GetSoapServices(ss);
  std::shared_ptr<IWSDLService> s;
  int32_t got = 0;
  ss->Next(1, s, got);
  ASSERT_EQ(got, 1);
  std::shared_ptr<IEnumWSDLPorts> ps;
  s->GetSoapPorts(ps);
  std::shared_ptr<IWSDLPort> p;
  ps->Next(1, p, got);
  ASSERT_EQ(got, 1);
  std::shared_ptr<IEnumWSDLOperations> os;
  p->GetSoapOperations(os);
  std::shared_ptr<IWSDLOperation> o;
  os->Next(1, o, got);
  ASSERT_EQ(got, 1);
  std::shared_ptr<IEnumSoapMappers> ms;
  o->GetOperationParts(ms);
  std::shared_ptr<ISoapMapper> m;
  ms->Next(1, m, got);
  ASSERT_EQ(got, 1);
  EXPECT_EQ(m->partName(), u"parameters");
  EXPECT_EQ(m->elementType(), u"");
  EXPECT_EQ(m->schemaNamespace(), u"");
  EXPECT_EQ(m->variantType(), varVariant);
  EXPECT_EQ(m->xmlNameSpace(), u"http://tempuri.org/");
  // With remote imports refused altogether the same document fails.
  auto strict = CreateWSDLReader();
  strict->SetProperty("RemoteImports", Variant("none"));
  EXPECT_NE(LoadError(*strict, kCorpus + "wcf-teamsoftware-remote-xsd.wsdl")
                .find("remote imports are not fetched"),
            std::string::npos);
}

TEST(WsdlReader, MapperValuesAndEnumeratorProtocol) {
  auto r = CreateWSDLReader();
  ASSERT_EQ(LoadError(*r, std::string(NARVO_FIXTURES) + "/wsdl/Calc.wsdl"), "");
  std::shared_ptr<IEnumWSDLService> ss;
  r->GetSoapServices(ss);
  std::shared_ptr<IWSDLService> s;
  int32_t got = -1;
  ss->Next(2, s, got); // only one at a time is handed out
  EXPECT_EQ(got, 0);
  ss->Next(1, s, got);
  ASSERT_EQ(got, 1);
  ss->Next(1, s, got);
  EXPECT_EQ(got, 0);
  ss->Reset();
  ss->Next(1, s, got);
  ASSERT_EQ(got, 1);
  std::shared_ptr<IEnumWSDLPorts> ps;
  s->GetSoapPorts(ps);
  std::shared_ptr<IWSDLPort> p;
  ps->Next(1, p, got);
  EXPECT_EQ(p->transport(), u"http://schemas.xmlsoap.org/soap/http");
  std::shared_ptr<IEnumWSDLOperations> os;
  p->GetSoapOperations(os);
  std::shared_ptr<IWSDLOperation> o;
  os->Next(1, o, got);
  EXPECT_EQ(o->preferredEncoding(), u"UTF-8");
  EXPECT_EQ(o->objectProgId(), u"");
  std::shared_ptr<IEnumSoapMappers> ms;
  o->GetOperationParts(ms);
  std::shared_ptr<ISoapMapper> m;
  ms->Next(1, m, got);
  EXPECT_EQ(m->messageName(), u"Calc.Add");
  EXPECT_EQ(m->xmlNameSpace(), u"http://www.w3.org/2001/XMLSchema");
  EXPECT_EQ(m->schemaNamespace(), u"http://www.w3.org/2001/XMLSchema");
  EXPECT_EQ(m->parameterOrder(), 0);
  EXPECT_TRUE(m->comValue().IsEmpty());
  // The snapshot outlives the reader and a later load.
  ASSERT_EQ(LoadError(*r, kCorpus + "glue-calculator.wsdl"), "");
  r.reset();
  EXPECT_EQ(m->partName(), u"a");
  ms->Next(1, m, got);
  EXPECT_EQ(m->partName(), u"b");
}

const char* kWsml = R"(<servicemapping name="Calc">
  <service name="Calc">
    <using PROGID="Calc.Engine.1" cachable="0" ID="CalcObject"/>
    <port name="CalcSoapPort">
      <operation name="Echo">
        <execute uses="CalcObject" method="EchoText" dispID="3"/>
      </operation>
    </port>
  </service>
</servicemapping>)";

TEST(WsdlReader, WsmlSuppliesObjectAndMethod) {
  test::TempDir dir;
  const std::string wsml = dir.Write("Calc.wsml", kWsml);
  auto r = CreateWSDLReader();
  ASSERT_EQ(LoadError(*r, std::string(NARVO_FIXTURES) + "/wsdl/Calc.wsdl", wsml), "");
  std::shared_ptr<IEnumWSDLService> ss;
  r->GetSoapServices(ss);
  std::shared_ptr<IWSDLService> s;
  int32_t got = 0;
  ss->Next(1, s, got);
  std::shared_ptr<IEnumWSDLPorts> ps;
  s->GetSoapPorts(ps);
  std::shared_ptr<IWSDLPort> p;
  ps->Next(1, p, got);
  std::shared_ptr<IEnumWSDLOperations> os;
  p->GetSoapOperations(os);
  std::vector<std::pair<std::u16string, std::u16string>> seen;
  ForEach(
      *os,
      [&](const std::shared_ptr<IWSDLOperation>& o) {
        seen.emplace_back(o->objectProgId(), o->objectMethod());
      },
      10);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(std::u16string(), std::u16string()));
  EXPECT_EQ(seen[2], std::make_pair(std::u16string(u"Calc.Engine.1"), std::u16string(u"EchoText")));
  // A WSML location that is named must load.
  EXPECT_NE(LoadError(*r, std::string(NARVO_FIXTURES) + "/wsdl/Calc.wsdl", dir / "missing.wsml")
                .find("Cannot open"),
            std::string::npos);
  EXPECT_NE(LoadError(*r, std::string(NARVO_FIXTURES) + "/wsdl/Calc.wsdl",
                      dir.Write("bad.wsml", "<definitions/>"))
                .find("not a WSML document"),
            std::string::npos);
}

const char* kTinyHead = R"(<?xml version="1.0"?>
<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" targetNamespace="urn:t" xmlns:tns="urn:t">
)";

TEST(WsdlReader, LoadFailuresNameTheirCause) {
  test::TempDir dir;
  struct Case {
    std::string Location;
    const char* Expected;
    int32_t Code;
  };
  const Case cases[] = {
      {dir / "nowhere.wsdl", "Cannot open", wsdlerror::kUnreadable},
      {"", "No WSDL location", wsdlerror::kUnreadable},
      {"ftp://127.0.0.1/x.wsdl", "only http, https and file", wsdlerror::kUnreadable},
      {dir.Write("bad.wsdl", "<definitions><oops></definitions>"), "not well-formed XML",
       wsdlerror::kMalformed},
      {dir.Write("empty.wsdl", ""), "not well-formed XML", wsdlerror::kMalformed},
      {dir.Write("html.wsdl", "<html><body>Not here</body></html>"), "not a WSDL 1.1 document",
       wsdlerror::kNotWsdl},
      {dir.Write("imp.wsdl",
                 std::string(kTinyHead) + "<import location=\"gone.wsdl\"/></definitions>"),
       "Cannot resolve an import", wsdlerror::kUnreadable},
      {dir.Write("dir.wsdl", std::string(kTinyHead) + "<import location=\".\"/></definitions>"),
       "not a regular file", wsdlerror::kUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Location);
    auto r = CreateWSDLReader();
    try {
      r->Load(Utf8ToUtf16(c.Location), u"");
      ADD_FAILURE() << "loaded";
    } catch (const EOleException& e) {
      EXPECT_NE(e.Message().find(c.Expected), std::string::npos) << e.Message();
      EXPECT_EQ(e.ErrorCode, c.Code);
    }
  }
}

TEST(WsdlReader, MessagesNeverShowTheUrlsPassword) {
  // A document that fails after it was fetched: the message names it, without the password.
  test::LoopbackServer server;
  test::CannedResponse broken;
  broken.Body = "<definitions><oops></definitions>";
  server.Respond(broken);
  const std::string url = server.Url("/x.wsdl");
  const std::string secret = "http://bob:hunter2@" + url.substr(std::string("http://").size());
  try {
    CreateWSDLReader()->Load(Utf8ToUtf16(secret), u"");
    ADD_FAILURE() << "loaded";
  } catch (const EOleException& e) {
    EXPECT_NE(e.Message().find("not well-formed XML"), std::string::npos) << e.Message();
    EXPECT_EQ(e.Message().find("hunter2"), std::string::npos) << e.Message();
  }
  TWSDLReader component(nullptr);
  try {
    component.Read(secret, "");
    ADD_FAILURE() << "loaded";
  } catch (const EWSDLReadError& e) {
    EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Cannot read WSDL file (source: http://"),
              std::string::npos)
        << e.what();
  }
}

// Declarations below the root: on a schema, a message, a binding, a type, and one that rebinds
// the SOAP prefix for a single binding operation. Each name resolves where it is written.
const char* kScopedNamespaces = R"(<?xml version="1.0"?>
<w:definitions xmlns:w="http://schemas.xmlsoap.org/wsdl/" targetNamespace="urn:a"
    xmlns:tns="urn:a" xmlns:x="http://www.w3.org/2001/XMLSchema">
  <w:types>
    <schema xmlns="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:a"
        xmlns:enc="http://schemas.xmlsoap.org/soap/encoding/" xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/">
      <simpleType name="Color"><restriction base="string"/></simpleType>
      <simpleType name="Num" xmlns:q="http://www.w3.org/2001/XMLSchema"><restriction base="q:short"/></simpleType>
      <complexType name="ArrOfNum"><complexContent><restriction base="enc:Array">
        <attribute ref="enc:arrayType" wsdl:arrayType="tns:Num[]"/></restriction></complexContent></complexType>
      <element name="Typed" type="tns:ArrOfNum"/>
    </schema>
    <x:schema targetNamespace="urn:b" xmlns:tns="urn:b" xmlns:x="http://www.w3.org/2000/10/XMLSchema">
      <x:complexType name="Rec"><x:all><x:element name="b" type="x:int"/></x:all></x:complexType>
    </x:schema>
  </w:types>
  <w:message name="In" xmlns:t2="urn:b"><w:part name="p1" type="tns:Color"/><w:part name="p2" type="t2:Rec"/>
    <w:part xmlns:w="urn:not-wsdl" name="gone" type="x:int"/><w:part name="h" type="x:string"/></w:message>
  <w:message name="Out"><w:part name="t" element="tns:Typed"/></w:message>
  <w:portType name="PT">
    <w:operation name="Go"><w:input message="tns:In"/><w:output message="tns:Out"/></w:operation>
    <w:operation name="Go2"><w:input message="tns:In"/></w:operation>
  </w:portType>
  <binding name="B" type="tns:PT" xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:s="http://schemas.xmlsoap.org/wsdl/soap/">
    <s:binding style="rpc" transport="http://schemas.xmlsoap.org/soap/http"/>
    <operation name="Go"><s:operation soapAction="urn:go"/><input><s:body use="literal"/>
      <s:header message="tns:In" part="h" use="literal"/></input><output><s:body use="literal"/></output></operation>
    <operation name="Go2" xmlns:s="urn:not-soap"><s:operation soapAction="ignored"/>
      <input><s:body parts="p1"/></input></operation>
  </binding>
  <w:service name="Svc"><w:port name="P" binding="tns:B">
    <soap:address xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" location="http://127.0.0.1/x"/></w:port></w:service>
</w:definitions>)";

TEST(WsdlReader, NamespacesDeclaredBelowTheRootResolveWhereTheyAreUsed) {
  test::TempDir dir;
  auto r = CreateWSDLReader();
  ASSERT_EQ(LoadError(*r, dir.Write("scoped.wsdl", kScopedNamespaces)), "");
  // Go: h is bound to a header; Go2: its s: prefix is not SOAP, so no action and all parts.
  EXPECT_EQ(DumpReader(*r), "S Svc\n"
                            "  P P http://127.0.0.1/x rpc\n"
                            "    O Go [urn:go] rpc header\n"
                            "      M p1 p1 Color -1 0 8\n"
                            "      M p2 p2 Rec -1 1 9\n"
                            "      M t Typed ArrOfNum 0 -1 8194\n"
                            "    O Go2 [] rpc\n"
                            "      M p1 p1 Color -1 0 8\n"
                            "      M p2 p2 Rec -1 1 9\n"
                            "      M h h string -1 2 8\n");
  std::shared_ptr<IEnumWSDLService> ss;
  r->GetSoapServices(ss);
  std::shared_ptr<IWSDLService> s;
  int32_t got = 0;
  ss->Next(1, s, got);
  std::shared_ptr<IEnumWSDLPorts> ps;
  s->GetSoapPorts(ps);
  std::shared_ptr<IWSDLPort> p;
  ps->Next(1, p, got);
  std::shared_ptr<IEnumWSDLOperations> os;
  p->GetSoapOperations(os);
  std::shared_ptr<IWSDLOperation> o;
  os->Next(1, o, got);
  std::shared_ptr<IEnumSoapMappers> ms;
  o->GetOperationParts(ms);
  std::vector<std::pair<std::u16string, std::u16string>> namespaces;
  ForEach(
      *ms,
      [&](const std::shared_ptr<ISoapMapper>& m) {
        namespaces.emplace_back(m->xmlNameSpace(), m->schemaNamespace());
      },
      10);
  const std::vector<std::pair<std::u16string, std::u16string>> expected{
      {u"urn:a", u"http://www.w3.org/2001/XMLSchema"},
      {u"urn:b", u"http://www.w3.org/2000/10/XMLSchema"},
      {u"urn:a", u"http://www.w3.org/2001/XMLSchema"}};
  EXPECT_EQ(namespaces, expected);

  // The nearest declaration counts, also one that takes the prefix away again.
  std::string undeclared = kScopedNamespaces;
  const std::string part = "<w:part name=\"h\" type=\"x:string\"/>";
  undeclared.replace(undeclared.find(part), part.size(),
                     "<w:part name=\"h\" type=\"x:string\" xmlns:x=\"\"/>");
  EXPECT_NE(LoadError(*r, dir.Write("undeclared.wsdl", undeclared))
                .find("the prefix of \"x:string\" in <w:part type> is not declared"),
            std::string::npos);
}

// Documents that declare every namespace on their root: each prefix means one thing in a
// document, but another document of the same read may bind it to something else, and a long
// prefix resolves like a short one.
TEST(WsdlReader, RootDeclaredPrefixesResolvePerDocument) {
  test::TempDir dir;
  dir.Write("types.wsdl", R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/"
    targetNamespace="urn:t" xmlns:p="urn:imported-types">
  <message name="Imported"><part name="i" type="p:T"/></message>
</definitions>)");
  const std::string root =
      dir.Write("root.wsdl", R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/"
    xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:tns="urn:t" targetNamespace="urn:t"
    xmlns:p="urn:root-types" xmlns:a_rather_long_prefix_indeed="urn:long" xmlns:q="">
  <import namespace="urn:t" location="types.wsdl"/>
  <message name="Own"><part name="o" type="p:T"/><part name="l" type="a_rather_long_prefix_indeed:T"/></message>
  <portType name="PT"><operation name="Go"><input message="tns:Own"/><output message="tns:Imported"/></operation></portType>
  <binding name="B" type="tns:PT"><soap:binding style="rpc" transport="http://schemas.xmlsoap.org/soap/http"/>
    <operation name="Go"><soap:operation soapAction=""/><input><soap:body use="literal"/></input>
      <output><soap:body use="literal"/></output></operation></binding>
  <service name="S"><port name="P" binding="tns:B"><soap:address location="http://127.0.0.1/x"/></port></service>
</definitions>)");
  auto r = CreateWSDLReader();
  ASSERT_EQ(LoadError(*r, root), "");
  std::vector<std::pair<std::u16string, std::u16string>> parts;
  std::shared_ptr<IEnumWSDLService> ss;
  r->GetSoapServices(ss);
  ForEach(*ss, [&](const std::shared_ptr<IWSDLService>& s) {
    std::shared_ptr<IEnumWSDLPorts> ps;
    s->GetSoapPorts(ps);
    ForEach(*ps, [&](const std::shared_ptr<IWSDLPort>& p) {
      std::shared_ptr<IEnumWSDLOperations> os;
      p->GetSoapOperations(os);
      ForEach(*os, [&](const std::shared_ptr<IWSDLOperation>& o) {
        std::shared_ptr<IEnumSoapMappers> ms;
        o->GetOperationParts(ms);
        ForEach(*ms, [&](const std::shared_ptr<ISoapMapper>& m) {
          parts.emplace_back(m->partName(), m->xmlNameSpace());
        });
      });
    });
  });
  const std::vector<std::pair<std::u16string, std::u16string>> expected{
      {u"o", u"urn:root-types"}, {u"l", u"urn:long"}, {u"i", u"urn:imported-types"}};
  EXPECT_EQ(parts, expected);

  // xmlns:q="" declares nothing, on the root as anywhere: a name using it is refused.
  std::string undeclared = test::ReadFile(root);
  undeclared.replace(undeclared.find("type=\"p:T\""), 10, "type=\"q:T\"");
  EXPECT_NE(LoadError(*r, dir.Write("root-q.wsdl", undeclared)).find("\"q:T\""), std::string::npos);
}

TEST(WsdlReader, TextIsCheckedWhenTheDocumentLoads) {
  test::TempDir dir;
  auto doc = [](const std::string& partName) {
    return std::string(kTinyHead) + "<message name=\"In\"><part name=\"" + partName +
           "\" type=\"xsd:int\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"/></message>"
           "<portType name=\"PT\"><operation name=\"Go\"><input message=\"tns:In\"/></operation>"
           "</portType><binding name=\"B\" type=\"tns:PT\">"
           "<soap:binding xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\"/>"
           "<operation name=\"Go\"><input/></operation></binding>"
           "<service name=\"S\"><port name=\"P\" binding=\"tns:B\">"
           "<soap:address xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" location=\"x\"/>"
           "</port></service></definitions>";
  };
  auto r = CreateWSDLReader();
  ASSERT_EQ(LoadError(*r, dir.Write("good.wsdl", doc("caf\xC3\xA9\xF0\x9F\x98\x80"))), "");
  EXPECT_EQ(DumpReader(*r),
            "S S\n  P P x document\n    O Go [] document\n"
            "      M caf\xC3\xA9\xF0\x9F\x98\x80 caf\xC3\xA9\xF0\x9F\x98\x80 int -1 0 3\n");
  // A name that is not UTF-8 fails the load itself, not a later call.
  try {
    r->Load(Utf8ToUtf16(dir.Write("bad.wsdl", doc("caf\xE9"))), u"");
    ADD_FAILURE() << "loaded";
  } catch (const EOleException& e) {
    EXPECT_EQ(e.ErrorCode, wsdlerror::kMalformed);
    EXPECT_NE(e.Message().find("not valid"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(DumpReader(*r), "");
}

// ---- hostile documents ----

template <class F> auto WithinSeconds(int seconds, F f) {
  auto fut = std::async(std::launch::async, f);
  EXPECT_EQ(fut.wait_for(std::chrono::seconds(seconds)), std::future_status::ready);
  return fut.get();
}

TEST(WsdlHostile, EntityBombIsRefusedAtOnce) {
  test::TempDir dir;
  std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
  bomb += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
  for (int i = 2; i <= 9; ++i) {
    bomb += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) {
      bomb += "&lol" + std::to_string(i - 1) + ";";
    }
    bomb += "\">\n";
  }
  bomb += "]>\n<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\"><documentation>&lol9;"
          "</documentation></definitions>";
  const std::string path = dir.Write("bomb.wsdl", bomb);
  const auto start = std::chrono::steady_clock::now();
  const std::string err = WithinSeconds(10, [&] {
    auto r = CreateWSDLReader();
    return LoadError(*r, path);
  });
  EXPECT_NE(err.find("DTDs are refused"), std::string::npos) << err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(WsdlHostile, ExternalEntityIsNeverOpened) {
  test::TempDir dir;
  // A FIFO blocks whoever opens it for reading until a writer comes: a reader that followed
  // the entity would hang here instead of failing.
  const std::string fifo = dir / "secret";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string path = dir.Write(
      "xxe.wsdl", "<?xml version=\"1.0\"?>\n<!DOCTYPE d [<!ENTITY x SYSTEM \"file://" + fifo +
                      "\">]>\n<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\">"
                      "<documentation>&x;</documentation></definitions>");
  auto fut = std::async(std::launch::async, [&] {
    auto r = CreateWSDLReader();
    return LoadError(*r, path);
  });
  if (fut.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Free the blocked reader so the test ends, then fail.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      ::close(fd);
    }
    ADD_FAILURE() << "the reader opened the external entity";
  }
  EXPECT_NE(fut.get().find("DTDs are refused"), std::string::npos);
  // The same for an import that names the FIFO: it is refused without being opened.
  const std::string imp =
      dir.Write("imp.wsdl", std::string(kTinyHead) + "<import location=\"secret\"/></definitions>");
  const std::string err = WithinSeconds(5, [&] {
    auto r = CreateWSDLReader();
    return LoadError(*r, imp);
  });
  EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
}

TEST(WsdlHostile, ImportCycleFails) {
  test::TempDir dir;
  dir.Write("a.wsdl", std::string(kTinyHead) + "<import location=\"b.wsdl\"/></definitions>");
  dir.Write("b.wsdl",
            std::string(kTinyHead) + "<import location=\"sub/../a.wsdl\"/></definitions>");
  auto r = CreateWSDLReader();
  const std::string err = LoadError(*r, dir / "a.wsdl");
  EXPECT_NE(err.find("Import cycle"), std::string::npos) << err;
  // A document imported twice along different paths is no cycle, and schemas may import
  // each other in circles as XML Schema allows (wcf-enzo does).
  dir.Write("c.wsdl", std::string(kTinyHead) +
                          "<import location=\"d.wsdl\"/><import location=\"./d.wsdl\"/>"
                          "<service name=\"C\"/></definitions>");
  dir.Write("d.wsdl", std::string(kTinyHead) + "<service name=\"D\"/></definitions>");
  EXPECT_EQ(LoadError(*r, dir / "c.wsdl"), "");
  EXPECT_EQ(DumpReader(*r), "S C\nS D\n");
}

TEST(WsdlHostile, HugeDocumentFailsBeforeItIsRead) {
  test::TempDir dir;
  const std::string path = dir / "huge.wsdl";
  {
    // 50 MB of a well-formed document.
    std::ofstream out(path, std::ios::binary);
    out << kTinyHead << "<documentation>";
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 50; ++i) {
      out << chunk;
    }
    out << "</documentation></definitions>";
  }
  const auto start = std::chrono::steady_clock::now();
  auto r = CreateWSDLReader();
  try {
    r->Load(Utf8ToUtf16(path), u"");
    ADD_FAILURE() << "loaded";
  } catch (const EOleException& e) {
    EXPECT_EQ(e.ErrorCode, wsdlerror::kTooLarge);
    EXPECT_NE(e.Message().find("larger than the limit"), std::string::npos);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// ---- over HTTP ----

TEST(WsdlHttp, LoadsOverHttpWithRelativeImports) {
  test::LoopbackServer server;
  const std::string calc = test::ReadFile(std::string(NARVO_FIXTURES) + "/wsdl/Calc.wsdl");
  server.SetHandler([&](const test::RecordedRequest& req) {
    test::CannedResponse res;
    if (req.Path == "/svc/root.wsdl") {
      res.Body = std::string(kTinyHead) + "<import location=\"parts/calc.wsdl\"/></definitions>";
    } else if (req.Path == "/svc/parts/calc.wsdl") {
      res.Body = calc;
    } else {
      res.Status = 404;
    }
    return res;
  });
  auto r = CreateWSDLReader();
  ASSERT_EQ(LoadError(*r, server.Url("/svc/root.wsdl")), "");
  EXPECT_EQ(Count(DumpReader(*r), "    O "), 3);

  // A document fetched over HTTP may not make the reader open local files.
  server.SetHandler([&](const test::RecordedRequest&) {
    test::CannedResponse res;
    res.Body = std::string(kTinyHead) + "<import location=\"file:///etc/hostname\"/></definitions>";
    return res;
  });
  EXPECT_NE(LoadError(*r, server.Url("/x.wsdl")).find("may not import"), std::string::npos);

  // Status errors and size limits.
  server.SetHandler([&](const test::RecordedRequest&) {
    test::CannedResponse res;
    res.Status = 500;
    res.Body = "oops";
    return res;
  });
  EXPECT_NE(LoadError(*r, server.Url("/x.wsdl")).find("HTTP status 500"), std::string::npos);
  server.SetHandler([&](const test::RecordedRequest&) {
    test::CannedResponse res;
    res.Body = std::string(kTinyHead) + "<documentation>" + std::string(200000, 'x') +
               "</documentation></definitions>";
    return res;
  });
  r->SetProperty("MaxDocumentSize", Variant(int32_t(100000)));
  EXPECT_NE(LoadError(*r, server.Url("/x.wsdl")).find("larger than the limit"), std::string::npos);
}

TEST(WsdlHttp, UnreachableAndSlowServersFail) {
  test::LoopbackServer server;
  test::CannedResponse hang;
  hang.Hang = true;
  server.Respond(hang);
  auto r = CreateWSDLReader();
  r->SetProperty("Timeout", Variant(int32_t(300)));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(LoadError(*r, server.Url("/slow.wsdl")).find("Cannot download"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  server.Stop();
  EXPECT_NE(LoadError(*r, "http://127.0.0.1:1/none.wsdl").find("Cannot download"),
            std::string::npos);
}

} // namespace
} // namespace narvo
