// What a caller is told when a call fails with a fault or an error page: never an empty message.
// A fault without a fault string is told by its code; without a code either, by the HTTP status
// and the start of the response. The fault's own texts stay as they came.
#include "LoopbackServer.h"

#include "runtime/uSoapProcessor.h"

#include <gtest/gtest.h>

#include <optional>

using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::Envelope;
using narvo::test::LoopbackServer;

namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";

// What the exception must say: exactly Exact when set, else every text of Has and none of Lacks.
struct Said {
  std::optional<std::string> Exact;
  std::vector<std::string> Has;
  std::vector<std::string> Lacks;
};

Said Exactly(std::string text) {
  return Said{std::move(text), {}, {}};
}

Said Containing(std::vector<std::string> has, std::vector<std::string> lacks = {}) {
  return Said{std::nullopt, std::move(has), std::move(lacks)};
}

// A SOAP fault: the exception's message and the fault's own texts.
struct FaultCase {
  const char* Name;
  int Status;
  std::string Body;
  Said Message;
  std::string FaultCode;   // as the exception's field and GetFaultCode give it
  std::string FaultString; // as GetFaultString gives it: never filled in
  std::string FaultDetail;
};

std::string Fault(const std::string& parts) {
  return Envelope("<soap:Fault>" + parts + "</soap:Fault>");
}

// A fault body whose start is long: a detail of that many characters, broken into lines.
std::string LongDetail(size_t chars) {
  std::string text;
  while (text.size() < chars) {
    text += "line of trace output\n\t";
  }
  return text;
}

std::vector<FaultCase> FaultCases() {
  const std::string calcDetail =
      "<e:CalcError xmlns:e=\"urn:e\"><Reason>divisor</Reason> is <Value>0</Value></e:CalcError>";
  const std::string bareFault = Fault("");
  return {
      {"NoFaultString", 500, Fault("<faultcode>soap:Server</faultcode>"),
       Exactly("SOAP fault soap:Server (no fault string)"), "soap:Server", "", ""},
      {"EmptyFaultString", 500,
       Fault("<faultcode>soap:Client</faultcode><faultstring></faultstring>"),
       Exactly("SOAP fault soap:Client (no fault string)"), "soap:Client", "", ""},
      {"BlankFaultString", 500,
       Fault("<faultcode>soap:Client</faultcode><faultstring>\n  </faultstring>"),
       Exactly("SOAP fault soap:Client (no fault string)"), "soap:Client", "\n  ", ""},
      {"NoFaultStringWithDetail", 500,
       Fault("<faultcode>soap:Server</faultcode><detail>" + calcDetail + "</detail>"),
       Exactly("SOAP fault soap:Server (no fault string); detail: divisor is 0"), "soap:Server", "",
       "divisor is 0"},
      {"FaultStringWithDetail", 500,
       Fault("<faultcode>soap:Server</faultcode><faultstring>Division by zero</faultstring>"
             "<detail>" +
             calcDetail + "</detail>"),
       Exactly("Division by zero"), "soap:Server", "Division by zero", "divisor is 0"},
      {"NoCodeWithFaultString", 500, Fault("<faultstring>Division by zero</faultstring>"),
       Exactly("Division by zero"), "", "Division by zero", ""},
      {"NoCodeNoString", 500, bareFault,
       Exactly("SOAP fault without fault code or fault string (HTTP 500): " + bareFault), "", "",
       ""},
      {"NoCodeNoStringAt200", 200, bareFault,
       Exactly("SOAP fault without fault code or fault string (HTTP 200): " + bareFault), "", "",
       ""},
      {"NoCodeNoStringLongBody", 500, Fault("<detail>" + LongDetail(5000) + "</detail>"),
       Containing({"SOAP fault without fault code or fault string (HTTP 500): <?xml version=",
                   "<detail>line of trace output line of trace output", "..."},
                  {"\n", "\t", "  "}),
       "", "", LongDetail(5000)},
      {"CredentialsInTheResponseStayHidden", 500,
       Fault("<detail>see http://admin:s3cret@10.0.0.1/log</detail>"),
       Containing({"see http://10.0.0.1/log"}, {"s3cret", "admin"}), "", "",
       "see http://admin:s3cret@10.0.0.1/log"},
  };
}

void Check(const std::string& name, const std::string& message, const Said& said) {
  if (said.Exact) {
    EXPECT_EQ(message, *said.Exact) << name;
    return;
  }
  for (const std::string& part : said.Has) {
    EXPECT_NE(message.find(part), std::string::npos) << name << ": no \"" << part << "\" in\n"
                                                     << message;
  }
  for (const std::string& part : said.Lacks) {
    EXPECT_EQ(message.find(part), std::string::npos) << name << ": \"" << part << "\" in\n"
                                                     << message;
  }
}

void CallAdd(TSoapCallProcessor& proc) {
  proc.BeginMethod("Add", "urn:calc#Add");
  proc.AddInputParam("a").SetAsInteger(1);
  proc.EndMethod();
}

} // namespace

class FaultMessageTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultMessageTest, SaysSomethingAndKeepsTheFaultsOwnTexts) {
  const FaultCase& c = GetParam();
  LoopbackServer server;
  CannedResponse r;
  r.Status = c.Status;
  r.Body = c.Body;
  server.Respond(r);
  TSoapCallProcessor proc(server.Url());
  try {
    CallAdd(proc);
    FAIL() << c.Name << ": the fault did not raise";
  } catch (const ESoapCallException& e) {
    Check(c.Name, e.what(), c.Message);
    EXPECT_EQ(e.Message(), e.what());
    EXPECT_LE(e.Message().size(), 400u) << c.Name << ": the message is bounded";
    EXPECT_EQ(e.FaultCode, c.FaultCode) << c.Name;
    EXPECT_EQ(e.FaultDetail, c.FaultDetail) << c.Name;
  }
  const TSoapErrorInfo& info = proc.GetErrorInfo();
  EXPECT_EQ(info.GetFaultString(), c.FaultString) << c.Name;
  EXPECT_EQ(info.GetFaultCode(), c.FaultCode) << c.Name;
  EXPECT_EQ(proc.State(), scsIdle);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMessageTest, ::testing::ValuesIn(FaultCases()),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(FaultMessage, AnExceptionMadeFromTheErrorInfoAloneSaysWhatItCan) {
  // A caller that builds the exception from the accessor, as a proxy of its own might: without
  // the exchange there is no status to tell, but the message is still not empty.
  LoopbackServer server;
  CannedResponse r;
  r.Status = 500;
  r.Body = Fault("");
  server.Respond(r);
  TSoapCallProcessor proc(server.Url());
  EXPECT_THROW(CallAdd(proc), ESoapCallException);
  EXPECT_STREQ(ESoapCallException(proc.GetErrorInfo()).what(),
               "SOAP fault without fault code or fault string");
  EXPECT_STREQ(ESoapCallException(TSoapErrorInfo()).what(),
               "SOAP fault without fault code or fault string");
}

// An error status with a body that is no SOAP envelope: the transport's error, naming the
// status and the start of the page.
struct PageCase {
  const char* Name;
  int Status;
  std::string Body;
  Said Message;
};

std::vector<PageCase> PageCases() {
  std::string bigPage = "<html><body>";
  for (int i = 0; i < 2000; ++i) {
    bigPage += "<p>upstream connect error</p>\n";
  }
  bigPage += "</body></html>";
  return {
      {"ServerError500", 500,
       "<html><head><title>500 Internal Server Error</title></head>\n<body>Traceback: "
       "KeyError 'a'</body></html>",
       Containing(
           {"HTTP 500 Internal Server Error",
            "): <html><head><title>500 Internal Server Error</title></head> <body>Traceback: "
            "KeyError 'a'</body></html>"})},
      {"BadGateway502", 502,
       "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad "
       "Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n",
       Containing(
           {"HTTP 502 Bad Gateway",
            "): <html> <head><title>502 Bad Gateway</title></head> <body> <center><h1>502 Bad "
            "Gateway</h1></center> <hr><center>nginx</center> </body> </html>"},
           {"\r", "\n", "..."})},
      {"NotFound404", 404, "<!DOCTYPE html><html><body>No service at /soap</body></html>",
       Containing({"HTTP 404 Not Found",
                   "): <!DOCTYPE html><html><body>No service at /soap</body></html>"})},
      {"LongPage502", 502, bigPage,
       Containing(
           {"HTTP 502 Bad Gateway", "): <html><body><p>upstream connect error</p> <p>", "..."},
           {"\n"})},
      {"PageWithCredentials", 500,
       "<html><body>Proxy http://bob:hunter2@proxy.local:3128/ refused</body></html>",
       Containing({"HTTP 500", "Proxy http://proxy.local:3128/ refused"}, {"hunter2", "bob"})},
      {"EmptyBody500", 500, "",
       Containing({"the server answered HTTP 500 Internal Server Error (http://127.0.0.1:"},
                  {"): "})},
      {"EmptyBody502", 502, "", Containing({"HTTP 502 Bad Gateway"}, {"): "})},
  };
}

class ErrorPageTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(ErrorPageTest, NamesTheStatusAndTheStartOfThePage) {
  const PageCase& c = GetParam();
  LoopbackServer server;
  CannedResponse r;
  r.Status = c.Status;
  r.Body = c.Body;
  r.ContentType = kHtml;
  server.Respond(r);
  TSoapCallProcessor proc(server.Url());
  try {
    CallAdd(proc);
    FAIL() << c.Name << ": the page was taken as a response";
  } catch (const ESoapCallException& e) {
    FAIL() << c.Name << ": taken as a fault: " << e.what();
  } catch (const EOleException& e) {
    Check(c.Name, e.what(), c.Message);
    EXPECT_LE(e.Message().size(), 400u) << c.Name << ": the message is bounded";
  }
  EXPECT_EQ(proc.State(), scsIdle);
}

INSTANTIATE_TEST_SUITE_P(Pages, ErrorPageTest, ::testing::ValuesIn(PageCases()),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(FaultMessage, AnAnswerThatIsNoSoapMessageShowsItsStart) {
  LoopbackServer server;
  CannedResponse r;
  r.Body = "Warning: Undefined variable $a in /srv/calc.php on line 7\n<?xml version=\"1.0\"?>";
  server.Respond(r);
  TSoapCallProcessor proc(server.Url());
  try {
    CallAdd(proc);
    FAIL() << "taken as a response";
  } catch (const EOleException& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("not well-formed XML"), std::string::npos) << message;
    EXPECT_NE(message.find("; the response begins: Warning: Undefined variable $a in "
                           "/srv/calc.php on line 7 <?xml version=\"1.0\"?>"),
              std::string::npos)
        << message;
  }
}
