// What the processor does with answers that are not SOAP responses and with transports that
// fail: each is a clear error, and none is ever taken as a result.
#include "LoopbackServer.h"
#include "TempDir.h"
#include "TlsServer.h"

#include "runtime/uSoapProcessor.h"
#include "toolkit/HttpTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::LoopbackServer;
using narvo::test::RpcResponse;

namespace {

void CallAdd(TSoapCallProcessor& proc) {
  proc.BeginMethod("Add", "");
  proc.AddInputParam("a").SetAsString("1");
  proc.EndMethod();
}

CannedResponse Ok(const std::string& result) {
  CannedResponse r;
  r.Body = RpcResponse("Add", "<Result>" + result + "</Result>");
  return r;
}

struct BadAnswer {
  const char* name;
  CannedResponse response;
  const char* expected; // part of the error's text
};

std::vector<BadAnswer> BadAnswers() {
  auto make = [](int status, std::string body, std::string type = "text/xml; charset=utf-8") {
    CannedResponse r;
    r.Status = status;
    r.Body = std::move(body);
    r.ContentType = std::move(type);
    return r;
  };
  const std::string good = RpcResponse("Add", "<Result>3</Result>");
  CannedResponse truncated = make(200, good);
  truncated.TruncateAt = good.size() / 2;
  return {
      {"NotFound", make(404, "<html>no such service</html>", "text/html"), "HTTP 404 Not Found"},
      {"BadGateway", make(502, "", "text/plain"), "HTTP 502 Bad Gateway"},
      {"ServerErrorPage", make(500, "<html><body>Internal error</body></html>", "text/html"),
       "HTTP 500 Internal Server Error"},
      {"HtmlPageWithOk", make(200, "<html><body>Welcome</body></html>", "text/html"),
       "not a SOAP envelope"},
      {"PlainText", make(200, "all good", "text/plain"), "not well-formed XML"},
      {"EmptyOk", make(200, ""), "empty response"},
      {"TruncatedBody", truncated, "before the whole response arrived"},
      {"Dtd",
       make(200, "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]>" +
                     good.substr(good.find("<soap:Envelope"))),
       "DTD"},
      {"Soap12Envelope",
       make(200, "<e:Envelope "
                 "xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>"),
       "not a SOAP 1.1 envelope"},
      {"NoBody", make(200, "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"/>"),
       "no Body"},
  };
}

} // namespace

class BadAnswerTest : public ::testing::TestWithParam<BadAnswer> {};

TEST_P(BadAnswerTest, IsAClearErrorAndNeverAResult) {
  const BadAnswer& c = GetParam();
  LoopbackServer server;
  TSoapCallProcessor proc(server.Url());

  // First without any earlier response, then after a good one, which must stay readable.
  for (bool afterGoodCall : {false, true}) {
    if (afterGoodCall) {
      server.Respond(Ok("3"));
      CallAdd(proc);
    }
    server.Respond(c.response);
    try {
      CallAdd(proc);
      FAIL() << c.name << ": the bad answer was taken as a response";
    } catch (const EOleException& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos)
          << c.name << ": " << e.what();
    }
    EXPECT_EQ(proc.State(), scsIdle);
    if (afterGoodCall) {
      EXPECT_EQ(proc.GetResult().AsString(), "3") << c.name;
    } else {
      EXPECT_THROW(proc.GetResult(), Exception) << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, BadAnswerTest, ::testing::ValuesIn(BadAnswers()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Transport, RefusedConnectionIsAClearError) {
  int port;
  {
    LoopbackServer closed;
    port = closed.Port();
  }
  TSoapCallProcessor proc("http://127.0.0.1:" + std::to_string(port) + "/soap");
  try {
    CallAdd(proc);
    FAIL() << "no error";
  } catch (const EOleException& e) {
    EXPECT_NE(std::string(e.what()).find("cannot connect"), std::string::npos) << e.what();
  }
  EXPECT_EQ(proc.State(), scsIdle);
  // The processor can be used again once the server is there.
  EXPECT_THROW(CallAdd(proc), EOleException);
}

TEST(Transport, AServerThatNeverAnswersTimesOut) {
  LoopbackServer server;
  server.Respond(Ok("3"));
  TSoapCallProcessor proc(server.Url());
  CallAdd(proc);
  proc.SetTimeout(300); // after connect, so it holds
  CannedResponse hang;
  hang.Hang = true;
  server.Respond(hang);
  const auto start = std::chrono::steady_clock::now();
  try {
    CallAdd(proc);
    FAIL() << "no error";
  } catch (const EOleException& e) {
    EXPECT_NE(std::string(e.what()).find("timed out after 300 ms"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(proc.GetResult().AsString(), "3");
  server.Stop();
}

// libcurl is told where the body lies only when it moved or changed size: a body rewritten in
// the same buffer, at the same length or another, goes out as it is at the time of the call,
// and so does one after the transport was configured again.
TEST(Transport, EachExchangePostsTheBodyAsItIsThen) {
  LoopbackServer server;
  server.Respond(Ok("3"));
  http::THttpTransport transport;
  http::TSettings settings;
  settings.Url = server.Url();
  settings.Post = true;
  settings.UseProxy = false;
  transport.Configure(settings);
  transport.SetHeaders({"Content-Type: text/xml"});
  std::string body = "<a>first</a>";
  std::string answer;
  http::TStringSink sink(answer);
  const auto post = [&] {
    ASSERT_EQ(transport.Perform(body, sink), http::TFailure::None);
    EXPECT_EQ(server.LastRequest().Body, body);
    EXPECT_EQ(server.LastRequest().Header("Content-Length"), std::to_string(body.size()));
  };
  post();
  body.replace(3, 5, "again"); // same place, same length
  post();
  body.reserve(1000); // moved
  post();
  body += "<b>longer</b>"; // same place, longer
  post();
  body.resize(4);
  post();
  body.clear();
  post();
  body = "<c/>";
  transport.Configure(settings);
  post();
  EXPECT_EQ(server.RequestCount(), 7u);
}

TEST(Transport, NonHttpEndpointsAreRefused) {
  test::TempDir dir;
  const std::string file = dir.Write("secret.xml", RpcResponse("Add", "<Result>3</Result>"));
  for (const std::string& url :
       {"file://" + file, std::string("ftp://127.0.0.1/x"), std::string("")}) {
    TSoapCallProcessor proc(url);
    EXPECT_THROW(CallAdd(proc), EOleException) << url;
    EXPECT_THROW(proc.GetResult(), Exception) << url;
  }
}

TEST(Transport, AResponsePastTheSizeLimitFails) {
  LoopbackServer server;
  server.Respond(Ok(std::string(100000, 'x')));
  TSoapCallProcessor proc(server.Url());
  proc.SetConnectorProperty("MaxResponseSize", Variant(int32_t{50000}));
  try {
    CallAdd(proc);
    FAIL() << "no error";
  } catch (const EOleException& e) {
    EXPECT_NE(std::string(e.what()).find("larger than 50000 bytes"), std::string::npos) << e.what();
  }
  proc.SetConnectorProperty("MaxResponseSize", Variant(int32_t{200000}));
  CallAdd(proc);
  EXPECT_EQ(proc.GetResult().AsString().size(), 100000u);
}

TEST(Transport, CompressedResponsesAreAccepted) {
  LoopbackServer server;
  server.Respond(Ok(std::string(5000, 'z')));
  TSoapCallProcessor proc(server.Url());
  CallAdd(proc);
  EXPECT_NE(server.LastRequest().Header("Accept-Encoding").find("gzip"), std::string::npos);
  EXPECT_EQ(proc.GetResult().AsString(), std::string(5000, 'z'));
}

TEST(Transport, BasicAuthenticationIsAnsweredAndTheTraceKeepsNoSecret) {
  LoopbackServer server;
  server.SetHandler([](const test::RecordedRequest& req) {
    CannedResponse r;
    // "alice:s3cret!" in base64
    if (req.Header("Authorization") != "Basic YWxpY2U6czNjcmV0IQ==") {
      r.Status = 401;
      r.ExtraHeaders = {{"WWW-Authenticate", "Basic realm=\"calc\""}};
      r.Body = "<html>401</html>";
      r.ContentType = "text/html";
      return r;
    }
    r.Body = RpcResponse("Add", "<Result>3</Result>");
    return r;
  });
  test::TempDir dir;
  const std::string trace = dir / "trace.log";
  setenv("NARVO_TRACE", trace.c_str(), 1);
  TSoapCallProcessor proc(server.Url());
  try {
    CallAdd(proc);
    FAIL() << "the server let an anonymous call through";
  } catch (const EOleException& e) {
    EXPECT_NE(std::string(e.what()).find("HTTP 401"), std::string::npos) << e.what();
  }
  proc.SetConnectorProperty("AuthUser", Variant("alice"));
  proc.SetConnectorProperty("AuthPassword", Variant("s3cret!"));
  CallAdd(proc);
  unsetenv("NARVO_TRACE");
  EXPECT_EQ(proc.GetResult().AsString(), "3");

  const std::string log = test::ReadFile(trace);
  EXPECT_NE(log.find("==> POST " + server.Url()), std::string::npos);
  EXPECT_NE(log.find("<a>1</a>"), std::string::npos);
  EXPECT_NE(log.find("<Result>3</Result>"), std::string::npos);
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  EXPECT_EQ(log.find("YWxpY2U6czNjcmV0IQ=="), std::string::npos);
}

TEST(Transport, CredentialsInTheUrlStayOutOfErrorMessages) {
  int port;
  {
    LoopbackServer closed;
    port = closed.Port();
  }
  TSoapCallProcessor proc("http://bob:hunter2@127.0.0.1:" + std::to_string(port) + "/soap");
  try {
    CallAdd(proc);
    FAIL() << "no error";
  } catch (const EOleException& e) {
    EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
  }
}

TEST(Transport, AConfiguredProxyCarriesTheCallWithItsCredentials) {
  LoopbackServer proxy;
  proxy.Respond(Ok("3"));
  // The target's name is never resolved here: the proxy gets the whole URL.
  TSoapCallProcessor proc("http://calc.example.invalid/soap");
  proc.SetConnectorProperty("ProxyServer", Variant("127.0.0.1"));
  proc.SetConnectorProperty("ProxyPort", Variant(int32_t{proxy.Port()}));
  proc.SetConnectorProperty("ProxyUser", Variant("p"));
  proc.SetConnectorProperty("ProxyPassword", Variant("q"));
  CallAdd(proc); // connecting turns UseProxy on
  EXPECT_EQ(proc.GetResult().AsString(), "3");
  const auto req = proxy.LastRequest();
  EXPECT_EQ(req.Path, "http://calc.example.invalid/soap");
  EXPECT_EQ(req.Header("Proxy-Authorization"), "Basic cDpx");

  proc.SetConnectorProperty("UseProxy", Variant(false));
  EXPECT_THROW(CallAdd(proc), EOleException); // now straight to the unresolvable host
  EXPECT_EQ(proxy.RequestCount(), 1u);
}

TEST(Transport, DigestChallengesAreAnswered) {
  LoopbackServer server;
  server.SetHandler([](const test::RecordedRequest& req) {
    CannedResponse r;
    const std::string auth = req.Header("Authorization");
    if (auth.rfind("Digest ", 0) != 0) {
      r.Status = 401;
      r.ExtraHeaders = {{"WWW-Authenticate",
                         "Digest realm=\"calc\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                         "qop=\"auth\", algorithm=MD5"}};
      r.Body = "<html>401</html>";
      r.ContentType = "text/html";
      return r;
    }
    r.Body = RpcResponse("Add", "<Result>" +
                                    std::string(auth.find("username=\"alice\"") != std::string::npos
                                                    ? "digest"
                                                    : "wrong user") +
                                    "</Result>");
    return r;
  });
  TSoapCallProcessor proc(server.Url());
  proc.SetConnectorProperty("AuthUser", Variant("alice"));
  proc.SetConnectorProperty("AuthPassword", Variant("s3cret!"));
  CallAdd(proc);
  EXPECT_EQ(proc.GetResult().AsString(), "digest");
  const std::string auth = server.LastRequest().Header("Authorization");
  EXPECT_NE(auth.find("response=\""), std::string::npos) << auth;
  EXPECT_EQ(auth.find("s3cret"), std::string::npos) << auth; // never the password itself
}

TEST(Transport, TlsCertificatesAreVerified) {
  test::TestCertificates certs;
  test::TlsServer server(certs, [](const httplib::Request&, httplib::Response& res) {
    res.set_content(RpcResponse("Add", "<Result>secure</Result>"), "text/xml");
  });
  TSoapCallProcessor proc(server.Url("/soap"));
  try {
    CallAdd(proc); // signed by a certificate authority nobody trusts
    FAIL() << "an unverified certificate was accepted";
  } catch (const EOleException& e) {
    EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
  }

  setenv("NARVO_CA_BUNDLE", certs.CaFile().c_str(), 1);
  proc.SetEndPointURL(server.Url("/soap"));
  CallAdd(proc);
  EXPECT_EQ(proc.GetResult().AsString(), "secure");

  // UseSSL sends an http endpoint over TLS.
  const std::string port = server.Url("").substr(std::string("https://127.0.0.1:").size());
  proc.SetEndPointURL("http://127.0.0.1:" + port + "/soap");
  proc.SetConnectorProperty("UseSSL", Variant(true));
  CallAdd(proc);
  unsetenv("NARVO_CA_BUNDLE");
  EXPECT_EQ(proc.GetResult().AsString(), "secure");
}

TEST(Transport, AClientCertificateIsPresentedWhenConfigured) {
  test::TestCertificates certs;
  test::TlsServer server(
      certs,
      [](const httplib::Request&, httplib::Response& res) {
        res.set_content(RpcResponse("Add", "<Result>known client</Result>"), "text/xml");
      },
      true);
  setenv("NARVO_CA_BUNDLE", certs.CaFile().c_str(), 1);
  TSoapCallProcessor proc(server.Url("/soap"));
  EXPECT_THROW(CallAdd(proc), EOleException); // no certificate: the handshake fails
  proc.SetConnectorProperty("SSLClientCertificateName", Variant(certs.ClientFile()));
  CallAdd(proc);
  unsetenv("NARVO_CA_BUNDLE");
  EXPECT_EQ(proc.GetResult().AsString(), "known client");
}
