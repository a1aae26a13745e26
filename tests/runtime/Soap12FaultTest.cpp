// How answers are read beyond a SOAP 1.1 result: SOAP 1.2 faults (Code and Subcode chain,
// Reason texts, Node, Role, Detail) and SOAP 1.1 ones under whatever HTTP error status carries
// them, envelopes without a fault under an error status, and the answer's header entries.
#include "LoopbackServer.h"

#include "runtime/uSoapProcessor.h"

#include <gtest/gtest.h>

using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::LoopbackServer;

namespace {

constexpr const char* kEnv12Open =
    R"(<env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope" xmlns:m="urn:calc">)";

std::string Envelope12(const std::string& header, const std::string& body) {
  return std::string(kEnv12Open) +
         (header.empty() ? "" : "<env:Header>" + header + "</env:Header>") + "<env:Body>" + body +
         "</env:Body></env:Envelope>";
}

CannedResponse Answer(int status, std::string body) {
  CannedResponse r;
  r.Status = status;
  r.Body = std::move(body);
  r.ContentType = "application/soap+xml; charset=utf-8";
  return r;
}

TSoapCallOptions Soap12() {
  TSoapCallOptions o;
  o.Version = TSoapVersion::Soap12;
  return o;
}

void Call(TSoapCallProcessor& proc, const TSoapCallOptions& options) {
  proc.BeginMethod("Add", "urn:calc#Add", options);
  proc.AddInputParam("a").SetAsInteger(1);
  proc.EndMethod();
}

struct FaultCase {
  const char* name;
  std::string fault; // the Fault element
  std::string message, code;
  std::vector<std::string> subcodes;
  std::string node, role, detail;
  std::vector<std::string> detailElements; // local names
};

std::vector<FaultCase> FaultCases() {
  return {
      {"SubcodeChainEnglishReasonAmongSeveral",
       R"(<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>m:Outer</env:Value><env:Subcode><env:Value>m:Inner</env:Value></env:Subcode></env:Subcode></env:Code><env:Reason><env:Text xml:lang="de">Ungültige Eingabe</env:Text><env:Text xml:lang="en-US">Invalid input</env:Text></env:Reason><env:Node>http://calc.example/node</env:Node><env:Role>http://www.w3.org/2003/05/soap-envelope/role/ultimateReceiver</env:Role><env:Detail><m:Problem><m:Field>a</m:Field></m:Problem><m:Hint>positive</m:Hint></env:Detail></env:Fault>)",
       "Invalid input",
       "env:Sender",
       {"m:Outer", "m:Inner"},
       "http://calc.example/node",
       "http://www.w3.org/2003/05/soap-envelope/role/ultimateReceiver",
       "apositive",
       {"Problem", "Hint"}},
      // Without an English text the first one is the message.
      {"NoDetailFirstReason",
       R"(<env:Fault><env:Code><env:Value>env:Receiver</env:Value></env:Code><env:Reason><env:Text xml:lang="fr">Panne</env:Text><env:Text xml:lang="de">Ausfall</env:Text></env:Reason></env:Fault>)",
       "Panne",
       "env:Receiver",
       {},
       "",
       "",
       "",
       {}},
      // An empty Reason is told by the code, as an empty fault string is.
      {"EmptyReason",
       R"(<env:Fault><env:Code><env:Value>env:Receiver</env:Value></env:Code><env:Reason><env:Text xml:lang="en"></env:Text></env:Reason><env:Detail>disk full</env:Detail></env:Fault>)",
       "SOAP fault env:Receiver (no fault string); detail: disk full",
       "env:Receiver",
       {},
       "",
       "",
       "disk full",
       {}},
  };
}

} // namespace

