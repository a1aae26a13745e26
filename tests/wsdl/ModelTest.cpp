// TWSDLReader and its tree: reading, states, lookups by name, and the form stream.
#include "TempDir.h"

#include "narvo/ucWSDLReader.h"
#include "platform/Strings.h"

#include <gtest/gtest.h>

namespace narvo {
namespace {

const std::string kCalc = std::string(NARVO_FIXTURES) + "/wsdl/Calc.wsdl";

std::string TwoServices(const std::string& first, const std::string& second) {
  return R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/"
    xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:tns="urn:t" targetNamespace="urn:t">
  <message name="none"/>
  <portType name="PT"><operation name="Ping"><input message="tns:none"/></operation></portType>
  <binding name="B" type="tns:PT"><soap:binding style="rpc" transport="http://schemas.xmlsoap.org/soap/http"/>
    <operation name="Ping"><soap:operation soapAction=""/><input><soap:body use="literal"/></input></operation>
  </binding>
  <service name=")" +
         first +
         R"("><port name="P1" binding="tns:B"><soap:address location="http://127.0.0.1/1"/></port></service>
  <service name=")" +
         second +
         R"("><port name="P2" binding="tns:B"><soap:address location="http://127.0.0.1/2"/></port></service>
</definitions>)";
}

TEST(TWSDLReader, ReadsTheWorkedExampleIntoTheTree) {
  TWSDLReader r(nullptr);
  EXPECT_FALSE(r.Active());
  r.Read(kCalc, "");
  EXPECT_TRUE(r.Active());
  ASSERT_EQ(r.Count(), 1);
  TService* s = r.Items(0);
  EXPECT_EQ(s->Name, u"Calc");
  ASSERT_EQ(s->Count(), 1);
  TPort* p = s->GetItems(0);
  EXPECT_EQ(p->Name, u"CalcSoapPort");
  EXPECT_EQ(p->Address, u"/calc/calc.asp");
  EXPECT_EQ(p->BindStyle, u"rpc");
  ASSERT_EQ(p->Count(), 3);
  TOperation* echo = p->GetItems(2);
  EXPECT_EQ(echo->Name, u"Echo");
  EXPECT_EQ(echo->SoapAction, u"urn:Calc#Echo");
  ASSERT_EQ(echo->Count(), 3);
  const TMapper* count = echo->GetItems(2);
  EXPECT_EQ(count->PartName, u"Count");
  EXPECT_EQ(count->ElementType, u"long");
  EXPECT_EQ(count->IsInput, 0);
  EXPECT_EQ(count->CallIndex, 1);
  EXPECT_EQ(count->ParameterOrder, 1);
  EXPECT_EQ(count->VariantType, varInt64);
  EXPECT_EQ(count->MessageName, u"Calc.EchoResponse");
  EXPECT_THROW(echo->GetItems(3), EListError);
  EXPECT_THROW(r.GetItems(-1), EListError);
}

TEST(TWSDLReader, FailedReadKeepsTheOldTreeAndKeepsTheCause) {
  test::TempDir dir;
  TWSDLReader r(nullptr);
  r.Read(kCalc, "");
  const std::string missing = dir / "missing.wsdl";
  try {
    r.Read(missing, "");
    FAIL() << "read";
  } catch (const EWSDLReadError& e) {
    EXPECT_EQ(e.Message(), "Cannot read WSDL file (source: " + missing + ")");
    try {
      std::rethrow_if_nested(e);
      ADD_FAILURE() << "no cause";
    } catch (const EOleException& cause) {
      EXPECT_NE(cause.Message().find("Cannot open"), std::string::npos);
    }
  }
  EXPECT_FALSE(r.Active());
  EXPECT_EQ(r.Count(), 1) << "the tree of the earlier read stays";
  EXPECT_EQ(r.WSDLURI(), missing);
}

TEST(TWSDLReader, EmptyArgumentsReuseStoredLocations) {
  test::TempDir dir;
  TWSDLReader r(nullptr);
  try {
    r.Read("", "");
    FAIL() << "read";
  } catch (const EWSDLReadError& e) {
    EXPECT_EQ(e.Message(), "Cannot read WSDL file (source: )");
  }
  const std::string wsml = dir.Write("c.wsml", R"(<servicemapping><service name="Calc">
    <using PROGID="P.1" ID="o"/><port name="CalcSoapPort"><operation name="Add">
    <execute uses="o" method="DoAdd"/></operation></port></service></servicemapping>)");
  r.Read(kCalc, wsml);
  EXPECT_EQ(r.WSMLURI(), wsml);
  r.Read("", "");
  EXPECT_TRUE(r.Active());
  EXPECT_EQ(r.WSDLURI(), kCalc);
  EXPECT_EQ(r.Items(0)->GetItems(0)->GetItems(0)->ObjectMethod, u"DoAdd");
  EXPECT_EQ(r.Items(0)->GetItems(0)->GetItems(0)->ObjectProgID, u"P.1");
  // Active False keeps the tree; Active True reads the stored locations again.
  r.SetActive(false);
  EXPECT_EQ(r.Count(), 1);
  r.SetActive(true);
  EXPECT_TRUE(r.Active());
  EXPECT_EQ(r.Count(), 1);
  r.Close();
  EXPECT_FALSE(r.Active());
  EXPECT_EQ(r.Count(), 1);
}

TEST(TWSDLReader, LookupsByName) {
  test::TempDir dir;
  TWSDLReader r(nullptr);
  std::vector<std::string> names{"stale"};
  r.GetServiceNames(names);
  EXPECT_TRUE(names.empty());
  r.Read(dir.Write("two.wsdl", TwoServices("Caf\xC3\xA9", "caf\xC3\xA9")), "");
  r.GetServiceNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Caf\xC3\xA9", "caf\xC3\xA9"}));
  // a-z ignore case; other letters do not.
  EXPECT_EQ(r.ServiceByName("CAF\xC3\xA9"), r.Items(0));
  EXPECT_EQ(r.ServiceByName("caf\xC3\xA9"), r.Items(0)) << "two of one name: the first";
  EXPECT_EQ(r.ServiceByName("CAF\xC3\x89"), nullptr);
  r.GetPortNames("CAF\xC3\xA9", names);
  EXPECT_EQ(names, std::vector<std::string>{"P1"});
  r.GetPortNames("nothing", names);
  EXPECT_TRUE(names.empty());
  // An operation without parts has no items.
  EXPECT_EQ(r.Items(1)->GetItems(0)->GetItems(0)->Count(), 0);
}

// The message of the EListError f raises.
template <class F> std::string MessageOf(F f) {
  try {
    f();
  } catch (const EListError& e) {
    return e.Message();
  }
  ADD_FAILURE() << "no EListError";
  return "";
}

// Services, ports and operations of the given names: CalcService has CalcPort (Add, Subtract),
// BigPort (Op1 to Op25) and EmptyPort (no operations); Other has no ports.
std::string LookupWsdl() {
  std::string ops, bigOps;
  for (int i = 1; i <= 25; ++i) {
    const std::string name = "Op" + std::to_string(i);
    ops += "<operation name=\"" + name + "\"><input message=\"tns:none\"/></operation>";
    bigOps += "<operation name=\"" + name +
              "\"><soap:operation soapAction=\"\"/>"
              "<input><soap:body use=\"literal\"/></input></operation>";
  }
  const std::string bodyOp =
      R"(<soap:operation soapAction=""/><input><soap:body use="literal"/></input>)";
  return R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/"
    xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:tns="urn:t" targetNamespace="urn:t">
  <message name="none"/>
  <portType name="Calc"><operation name="Add"><input message="tns:none"/></operation>
    <operation name="Subtract"><input message="tns:none"/></operation></portType>
  <portType name="Big">)" +
         ops + R"(</portType>
  <portType name="Empty"/>
  <binding name="CalcB" type="tns:Calc"><soap:binding style="rpc" transport="http://schemas.xmlsoap.org/soap/http"/>
    <operation name="Add">)" +
         bodyOp + R"(</operation><operation name="Subtract">)" + bodyOp + R"(</operation>
  </binding>
  <binding name="BigB" type="tns:Big"><soap:binding style="rpc" transport="http://schemas.xmlsoap.org/soap/http"/>)" +
         bigOps + R"(</binding>
  <binding name="EmptyB" type="tns:Empty"><soap:binding style="rpc" transport="http://schemas.xmlsoap.org/soap/http"/></binding>
  <service name="CalcService">
    <port name="CalcPort" binding="tns:CalcB"><soap:address location="http://127.0.0.1/1"/></port>
    <port name="BigPort" binding="tns:BigB"><soap:address location="http://127.0.0.1/2"/></port>
    <port name="EmptyPort" binding="tns:EmptyB"><soap:address location="http://127.0.0.1/3"/></port>
  </service>
  <service name="Other"/>
