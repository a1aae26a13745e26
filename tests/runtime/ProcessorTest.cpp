// The call processor against a real HTTP server on loopback: what goes over the wire, how the
// connection is kept, its states, its outputs and its faults.
#include "LoopbackServer.h"
#include "TempDir.h"

#include "runtime/uSoapProcessor.h"
#include "toolkit/HttpConnector.h"

#include <gtest/gtest.h>

using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::FaultResponse;
using narvo::test::LoopbackServer;
using narvo::test::RpcResponse;

namespace {

CannedResponse Ok(const std::string& parts, const std::string& method = "Add") {
  CannedResponse r;
  r.Body = RpcResponse(method, parts);
  return r;
}

CannedResponse Fault500(const std::string& body) {
  CannedResponse r;
  r.Status = 500;
  r.Body = body;
  return r;
}

void CallAdd(TSoapCallProcessor& proc, const std::string& a = "1", const std::string& b = "2") {
  proc.BeginMethod("Add", "urn:calc#Add");
  proc.AddInputParam("a").SetAsString(a);
  proc.AddInputParam("b").SetAsString(b);
  proc.EndMethod();
}

template <typename E, typename F> std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  ADD_FAILURE() << "expected an exception";
  return {};
}

} // namespace

TEST(Request, BytesOnTheWireAreExact) {
  LoopbackServer server;
  server.Respond(Ok("<Result>x</Result>", "Concat"));
  TSoapCallProcessor proc(server.Url("/svc"));
  proc.BeginMethod("Concat", "urn:text#Concat");
  proc.AddInputParam("left").SetAsString("a < b && c > d");
  proc.AddInputParam("right").SetAsWideString(u"Grüße, 東京 \r\n🙂");
  proc.AddInputParam("markup").SetAsXML(u"<b>bold</b>");
  proc.AddInputParam("empty").SetAsString("");
  proc.EndMethod();

  const auto req = server.LastRequest();
  EXPECT_EQ(req.Method, "POST");
  EXPECT_EQ(req.Path, "/svc");
  EXPECT_EQ(req.Body, test::ReadFile(NARVO_FIXTURES "/runtime/concat_request.xml"));
  EXPECT_EQ(req.Header("Content-Type"), "text/xml; charset=utf-8");
  EXPECT_EQ(req.Header("SOAPAction"), "\"urn:text#Concat\"");
  EXPECT_EQ(req.Header("Content-Length"), std::to_string(req.Body.size()));
  EXPECT_EQ(req.Header("Transfer-Encoding"), "");
  EXPECT_EQ(req.Header("Expect"), "");
}

TEST(Request, SoapActionIsSentQuotedAndUnchanged) {
  LoopbackServer server;
  server.Respond(Ok("<Result>3</Result>"));
  TSoapCallProcessor proc(server.Url());
  struct Case {
    std::string action, header;
  } cases[] = {{"", "\"\""},
               {"http://tempuri.org/action/Calc.Add", "\"http://tempuri.org/action/Calc.Add\""},
               {"say \"hi\"", "\"say \\\"hi\\\"\""}};
  for (const auto& c : cases) {
    proc.BeginMethod("Add", c.action);
    proc.EndMethod();
    EXPECT_EQ(server.LastRequest().Header("SOAPAction"), c.header) << c.action;
  }
}

