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