</definitions>)";
}

TEST(TWSDLReader, AMissingNameIsToldWithWhatThereIs) {
  test::TempDir dir;
  TWSDLReader r(nullptr);
  EXPECT_EQ(MessageOf([&] { r.FindService("CalcService"); }),
            "Service \"CalcService\" not found; no WSDL document has been read");
  r.Read(dir.Write("lookup.wsdl", LookupWsdl()), "");
  ASSERT_EQ(r.Count(), 2);
  ASSERT_EQ(r.Items(0)->Count(), 3);
  ASSERT_EQ(r.Items(0)->GetItems(1)->Count(), 25);

  const struct {
    const char* Service;
    const char* Port;
    const char* Operation;
    const char* Message;
  } missing[] = {
      {"NoSuchService", "CalcPort", "Add",
       "Service \"NoSuchService\" not found; the document has: CalcService, Other"},
      {"", "CalcPort", "Add", "Service \"\" not found; the document has: CalcService, Other"},
      {"CalcService", "NoSuchPort", "Add",
       "Port \"NoSuchPort\" not found in service \"CalcService\"; it has: CalcPort, BigPort, "
       "EmptyPort"},
      {"Other", "CalcPort", "Add",
       "Port \"CalcPort\" not found in service \"Other\"; it has no ports"},
      {"CalcService", "CalcPort", "Multiply",
       "Operation \"Multiply\" not found in port \"CalcPort\"; it has: Add, Subtract"},
      {"CalcService", "EmptyPort", "Add",
       "Operation \"Add\" not found in port \"EmptyPort\"; it has no operations"},
      {"CalcService", "BigPort", "Op26",
       "Operation \"Op26\" not found in port \"BigPort\"; it has: Op1, Op2, Op3, Op4, Op5, Op6, "
       "Op7, Op8, Op9, Op10, Op11, Op12, Op13, Op14, Op15, Op16, Op17, Op18, Op19, Op20 and 5 "
       "more"},
      // A name from a hand-edited test file: shown on one line.
      {"Calc\nService", "CalcPort", "Add",
       "Service \"Calc Service\" not found; the document has: CalcService, Other"},
  };
  for (const auto& c : missing) {
    SCOPED_TRACE(std::string(c.Service) + "." + c.Port + "." + c.Operation);
    EXPECT_EQ(MessageOf([&] { r.FindOperation(c.Service, c.Port, c.Operation); }), c.Message);
  }

  // Found as ServiceByName finds services: a-z in any case.
  TOperation& sub = r.FindOperation("calcservice", "CALCPORT", "subtract");
  EXPECT_EQ(&sub, r.Items(0)->GetItems(0)->GetItems(1));
  EXPECT_EQ(r.Items(0)->PortByName("bigport"), r.Items(0)->GetItems(1));
  EXPECT_EQ(r.Items(0)->PortByName("Nothing"), nullptr);
  EXPECT_EQ(r.Items(0)->GetItems(0)->OperationByName("ADD"), r.Items(0)->GetItems(0)->GetItems(0));
  EXPECT_EQ(r.Items(0)->GetItems(0)->OperationByName("Nothing"), nullptr);
  // A bad index keeps the list's own error.
  EXPECT_EQ(MessageOf([&] { r.Items(0)->GetItems(3); }), "List index out of bounds (3)");
  EXPECT_EQ(MessageOf([&] { r.GetItems(-1); }), "List index out of bounds (-1)");
}