// The processor hands the connector its action as UTF-8 text; whatever set the SoapAction
// property last, the processor or a caller on the connector, is what the header and the property
// say.
TEST(Request, SoapActionIsWhateverSetItLast) {
  LoopbackServer server;
  server.Respond(Ok("<Result>3</Result>"));
  TSoapCallProcessor proc(server.Url());
  const auto call = [&](const std::string& action, const char16_t* onConnector = nullptr) {
    proc.BeginMethod("Add", action);
    if (onConnector) {
      proc.Connector().SetProperty("SoapAction", Variant(std::u16string(onConnector)));
    }
    proc.EndMethod();
    return std::make_pair(server.LastRequest().Header("SOAPAction"),
                          proc.GetConnectorProperty("SoapAction").ToString());
  };
  using Seen = std::pair<std::string, std::string>;
  EXPECT_EQ(call("urn:calc#Add"), Seen("\"urn:calc#Add\"", "urn:calc#Add"));
  EXPECT_EQ(call("urn:caf\xc3\xa9#Add"), Seen("\"urn:caf\xc3\xa9#Add\"", "urn:caf\xc3\xa9#Add"));
  EXPECT_EQ(call("urn:calc#Add"), Seen("\"urn:calc#Add\"", "urn:calc#Add"));
  EXPECT_EQ(call("urn:calc#Add", u"urn:direct"), Seen("\"urn:direct\"", "urn:direct"));
  EXPECT_EQ(call("urn:calc#Add"), Seen("\"urn:calc#Add\"", "urn:calc#Add"));
  EXPECT_EQ(server.RequestCount(), 5u);

  // Text that is not UTF-8 is refused before anything is sent, and the processor stays usable.
  EXPECT_THROW(proc.BeginMethod("Add", "urn:\xff"), EConvertError);
  EXPECT_EQ(proc.State(), scsIdle);
  EXPECT_EQ(server.RequestCount(), 5u);
  EXPECT_EQ(call("urn:calc#Sub"), Seen("\"urn:calc#Sub\"", "urn:calc#Sub"));
}

// The status the processor reads after every call, against the full account of the exchange.
TEST(Request, LastHttpStatusIsTheLastExchangesStatus) {
  LoopbackServer server;
  TSoapCallProcessor proc(server.Url());
  EXPECT_EQ(LastHttpStatus(proc.Connector()), 0);
  CannedResponse notFound;
  notFound.Status = 404;
  notFound.Body = "no such service";
  for (const auto& [response, status] :
       {std::pair{Ok("<Result>3</Result>"), 200L},
        std::pair{Fault500(FaultResponse("soap:Server", "Broken")), 500L},
        std::pair{notFound, 404L}}) {
    server.Respond(response);
    try {
      CallAdd(proc);
    } catch (const Exception&) {
      // the fault and the error status raise; the status is what is looked at here
    }
    THttpExchange exchange;
    ASSERT_TRUE(LastHttpExchange(proc.Connector(), exchange));
    EXPECT_EQ(exchange.Status, status);
    EXPECT_EQ(LastHttpStatus(proc.Connector()), status);
  }
  proc.SetConnected(false);
  EXPECT_EQ(LastHttpStatus(proc.Connector()), 0);
}

TEST(Request, LineBreakInSoapActionIsRefusedNotSent) {
  LoopbackServer server;
  server.Respond(Ok("<Result>3</Result>"));
  TSoapCallProcessor proc(server.Url());
  proc.BeginMethod("Add", "urn:a\r\nX-Injected: 1");
  EXPECT_THROW(proc.EndMethod(), EOleException);
  EXPECT_EQ(server.RequestCount(), 0u);
  EXPECT_EQ(proc.State(), scsIdle);
}

