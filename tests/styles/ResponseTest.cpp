// Reading each kind of answer back: rpc responses, document wrappers with qualified children,
// bare results, repeated elements, nested structures as trees, outputs by "{namespace}local",
// and a fault's detail with its markup.
#include "LoopbackServer.h"

#include "runtime/uSoapProcessor.h"

#include <gtest/gtest.h>

using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::Envelope;
using narvo::test::FaultResponse;
using narvo::test::LoopbackServer;

namespace {

TSoapCallOptions DocLit(bool bare = false) {
  TSoapCallOptions o;
  o.Namespace = "urn:calc";
  o.Style = TSoapStyle::Document;
  o.Use = TSoapUse::Literal;
  o.QualifiedParameters = true;
  o.Bare = bare;
  return o;
}

CannedResponse Fault500(const std::string& body) {
  CannedResponse r;
  r.Status = 500;
  r.Body = body;
  return r;
}

class StyleResponses : public ::testing::Test {
protected:
  // Calls against a canned answer, with the options given.
  void Call(const std::string& body, const TSoapCallOptions& options = DocLit()) {
    CannedResponse r;
    r.Body = Envelope(body);
    server_.Respond(r);
    proc_.BeginMethod("Op", "", options);
    proc_.EndMethod();
  }
  LoopbackServer server_;
  TSoapCallProcessor proc_{server_.Url()};
};

} // namespace

TEST_F(StyleResponses, ResultAndOutputsOfEachShape) {
  // rpc: the result is the response element's first child, outputs by their local names.
  Call(R"(<m:DivideResponse xmlns:m="urn:calc"><Result>3</Result><Remainder>2</Remainder>)"
       "</m:DivideResponse>",
       TSoapCallOptions{});
  EXPECT_EQ(proc_.GetResult().AsInteger(), 3);
  EXPECT_EQ(proc_.GetOutputParam("Remainder").AsInteger(), 2);
  EXPECT_EQ(proc_.GetOutputParam("{}Remainder").AsInteger(), 2);
  EXPECT_THROW(proc_.GetOutputParam("{urn:calc}Remainder"), Exception);

  // A document wrapper with qualified children.
  Call(R"(<tns:AddResponse xmlns:tns="urn:calc"><tns:AddResult>5</tns:AddResult>)"
       "<tns:Note>ok</tns:Note></tns:AddResponse>");
  EXPECT_EQ(proc_.GetResult().AsString(), "5");
  EXPECT_EQ(proc_.GetResult().Name, "tns:AddResult");
  EXPECT_EQ(proc_.GetOutputParam("{urn:calc}Note").AsString(), "ok");
  EXPECT_EQ(proc_.GetOutputParam("Note").AsString(), "ok");
  EXPECT_THROW(proc_.GetOutputParam("{}Note"), Exception);

  // Bare: the result is the body's first child itself; other body children are outputs.
  Call(R"(<tns:AddResult xmlns:tns="urn:calc">8</tns:AddResult>)"
       R"(<tns:Audit xmlns:tns="urn:calc"><tns:By>me</tns:By></tns:Audit>)",
       DocLit(true));
  EXPECT_EQ(proc_.GetResult().AsInteger(), 8);
  EXPECT_EQ(proc_.GetOutputParam("{urn:calc}Audit").AsElement().Child("By")->Text, "me");
  EXPECT_EQ(proc_.GetOutputElements("AddResult").size(), 1u);
  EXPECT_EQ(proc_.GetResponseElement().Text, "8");

  // The same answer read as wrapped: the "wrapper" has no children, so there is no result.
  Call(R"(<tns:AddResult xmlns:tns="urn:calc">8</tns:AddResult>)");
  EXPECT_THROW(proc_.GetResult(), Exception);
}