TEST(TWSDLReader, FormStreamWritesInDeclarationOrderAndReadsActiveAtOnce) {
  TComponent form(nullptr);
  form.SetName("Form1");
  auto* r = new TWSDLReader(&form);
  r->SetName("WSDLReader1");
  r->SetWSDLURI(kCalc);
  const std::string text = WriteComponentToText(form);
  EXPECT_EQ(text, "object Form1: TComponent\n  object WSDLReader1: TWSDLReader\n"
                  "    Active = False\n    WSDLURI = '" +
                      kCalc + "'\n  end\nend\n");

  // Active before WSDLURI: the read happens when Active is read, with no location yet.
  TComponent form2(nullptr);
  EXPECT_THROW(ReadComponentFromText(form2, "object Form1: TComponent\n"
                                            "  object WSDLReader1: TWSDLReader\n"
                                            "    Active = True\n    WSDLURI = '" +
                                                kCalc + "'\n  end\nend\n"),
               EWSDLReadError);
  // In stream order, a location read first is used.
  TComponent form3(nullptr);
  ReadComponentFromText(form3, "object Form1: TComponent\n  object WSDLReader1: TWSDLReader\n"
                               "    WSDLURI = '" +
                                   kCalc + "'\n    Active = True\n  end\nend\n");
  auto* loaded = dynamic_cast<TWSDLReader*>(form3.FindComponent("WSDLReader1"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->Active());
  EXPECT_EQ(loaded->Count(), 1);
  EXPECT_FALSE(loaded->HasState(csLoading));
}

} // namespace
} // namespace narvo