class Soap12FaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Soap12FaultTest, FillsTheCallExceptionUnderEveryStatus) {
  const FaultCase& c = GetParam();
  LoopbackServer server;
  TSoapCallProcessor proc(server.Url());
  for (int status : {400, 500}) {
    server.Respond(Answer(status, Envelope12("", c.fault)));
    try {
      Call(proc, Soap12());
      FAIL() << c.name << ": no fault raised under " << status;
    } catch (const ESoapCallException& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name << " " << status;
      EXPECT_EQ(e.FaultCode, c.code);
      EXPECT_EQ(e.FaultSubcodes, c.subcodes);
      EXPECT_EQ(e.FaultNode, c.node);
      EXPECT_EQ(e.FaultRole, c.role);
      EXPECT_EQ(e.FaultDetail, c.detail);
      std::vector<std::string> names;
      for (const TSoapElement& d : e.FaultDetailElements) {
        names.push_back(d.Name);
      }
      EXPECT_EQ(names, c.detailElements);
    }
    // The error info says the same until the next answer.
    const TSoapErrorInfo& info = proc.GetErrorInfo();
    EXPECT_EQ(info.GetFaultCode(), c.code);
    EXPECT_EQ(info.GetFaultSubcodes(), c.subcodes);
    EXPECT_EQ(info.GetFaultRole(), c.role);
    EXPECT_EQ(proc.State(), scsIdle);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, Soap12FaultTest, ::testing::ValuesIn(FaultCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Faults, Soap11FaultsUnderAnyErrorStatusAndTheirActor) {
  LoopbackServer server;
  TSoapCallProcessor proc(server.Url());
  const std::string fault = test::Envelope(
      "<soap:Fault><faultcode>soap:Client</faultcode><faultstring>Access denied</faultstring>"
      "<faultactor>http://gateway.example/</faultactor><detail><m:Why "
      "xmlns:m=\"urn:calc\">expired</m:Why></detail></soap:Fault>");
  for (int status : {400, 401, 403, 500}) {
    server.Respond(Answer(status, fault));
    try {
      Call(proc, {});
      FAIL() << "no fault raised under " << status;
    } catch (const ESoapCallException& e) {
      EXPECT_STREQ(e.what(), "Access denied") << status;
      EXPECT_EQ(e.FaultCode, "soap:Client");
      EXPECT_EQ(e.FaultRole, "http://gateway.example/");
      EXPECT_TRUE(e.FaultSubcodes.empty());
      EXPECT_EQ(e.FaultNode, "");
      ASSERT_EQ(e.FaultDetailElements.size(), 1u);
      EXPECT_EQ(e.FaultDetailElements[0].Namespace, "urn:calc");
      EXPECT_EQ(e.FaultDetailElements[0].Text, "expired");
    }
  }
  // A service that cannot read SOAP 1.2 answers a SOAP 1.1 VersionMismatch fault: that is
  // what the caller is told, not that the answer came in the other version.
  server.Respond(Answer(500, test::FaultResponse("soap:VersionMismatch", "SOAP 1.1 only")));
  try {
    Call(proc, Soap12());
    FAIL() << "no fault raised";
  } catch (const ESoapCallException& e) {
    EXPECT_STREQ(e.what(), "SOAP 1.1 only");
    EXPECT_EQ(e.FaultCode, "soap:VersionMismatch");
  }
}

TEST(Faults, AnEnvelopeWithoutFaultUnderAnErrorStatusIsThatHttpError) {
  LoopbackServer server;
  TSoapCallProcessor proc(server.Url());
  server.Respond(Answer(200, Envelope12("", "<m:AddResponse><r>3</r></m:AddResponse>")));
  Call(proc, Soap12());
  for (int status : {400, 404, 503}) {
    server.Respond(Answer(status, Envelope12("", "<m:AddResponse><r>4</r></m:AddResponse>")));
    try {
      Call(proc, Soap12());
      FAIL() << "taken as a result under " << status;
    } catch (const ESoapCallException& e) {
      FAIL() << "taken as a fault under " << status << ": " << e.what();
    } catch (const EOleException& e) {
      EXPECT_NE(std::string(e.what()).find("HTTP " + std::to_string(status)), std::string::npos)
          << e.what();
    }
    // The good answer before stays readable.
    EXPECT_EQ(proc.GetResult().AsString(), "3");
  }
}

TEST(Faults, AResultInTheOtherSoapVersionIsRefused) {
  LoopbackServer server;
  TSoapCallProcessor proc(server.Url());
  server.Respond(Answer(200, test::RpcResponse("Add", "<Result>3</Result>")));
  try {
    Call(proc, Soap12());
    FAIL() << "a SOAP 1.1 result was taken for a SOAP 1.2 call";
  } catch (const EOleException& e) {
    EXPECT_NE(std::string(e.what()).find("SOAP 1.1 envelope, not a SOAP 1.2"), std::string::npos)
        << e.what();
  }
}

TEST(ResponseHeaders, AreReadByNameAfterACallAndAfterAFault) {
  LoopbackServer server;
  TSoapCallProcessor proc(server.Url());
  const std::string headers =
      R"(<m:Session env:mustUnderstand="true"><m:Id>42</m:Id></m:Session><Plain>p</Plain>)"
      R"(<a:RelatesTo xmlns:a="http://www.w3.org/2005/08/addressing">urn:uuid:1</a:RelatesTo>)";
  server.Respond(Answer(200, Envelope12(headers, "<m:AddResponse><r>3</r></m:AddResponse>")));
  EXPECT_TRUE(proc.GetResponseHeaders().empty()); // nothing answered yet
  Call(proc, Soap12());

  const auto all = proc.GetResponseHeaders();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].Name, "Session");
  EXPECT_EQ(all[0].Namespace, "urn:calc");
  ASSERT_EQ(all[0].Children.size(), 1u);
  EXPECT_EQ(all[0].Children[0].Text, "42");
  const struct {
    std::string name;
    bool found;
  } names[] = {{"Session", true},
               {"{urn:calc}Session", true},
               {"{urn:other}Session", false},
               {"{}Plain", true},
               {"Plain", true},
               {"{}Session", false},
               {"Missing", false},
               {"session", false}};
  for (const auto& n : names) {
    EXPECT_EQ(proc.GetResponseHeader(n.name).has_value(), n.found) << n.name;
  }
  EXPECT_EQ(proc.GetRelatesTo(), "urn:uuid:1");

  // A fault's headers, here in SOAP 1.1 with the 2004/08 addressing namespace.
  CannedResponse fault = Answer(
      500, R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Header>)"
           R"(<w:RelatesTo xmlns:w="http://schemas.xmlsoap.org/ws/2004/08/addressing">urn:uuid:2)"
           R"(</w:RelatesTo></s:Header><s:Body><s:Fault><faultcode>s:Server</faultcode>)"
           R"(<faultstring>busy</faultstring></s:Fault></s:Body></s:Envelope>)");
  server.Respond(fault);
  EXPECT_THROW(Call(proc, {}), ESoapCallException);
  EXPECT_EQ(proc.GetRelatesTo(), "urn:uuid:2");
  EXPECT_EQ(proc.GetResponseHeaders().size(), 1u);
  EXPECT_FALSE(proc.GetResponseHeader("Session").has_value());

  // An answer without a Header has none, and neither has one that is no SOAP message.
  server.Respond(Answer(200, Envelope12("", "<m:AddResponse><r>3</r></m:AddResponse>")));
  Call(proc, Soap12());
  EXPECT_TRUE(proc.GetResponseHeaders().empty());
  EXPECT_EQ(proc.GetRelatesTo(), "");
  server.Respond(Answer(404, "<html>gone</html>"));
  EXPECT_THROW(Call(proc, Soap12()), EOleException);
  EXPECT_TRUE(proc.GetResponseHeaders().empty());
}