TEST_F(StyleResponses, RepeatedElementsAllComeBackInOrder) {
  Call(R"(<tns:RangeResponse xmlns:tns="urn:calc" xmlns:o="urn:other">)"
       "<tns:RangeResult>0</tns:RangeResult><o:RangeResult>x</o:RangeResult>"
       "<tns:Count>3</tns:Count><tns:RangeResult>1</tns:RangeResult>"
       "<tns:RangeResult>2</tns:RangeResult></tns:RangeResponse>");
  auto texts = [](const std::vector<TSoapElement>& v) {
    std::vector<std::string> out;
    for (const auto& e : v) {
      out.push_back(e.Text);
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(texts(proc_.GetOutputElements("{urn:calc}RangeResult")), (V{"0", "1", "2"}));
  EXPECT_EQ(texts(proc_.GetOutputElements("RangeResult")), (V{"0", "x", "1", "2"}));
  EXPECT_EQ(texts(proc_.GetOutputElements("{urn:other}RangeResult")), (V{"x"}));
  EXPECT_TRUE(proc_.GetOutputElements("Missing").empty());
  EXPECT_EQ(proc_.GetOutputElements("RangeResult").front().Namespace, "urn:calc");
}

TEST_F(StyleResponses, OneLocalNameInTwoNamespaces) {
  Call(R"(<r:R xmlns:r="urn:r"><a:v xmlns:a="urn:a">1</a:v><b:v xmlns:b="urn:b">2</b:v>)"
       "<v>3</v></r:R>");
  EXPECT_EQ(proc_.GetOutputParam("v").AsString(), "1");
  EXPECT_EQ(proc_.GetOutputParam("{urn:a}v").AsString(), "1");
  EXPECT_EQ(proc_.GetOutputParam("{urn:b}v").AsString(), "2");
  EXPECT_EQ(proc_.GetOutputParam("{}v").AsString(), "3");
  try {
    proc_.GetOutputParam("{urn:c}v");
    FAIL() << "found an output in a namespace the response does not use";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Output Parameter \"{urn:c}v\" not found");
  }
}

TEST_F(StyleResponses, NestedStructuresAsTrees) {
  // Prefixes bound far from where they are used, a default namespace, types, nil and an
  // encoded array: the tree carries names, namespaces, text, types and nil as data.
  Call(R"(<tns:GetResponse xmlns:tns="urn:calc" xmlns:xsd="http://www.w3.org/2001/XMLSchema")"
       R"( xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")"
       R"( xmlns:enc="http://schemas.xmlsoap.org/soap/encoding/" xmlns:p="urn:people">)"
       R"(<tns:person xsi:type="p:Person"><name xsi:type="xsd:string">Ada &amp; co</name>)"
       R"(<nickname xsi:nil="true"/><address xmlns="urn:addr"><city>Zürich</city></address>)"
       R"(<tags xsi:type="enc:Array" enc:arrayType="xsd:string[2]"><item>a</item><item>b</item>)"
       "</tags></tns:person></tns:GetResponse>");
  const TSoapElement person = proc_.GetResult().AsElement();
  EXPECT_EQ(person.Name, "person");
  EXPECT_EQ(person.Namespace, "urn:calc");
  EXPECT_EQ(person.XsiType, "{urn:people}Person");
  ASSERT_EQ(person.Children.size(), 4u);
  EXPECT_EQ(person.Child("name")->Text, "Ada & co");
  EXPECT_EQ(person.Child("name")->XsiType, "xsd:string");
  EXPECT_EQ(person.Child("name")->Namespace, "");
  EXPECT_TRUE(person.Child("nickname")->Nil);
  EXPECT_FALSE(person.Child("name")->Nil);
  EXPECT_EQ(person.Child("address")->Namespace, "urn:addr");
  EXPECT_EQ(person.Child("address")->Child("city")->Namespace, "urn:addr");
  EXPECT_EQ(person.Child("address")->Child("city")->Text, "Zürich");
  EXPECT_EQ(person.Child("tags")->XsiType, "soapenc:Array");
  ASSERT_EQ(person.Child("tags")->ChildrenNamed("item").size(), 2u);
  EXPECT_EQ(person.Child("tags")->ChildrenNamed("item")[1]->Text, "b");

  const TSoapElement response = proc_.GetResponseElement();
  EXPECT_EQ(response.Name, "GetResponse");
  EXPECT_EQ(response.Children.size(), 1u);
  EXPECT_EQ(response.Children[0].Child("tags")->Children.size(), 2u);
}

TEST_F(StyleResponses, TreesDeeperThanTheLimitAreRefused) {
  std::string open, close;
  for (int i = 0; i < MaxSoapElementDepth + 5; ++i) {
    open += "<n>";
    close += "</n>";
  }
  Call(R"(<tns:R xmlns:tns="urn:calc">)" + open + close + "</tns:R>");
  EXPECT_THROW(proc_.GetResult().AsElement(), EOleException);
  EXPECT_THROW(proc_.GetResponseElement(), EOleException);
  // The text readers still work on it.
  EXPECT_EQ(proc_.GetResult().AsString(), "");
}

TEST_F(StyleResponses, FaultDetailKeepsItsMarkup) {
  // The detail's elements use a prefix bound on the envelope: the XML handed out declares it.
  const std::string body =
      R"(<?xml version="1.0" encoding="UTF-8"?>)"
      R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/" xmlns:e="urn:err">)"
      "<soap:Body><soap:Fault><faultcode>soap:Client</faultcode><faultstring>bad</faultstring>"
      R"(<detail><e:Problem code="7"><e:Field>a &lt; b</e:Field></e:Problem>)"
      R"(<Plain>x</Plain></detail></soap:Fault></soap:Body></soap:Envelope>)";
  server_.Respond(Fault500(body));
  proc_.BeginMethod("Op", "", DocLit());
  try {
    proc_.EndMethod();
    FAIL() << "no fault";
  } catch (const ESoapCallException& e) {
    const std::string xml = R"(<e:Problem code="7" xmlns:e="urn:err"><e:Field>a &lt; b</e:Field>)"
                            "</e:Problem><Plain>x</Plain>";
    EXPECT_EQ(e.FaultDetailXml, xml);
    EXPECT_EQ(e.FaultDetail, "a < bx");
    EXPECT_EQ(proc_.GetErrorInfo().GetFaultDetailXml(), xml);
  }

  // No detail: empty text; a detail of text alone comes back escaped.
  server_.Respond(Fault500(FaultResponse("soap:Server", "down")));
  proc_.BeginMethod("Op", "", DocLit());
  EXPECT_THROW(proc_.EndMethod(), ESoapCallException);
  EXPECT_EQ(proc_.GetErrorInfo().GetFaultDetailXml(), "");
  server_.Respond(Fault500(FaultResponse("soap:Server", "down", "1 &lt; 2")));
  proc_.BeginMethod("Op", "", DocLit());
  EXPECT_THROW(proc_.EndMethod(), ESoapCallException);
  EXPECT_EQ(proc_.GetErrorInfo().GetFaultDetailXml(), "1 &lt; 2");
}