TEST(Request, InvalidNamesAndCharactersFailBeforeAnythingIsSent) {
  LoopbackServer server;
  server.Respond(Ok("<Result>3</Result>"));
  TSoapCallProcessor proc(server.Url());
  proc.BeginMethod("Add", "");
  EXPECT_THROW(proc.AddInputParam("a b").SetAsString("1"), EOleException);
  EXPECT_THROW(proc.AddInputParam("ok").SetAsWideString(std::u16string(u"bell\u0007")),
               EOleException);
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(Connection, TwentyCallsShareOneConnection) {
  LoopbackServer server;
  server.Respond(Ok("<Result>3</Result>"));
  TSoapCallProcessor proc(server.Url());
  for (int i = 0; i < 20; ++i) {
    CallAdd(proc);
    EXPECT_EQ(proc.GetResult().AsString(), "3");
  }
  EXPECT_EQ(server.RequestCount(), 20u);
  EXPECT_EQ(server.ConnectionCount(), 1u);
  EXPECT_TRUE(proc.Connected());
}

TEST(Connection, ChangingEndpointOrDisconnectingDropsTheConnection) {
  LoopbackServer server;
  server.Respond(Ok("<Result>3</Result>"));
  TSoapCallProcessor proc(server.Url());
  CallAdd(proc);
  CallAdd(proc);
  EXPECT_EQ(server.ConnectionCount(), 1u);

  proc.SetEndPointURL(server.Url("/other"));
  EXPECT_FALSE(proc.Connected());
  CallAdd(proc);
  EXPECT_EQ(server.ConnectionCount(), 2u);
  EXPECT_EQ(server.LastRequest().Path, "/other");

  proc.SetConnected(false);
  CallAdd(proc);
  EXPECT_EQ(server.ConnectionCount(), 3u);
  EXPECT_EQ(proc.GetEndPointURL(), server.Url("/other"));
}

TEST(State, BeginMethodAgainDropsTheUnfinishedCallAndStartsClean) {
  LoopbackServer server;
  server.Respond(Ok("<Result>3</Result>"));
  TSoapCallProcessor proc(server.Url());
  proc.BeginMethod("Add", "");
  proc.AddInputParam("a").SetAsString("1");
  proc.BeginMethod("Other", "");
  EXPECT_EQ(proc.State(), scsPreparingInput);
  proc.AddInputParam("b").SetAsString("2");
  proc.EndMethod();
  EXPECT_EQ(proc.State(), scsIdle);
  EXPECT_EQ(server.RequestCount(), 1u);
  const std::string body = server.LastRequest().Body;
  EXPECT_NE(body.find("<ns1:Other xmlns:ns1=\"http://tempuri.org/message/\"><b>2</b></ns1:Other>"),
            std::string::npos)
      << body;
  EXPECT_EQ(body.find("<a>"), std::string::npos) << body;
}

TEST(State, EndMethodWithoutACallSendsNothing) {
  LoopbackServer server;
  server.Respond(Ok("<Result>3</Result>"));
  TSoapCallProcessor proc(server.Url());
  EXPECT_EQ(MessageOf<Exception>([&] { proc.EndMethod(); }),
            "No call has begun: BeginMethod starts one");
  CallAdd(proc);
  EXPECT_EQ(MessageOf<Exception>([&] { proc.EndMethod(); }),
            "No call has begun: BeginMethod starts one");
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(State, SetEndPointURLWhilePreparingResetsToIdle) {
  LoopbackServer server;
  server.Respond(Ok("<Result>3</Result>"));
  TSoapCallProcessor proc(server.Url());
  proc.BeginMethod("Add", "");
  proc.SetEndPointURL(server.Url());
  EXPECT_EQ(proc.State(), scsIdle);
  EXPECT_FALSE(proc.Connected());
  CallAdd(proc);
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(State, SecondSetConnectedTrueDoesNothing) {
  LoopbackServer server;
  TSoapCallProcessor proc(server.Url());
  proc.SetConnected(true);
  proc.SetTimeout(1234);
  proc.SetConnected(true);
  EXPECT_EQ(proc.GetConnectorProperty("Timeout").ToInteger(), 1234);
}

TEST(ConnectSettings, TheCallersTimeoutAndProxyChoiceHoldAcrossConnects) {
  LoopbackServer server;
  server.Respond(Ok("<Result>3</Result>"));
  // Nothing set: each connect applies the defaults.
  TSoapCallProcessor plain(server.Url());
  CallAdd(plain);
  EXPECT_EQ(plain.GetConnectorProperty("Timeout").ToInteger(), DefaultCallTimeout);
  EXPECT_TRUE(plain.GetConnectorProperty("UseProxy").ToBoolean());

  // Set before the first connect, then kept through a change of endpoint and a reconnect.
  TSoapCallProcessor proc(server.Url());
  proc.SetTimeout(5000);
  proc.SetConnectorProperty("useproxy", Variant(false));
  CallAdd(proc);
  EXPECT_EQ(proc.GetConnectorProperty("Timeout").ToInteger(), 5000);
  EXPECT_FALSE(proc.GetConnectorProperty("UseProxy").ToBoolean());
  proc.SetEndPointURL(server.Url("/other"));
  CallAdd(proc);
  proc.SetConnected(false);
  CallAdd(proc);
  EXPECT_EQ(proc.GetConnectorProperty("Timeout").ToInteger(), 5000);
  EXPECT_FALSE(proc.GetConnectorProperty("UseProxy").ToBoolean());

  // The property's text form is the same setting, and the latest one wins.
  proc.SetConnectorProperty("Timeout", Variant(std::string("4321")));
  proc.SetConnectorProperty("UseProxy", Variant(true));
  proc.SetConnected(false);
  CallAdd(proc);
  EXPECT_EQ(proc.GetConnectorProperty("Timeout").ToInteger(), 4321);
  EXPECT_TRUE(proc.GetConnectorProperty("UseProxy").ToBoolean());

  // A value the connector refuses is not kept either.
  EXPECT_THROW(proc.SetTimeout(-1), EOleException);
  proc.SetConnected(false);
  CallAdd(proc);
  EXPECT_EQ(proc.GetConnectorProperty("Timeout").ToInteger(), 4321);
}

TEST(ConnectSettings, UnknownPropertyNamesFail) {
  TSoapCallProcessor proc("http://127.0.0.1:1/");
  EXPECT_THROW(proc.SetConnectorProperty("NoSuchThing", Variant(1)), EOleException);
  EXPECT_THROW(proc.GetConnectorProperty("NoSuchThing"), EOleException);
  // Names are not case-sensitive, and 8-bit text is stored as 16-bit text.
  proc.SetConnectorProperty("authuser", Variant(std::string("me")));
  EXPECT_EQ(proc.GetConnectorProperty("AuthUser").VarType(), varOleStr);
  EXPECT_EQ(proc.GetConnectorProperty("AuthUser").ToString(), "me");
}

TEST(Outputs, ResultAndNamedOutputsAreFoundAndReadAsText) {
  LoopbackServer server;
  server.Respond(Ok("<ns:Quotient xmlns:ns=\"urn:x\">3</ns:Quotient><Remainder>1</Remainder>"
                    "<Note><b>a</b>&amp;<i>b</i></Note>",
                    "Divide"));
  TSoapCallProcessor proc(server.Url());
  CallAdd(proc);
  TSoapOutputParameter& result = proc.GetResult();
  EXPECT_EQ(result.AsString(), "3");
  EXPECT_EQ(result.Name, "ns:Quotient"); // the element's own name, not "Result"
  EXPECT_EQ(proc.GetOutputParam("Remainder").AsString(), "1");
  EXPECT_EQ(proc.GetOutputParam("Note").AsWideString(), u"a&b");
  // The same reader object every time.
  EXPECT_EQ(&proc.GetOutputParam("Remainder"), &result);

  const Variant v = proc.GetOutputParam("Note").AsVariant();
  ASSERT_EQ(v.VarType(), varDispatch);
  auto element = std::dynamic_pointer_cast<IXMLDOMElement>(v.ObjectRef());
  ASSERT_TRUE(element);
  EXPECT_EQ(element->nodeName(), u"Note");
  EXPECT_EQ(element->text(), u"a&b");
}

TEST(Outputs, MissingOutputsNameWhatIsMissing) {
  LoopbackServer server;
  TSoapCallProcessor proc(server.Url());
  EXPECT_EQ(MessageOf<Exception>([&] { proc.GetResult(); }), "Output parameter not found");
  EXPECT_EQ(MessageOf<Exception>([&] { proc.GetOutputParam("x"); }), "Output parameter not found");

  server.Respond(Ok("<Result>3</Result>"));
  CallAdd(proc);
  EXPECT_EQ(MessageOf<Exception>([&] { proc.GetOutputParam("Missing"); }),
            "Output Parameter \"Missing\" not found");
  EXPECT_EQ(MessageOf<Exception>([&] { proc.GetOutputParam("result"); }),
            "Output Parameter \"result\" not found");

  server.Respond(Ok(""));
  CallAdd(proc);
  EXPECT_EQ(MessageOf<Exception>([&] { proc.GetResult(); }),
            "Output Parameter \"Result\" not found");
}

TEST(Outputs, AnEmptyNamespaceMatchesOutputsInAnyNamespace) {
  LoopbackServer server;
  server.Respond(Ok("<Result>1</Result><q:Total xmlns:q=\"urn:q\">7</q:Total>"));
  TSoapCallProcessor proc(server.Url());
  CallAdd(proc);
  EXPECT_EQ(proc.GetOutputParam("Total").AsString(), "7");
}

TEST(Outputs, MultiReferenceValuesAreFollowed) {
  LoopbackServer server;
  CannedResponse r;
  r.Body = test::Envelope("<m:AddResponse xmlns:m=\"urn:a\"><Result href=\"#id0\"/></m:AddResponse>"
                          "<multiRef id=\"id0\">42</multiRef>");
  server.Respond(r);
  TSoapCallProcessor proc(server.Url());
  CallAdd(proc);
  EXPECT_EQ(proc.GetResult().AsString(), "42");
}

TEST(Outputs, TextMadeOfWhiteSpaceReadsBackAsSent) {
  LoopbackServer server;
  server.Respond(Ok("<Result> </Result>"));
  TSoapCallProcessor proc(server.Url());
  CallAdd(proc);
  EXPECT_EQ(proc.GetResult().AsString(), " ");
}

TEST(Faults, AFaultRaisesWithItsTextsAndKeepsThemForErrorInfo) {
  LoopbackServer server;
  TSoapCallProcessor proc(server.Url());
  TSoapErrorInfo& info = proc.GetErrorInfo();
  EXPECT_EQ(info.GetFaultCode(), "");
  EXPECT_EQ(info.GetFaultString(), "");
  EXPECT_EQ(info.GetFaultDetail(), "");

  server.Queue(Ok("<Result>3</Result>"));
  server.Queue(Fault500(
      FaultResponse("soap:Server.Calc", "Division by zero",
                    "<e:CalcError xmlns:e=\"urn:e\"><Operation>Divide</Operation>"
                    "<Inner><Reason>divisor</Reason> is <Value>0</Value></Inner></e:CalcError>")));
  server.Queue(Ok("<Result>5</Result>"));

  CallAdd(proc);
  EXPECT_EQ(proc.GetResult().AsString(), "3");

  ESoapCallException caught(info);
  try {
    CallAdd(proc);
    FAIL() << "the fault did not raise";
  } catch (const ESoapCallException& e) {
    caught = e;
  }
  EXPECT_STREQ(caught.what(), "Division by zero");
  EXPECT_EQ(caught.FaultCode, "soap:Server.Calc");
  EXPECT_EQ(caught.FaultDetail, "Dividedivisor is 0");
  EXPECT_EQ(proc.State(), scsIdle);
  EXPECT_EQ(&proc.GetErrorInfo(), &info);
  EXPECT_EQ(info.GetFaultString(), "Division by zero");
  EXPECT_EQ(info.GetFaultCode(), "soap:Server.Calc");
  EXPECT_EQ(info.GetFaultDetail(), "Dividedivisor is 0");
  EXPECT_EQ(MessageOf<Exception>([&] { proc.GetResult(); }), "Output parameter not found");

  CallAdd(proc);
  EXPECT_EQ(proc.GetResult().AsString(), "5");
  EXPECT_EQ(info.GetFaultString(), "");
  EXPECT_EQ(info.GetFaultDetail(), "");
  EXPECT_EQ(caught.FaultCode, "soap:Server.Calc");
}

TEST(Faults, AFaultSentWithStatus200StillRaises) {
  LoopbackServer server;
  CannedResponse r;
  r.Body = FaultResponse("Client", "Bad input");
  server.Respond(r);
  TSoapCallProcessor proc(server.Url());
  EXPECT_THROW(CallAdd(proc), ESoapCallException);
}
