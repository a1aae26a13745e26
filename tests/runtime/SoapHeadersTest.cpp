// What a call writes before its Body: SOAP 1.2 envelopes and their Content-Type, the caller's
// header entries, a WS-Security UsernameToken and WS-Addressing headers; checked byte for byte
// on a loopback server, and the digest checked by a server that recomputes it.
#include "LoopbackServer.h"
#include "TempDir.h"

#include "runtime/SoapHeadersIO.h"
#include "runtime/uSoapProcessor.h"
#include "toolkit/HttpTransport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>

using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::LoopbackServer;
using narvo::test::RpcResponse;

namespace {

constexpr const char* kXmlDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>)";
constexpr const char* kEnv11 =
    R"(<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/")";
constexpr const char* kEnv12 =
    R"(<env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope")";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }

  return text;
}

// The answer in the request's own SOAP version.
CannedResponse Ok(const test::RecordedRequest& req) {
  CannedResponse r;
  r.Body = RpcResponse("Add", "<Result>3</Result>");
  if (req.Header("Content-Type").starts_with("application/soap+xml")) {
    r.Body = Replace(r.Body, "http://schemas.xmlsoap.org/soap/envelope/",
                     "http://www.w3.org/2003/05/soap-envelope");
    r.ContentType = "application/soap+xml; charset=utf-8";
  }
  return r;
}

// The text of the first element of that qualified name in xml, or "".
std::string Between(const std::string& xml, const std::string& qname) {
  const std::regex re("<" + qname + "(?:\\s[^>]*)?>([^<]*)</" + qname + ">");
  std::smatch m;
  return std::regex_search(xml, m, re) ? m[1].str() : std::string();
}

TSoapElement Session() {
  TSoapElement e{"Session", "urn:s"};
  e.Children.push_back({"Id", "urn:s", "42"});
  return e;
}

struct RequestCase {
  const char* name;
  TSoapCallOptions options;
  std::vector<TSoapHeader> headers;
  TWsaVersion addressing = TWsaVersion::None;
  std::string action = "urn:calc#Add";
  std::string contentType, soapAction; // soapAction "-" for no SOAPAction header at all
  std::string body; // {MID} stands for the call's MessageID, {URL} for the endpoint
};

TSoapCallOptions Soap12(TSoapUse use = TSoapUse::Encoded, std::string action = {}) {
  TSoapCallOptions o;
  o.Version = TSoapVersion::Soap12;
  o.Use = use;
  o.Action = std::move(action);
  return o;
}

TSoapCallOptions DocLit12() {
  TSoapCallOptions o = Soap12(TSoapUse::Literal);
  o.Style = TSoapStyle::Document;
  o.Namespace = "urn:calc";
  o.QualifiedParameters = true;
  return o;
}

std::vector<RequestCase> RequestCases() {
  const std::string decl = kXmlDecl;
  const std::string env11 = kEnv11;
  const std::string env12 = kEnv12;
  const std::string enc11 =
      R"( SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/")";
  const std::string add11 =
      R"(<ns1:Add xmlns:ns1="http://tempuri.org/message/"><a>1</a></ns1:Add>)";
  const std::string add12 =
      R"(<ns1:Add xmlns:ns1="http://tempuri.org/message/" env:encodingStyle="http://www.w3.org/2003/05/soap-encoding"><a>1</a></ns1:Add>)";
  const std::string type11 = "text/xml; charset=utf-8";
  std::vector<RequestCase> cases;
  cases.push_back(
      {"Soap11",
       {},
       {},
       TWsaVersion::None,
       "urn:calc#Add",
       type11,
       "\"urn:calc#Add\"",
       decl + env11 + enc11 + "><SOAP-ENV:Body>" + add11 + "</SOAP-ENV:Body></SOAP-ENV:Envelope>"});
  // SOAP 1.2 allows no encodingStyle on Envelope or Body: it moves to the method element.
  cases.push_back({"Soap12Encoded",
                   Soap12(),
                   {},
                   TWsaVersion::None,
                   "urn:calc#Add",
                   "application/soap+xml; charset=utf-8; action=\"urn:calc#Add\"",
                   "-",
                   decl + env12 + "><env:Body>" + add12 + "</env:Body></env:Envelope>"});
  cases.push_back(
      {"Soap12LiteralQuotedAction",
       DocLit12(),
       {},
       TWsaVersion::None,
       "say \"hi\"",
       "application/soap+xml; charset=utf-8; action=\"say \\\"hi\\\"\"",
       "-",
       decl + env12 +
           R"(><env:Body><ns1:Add xmlns:ns1="urn:calc"><ns1:a>1</ns1:a></ns1:Add></env:Body></env:Envelope>)"});
  cases.push_back(
      {"Soap12NoAction",
       DocLit12(),
       {},
       TWsaVersion::None,
       "",
       "application/soap+xml; charset=utf-8",
       "-",
       decl + env12 +
           R"(><env:Body><ns1:Add xmlns:ns1="urn:calc"><ns1:a>1</ns1:a></ns1:Add></env:Body></env:Envelope>)"});
  cases.push_back(
      {"Soap11HeaderEntries",
       {},
       {{Session(), true, "http://schemas.xmlsoap.org/soap/actor/next"},
        {TSoapElement{"Trace", "", "on"}, false, ""}},
       TWsaVersion::None,
       "urn:calc#Add",
       type11,
       "\"urn:calc#Add\"",
       decl + env11 + enc11 +
           R"(><SOAP-ENV:Header><ns1:Session xmlns:ns1="urn:s" SOAP-ENV:mustUnderstand="1" SOAP-ENV:actor="http://schemas.xmlsoap.org/soap/actor/next"><ns1:Id>42</ns1:Id></ns1:Session><Trace>on</Trace></SOAP-ENV:Header><SOAP-ENV:Body><ns2:Add xmlns:ns2="http://tempuri.org/message/"><a>1</a></ns2:Add></SOAP-ENV:Body></SOAP-ENV:Envelope>)"});
  cases.push_back(
      {"Soap12HeaderEntryWithRole",
       DocLit12(),
       {{Session(), true, "http://www.w3.org/2003/05/soap-envelope/role/next"}},
       TWsaVersion::None,
       "urn:calc#Add",
       "application/soap+xml; charset=utf-8; action=\"urn:calc#Add\"",
       "-",
       decl + env12 +
           R"(><env:Header><ns1:Session xmlns:ns1="urn:s" env:mustUnderstand="true" env:role="http://www.w3.org/2003/05/soap-envelope/role/next"><ns1:Id>42</ns1:Id></ns1:Session></env:Header><env:Body><ns2:Add xmlns:ns2="urn:calc"><ns2:a>1</ns2:a></ns2:Add></env:Body></env:Envelope>)"});
  // The call's Action in 1.2, the SOAPAction where it has none; the entries come first.
  cases.push_back(
      {"Addressing2005Soap12",
       Soap12(TSoapUse::Encoded, "urn:calc/ICalc/Add"),
       {{TSoapElement{"Trace", "", "on"}, false, ""}},
       TWsaVersion::W3C2005,
       "urn:calc#Add",
       "application/soap+xml; charset=utf-8; action=\"urn:calc#Add\"",
       "-",
       decl + env12 +
           R"(><env:Header xmlns:wsa="http://www.w3.org/2005/08/addressing"><Trace>on</Trace><wsa:Action env:mustUnderstand="true">urn:calc/ICalc/Add</wsa:Action><wsa:To env:mustUnderstand="true">{URL}</wsa:To><wsa:MessageID>{MID}</wsa:MessageID><wsa:ReplyTo><wsa:Address>http://www.w3.org/2005/08/addressing/anonymous</wsa:Address></wsa:ReplyTo></env:Header><env:Body>)" +
           add12 + "</env:Body></env:Envelope>"});
  cases.push_back(
      {"Addressing2004Soap11",
       {},
       {},
       TWsaVersion::Submission2004,
       "urn:calc#Add",
       type11,
       "\"urn:calc#Add\"",
       decl + env11 + enc11 +
           R"(><SOAP-ENV:Header xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing"><wsa:Action SOAP-ENV:mustUnderstand="1">urn:calc#Add</wsa:Action><wsa:To SOAP-ENV:mustUnderstand="1">{URL}</wsa:To><wsa:MessageID>{MID}</wsa:MessageID><wsa:ReplyTo><wsa:Address>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:Address></wsa:ReplyTo></SOAP-ENV:Header><SOAP-ENV:Body>)" +
           add11 + "</SOAP-ENV:Body></SOAP-ENV:Envelope>"});
  return cases;
}

} // namespace

class RequestBytesTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestBytesTest, AreExact) {
  const RequestCase& c = GetParam();
  LoopbackServer server;
  server.SetHandler(Ok);
  TSoapCallProcessor proc(server.Url());
  proc.RequestHeaders() = c.headers;
  proc.SetAddressing(c.addressing);
  // Twice, the second call after a SOAP 1.1 one, so that nothing of one call's version or
  // headers stays with the connector for the next.
  for (int round = 0; round < 2; ++round) {
    proc.BeginMethod("Add", c.action, c.options);
    proc.AddInputParam("a").SetAsInteger(1);
    proc.EndMethod();
    EXPECT_EQ(proc.GetResult().AsString(), "3");
    const auto req = server.LastRequest();
    const std::string expected =
        Replace(Replace(c.body, "{MID}", proc.LastMessageId()), "{URL}", server.Url());
    EXPECT_EQ(req.Body, expected) << c.name << " round " << round;
    EXPECT_EQ(req.Header("Content-Type"), c.contentType) << c.name;
    EXPECT_EQ(req.Headers.count("SOAPAction"), c.soapAction == "-" ? 0u : 1u) << c.name;
    if (c.soapAction != "-") {
      EXPECT_EQ(req.Header("SOAPAction"), c.soapAction) << c.name;
    }
    EXPECT_EQ(proc.LastMessageId().empty(), c.addressing == TWsaVersion::None) << c.name;

    TSoapCallProcessor plain(server.Url());
    plain.BeginMethod("Add", "urn:calc#Add");
    plain.AddInputParam("a").SetAsInteger(1);
    plain.EndMethod();
    EXPECT_EQ(server.LastRequest().Header("Content-Type"), "text/xml; charset=utf-8");
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, RequestBytesTest, ::testing::ValuesIn(RequestCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Addressing, EachCallHasItsOwnMessageIdAndNoCredentialsInTo) {
  LoopbackServer server;
  server.SetHandler(Ok);
  const std::string url =
      "http://alice:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/soap";
  TSoapCallProcessor proc(url);
  proc.SetAddressing(TWsaVersion::W3C2005);
  std::set<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    proc.BeginMethod("Add", "urn:calc#Add");
    proc.EndMethod();
    const std::string body = server.LastRequest().Body;
    EXPECT_EQ(Between(body, "wsa:MessageID"), proc.LastMessageId());
    EXPECT_TRUE(std::regex_match(proc.LastMessageId(),
                                 std::regex("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab]"
                                            "[0-9a-f]{3}-[0-9a-f]{12}")))
        << proc.LastMessageId();
    EXPECT_EQ(Between(body, "wsa:To"),
              "http://127.0.0.1:" + std::to_string(server.Port()) + "/soap");
    EXPECT_EQ(body.find("s3cret"), std::string::npos);
    ids.insert(proc.LastMessageId());
  }
  EXPECT_EQ(ids.size(), 3u);
  proc.SetAddressing(TWsaVersion::None);
  proc.BeginMethod("Add", "urn:calc#Add");
  proc.EndMethod();
  EXPECT_EQ(proc.LastMessageId(), "");
  EXPECT_EQ(server.LastRequest().Body.find("Header"), std::string::npos);
}

// ---- WS-Security ----

namespace {

// Base64(SHA-1(bytes 0..15 + "2026-12-15T12:00:00.000Z" + "secret")), computed once with
// Python's hashlib and base64, independently of this code.
constexpr const char* kKnownDigest = "z3WC9s+NuTG4KZN5HQvyYSXeJZA=";
constexpr const char* kKnownNonce = "AAECAwQFBgcICQoLDA0ODw==";
constexpr const char* kCreated = "2026-12-15T12:00:00.000Z";

std::vector<uint8_t> Bytes0To15() {
  std::vector<uint8_t> b(16);
  for (size_t i = 0; i < b.size(); ++i) {
    b[i] = static_cast<uint8_t>(i);
  }
  return b;
}

struct TokenCase {
  const char* name;
  bool soap12;
  TPasswordType type;
  std::string expires;
  std::string header; // the expected Header element
};

std::vector<TokenCase> TokenCases() {
  const std::string wsse =
      "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
  const std::string wsu =
      "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
  const std::string profile =
      "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0";
  const std::string token =
      R"(<wsse:UsernameToken wsu:Id="UsernameToken-0001020304050607"><wsse:Username>admin</wsse:Username><wsse:Password Type=")" +
      profile + "#{TYPE}\">{PASSWORD}</wsse:Password><wsse:Nonce EncodingType=\"" +
      "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#"
      "Base64Binary\">" +
      kKnownNonce + "</wsse:Nonce><wsu:Created>" + kCreated +
      "</wsu:Created></wsse:UsernameToken></wsse:Security>";
  const std::string security =
      "<wsse:Security xmlns:wsse=\"" + wsse + "\" xmlns:wsu=\"" + wsu + "\" {MU}>";
  const std::string timestamp = R"(<wsu:Timestamp wsu:Id="TS-0001020304050607"><wsu:Created>)" +
                                std::string(kCreated) +
                                "</wsu:Created><wsu:Expires>2026-12-15T12:05:00.000Z</"
                                "wsu:Expires></wsu:Timestamp>";
  auto make = [&](bool soap12, bool digest, bool withTimestamp) {
    std::string s = (soap12 ? "<env:Header>" : "<SOAP-ENV:Header>") + security +
                    (withTimestamp ? timestamp : "") + token +
                    (soap12 ? "</env:Header>" : "</SOAP-ENV:Header>");
    s = Replace(s, "{MU}",
                soap12 ? "env:mustUnderstand=\"true\"" : "SOAP-ENV:mustUnderstand=\"1\"");
    s = Replace(s, "{TYPE}", digest ? "PasswordDigest" : "PasswordText");
    return Replace(s, "{PASSWORD}", digest ? kKnownDigest : "secret");
  };
  return {
      {"DigestSoap11", false, TPasswordType::Digest, "", make(false, true, false)},
      {"DigestSoap12WithTimestamp", true, TPasswordType::Digest, "2026-12-15T12:05:00.000Z",
       make(true, true, true)},
      {"TextSoap11WithTimestamp", false, TPasswordType::Text, "2026-12-15T12:05:00.000Z",
       make(false, false, true)},
  };
}

} // namespace

class UsernameTokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(UsernameTokenTest, IsWrittenByteForByte) {
  const TokenCase& c = GetParam();
  auto stream = std::make_shared<TByteStream>();
  auto s = CreateSoapSerializer();
  s->Init(Variant::Unknown(stream));
  s->SetSoapVersion(c.soap12 ? 12 : 11);
  s->startEnvelope(u"", u"", u"");
  s->startHeader();
  soapheaders::WriteSecurity(*s, c.soap12, "admin", "secret", c.type,
                             {Bytes0To15(), kCreated, c.expires, "0001020304050607"});
  s->endHeader();
  s->startBody(u"");
  s->endBody();
  s->endEnvelope();
  const std::string& xml = stream->Data;
  const std::string close = c.soap12 ? "</env:Header>" : "</SOAP-ENV:Header>";
  const size_t start = xml.find(c.soap12 ? "<env:Header>" : "<SOAP-ENV:Header>");
  const size_t end = xml.find(close);
  ASSERT_NE(end, std::string::npos) << xml;
  EXPECT_EQ(xml.substr(start, end + close.size() - start), c.header) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Tokens, UsernameTokenTest, ::testing::ValuesIn(TokenCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(WsSecurity, DigestAndTimestampsAsTheProfileDefinesThem) {
  EXPECT_EQ(wssecurity::PasswordDigest(Bytes0To15(), kCreated, "secret"), kKnownDigest);
  // Every byte of the password counts, UTF-8 included.
  EXPECT_NE(wssecurity::PasswordDigest(Bytes0To15(), kCreated, "secret\xC3\xA9"), kKnownDigest);
  EXPECT_EQ(soapheaders::FormatUtc(
                std::chrono::system_clock::time_point(std::chrono::milliseconds(1797336000123))),
            "2026-12-15T12:00:00.123Z");
  EXPECT_EQ(soapheaders::FormatUtc(std::chrono::system_clock::time_point()),
            "1970-01-01T00:00:00.000Z");
  EXPECT_TRUE(std::regex_match(wssecurity::UtcTimestamp(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
  EXPECT_EQ(wssecurity::RandomBytes(16).size(), 16u);
  EXPECT_NE(wssecurity::RandomBytes(16), wssecurity::RandomBytes(16));
}

namespace {

// A service that checks each UsernameToken as a WS-Security receiver does: it recomputes the
// digest from the nonce and creation time it received, refuses a nonce it has seen, and answers
// a fault when anything is wrong.
class SecuredService {
public:
  explicit SecuredService(LoopbackServer& server) {
    server.SetHandler([this](const test::RecordedRequest& req) {
      CannedResponse r;
      const std::string& body = req.Body;
      const std::string nonce = Between(body, "wsse:Nonce");
      const std::string created = Between(body, "wsu:Created");
      const std::string password = Between(body, "wsse:Password");
      std::string problem;
      if (Between(body, "wsse:Username") != "admin") {
        problem = "unknown user";
      } else if (body.find("#PasswordDigest\"") == std::string::npos) {
        problem = "not a digest";
      } else if (password !=
                 wssecurity::PasswordDigest(SoapBase64Bytes(nonce), created, "s3cret")) {
        problem = "wrong digest";
      } else if (!nonces_.insert(nonce).second) {
        problem = "nonce replayed";
      } else {
        const double age = (Now() - SoapTextToDateTime(created, xsdTimeInstant)) * 86400.0;
        if (std::fabs(age) > 60) {
          problem = "stale Created";
        }
      }
      if (problem.empty()) {
        r = Ok(req);
      } else {
        r.Status = 500;
        r.Body = test::FaultResponse("wsse:FailedAuthentication", problem);
      }
      return r;
    });
  }

private:
  static double Now() { return SoapTextToDateTime(wssecurity::UtcTimestamp(), xsdTimeInstant); }
  std::set<std::string> nonces_;
};

} // namespace

TEST(WsSecurity, ADigestServiceAcceptsEveryCallAndEachNonceIsFresh) {
  LoopbackServer server;
  SecuredService service(server);
  TSoapCallProcessor proc(server.Url());
  proc.SetCredentials("admin", "s3cret");
  proc.SetSecurityTimestamp(300);
  for (int i = 0; i < 3; ++i) {
    proc.BeginMethod("Add", "urn:calc#Add", i == 1 ? Soap12() : TSoapCallOptions{});
    proc.EndMethod();
    EXPECT_EQ(proc.GetResult().AsString(), "3") << "call " << i;
    const std::string body = server.LastRequest().Body;
    const std::regex ts("<wsu:Created>([^<]*)</wsu:Created><wsu:Expires>([^<]*)</wsu:Expires>");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(body, m, ts)) << body;
    const double span = (SoapTextToDateTime(m[2].str(), xsdTimeInstant) -
                         SoapTextToDateTime(m[1].str(), xsdTimeInstant)) *
                        86400.0;
    EXPECT_NEAR(span, 300.0, 0.001);
  }

  proc.SetCredentials("admin", "n0pe");
  try {
    proc.BeginMethod("Add", "urn:calc#Add");
    proc.EndMethod();
    FAIL() << "a wrong password was accepted";
  } catch (const ESoapCallException& e) {
    EXPECT_STREQ(e.what(), "wrong digest");
    EXPECT_EQ(std::string(e.what()).find("n0pe"), std::string::npos);
  }

  // Without credentials the call goes without a Security header, and the service refuses it.
  proc.ClearCredentials();
  proc.BeginMethod("Add", "urn:calc#Add");
  try {
    proc.EndMethod();
    FAIL() << "an anonymous call was accepted";
  } catch (const ESoapCallException& e) {
    EXPECT_STREQ(e.what(), "unknown user");
  }
  EXPECT_EQ(server.LastRequest().Body.find("Security"), std::string::npos);
}

TEST(WsSecurity, TheTraceShowsNeitherPasswordNorDigest) {
  LoopbackServer server;
  server.SetHandler(Ok);
  test::TempDir dir;
  const std::string trace = dir / "trace.log";
  setenv("NARVO_TRACE", trace.c_str(), 1);
  std::vector<std::string> digests;
  {
    TSoapCallProcessor proc(server.Url());
    for (TPasswordType type : {TPasswordType::Digest, TPasswordType::Text}) {
      proc.SetCredentials("admin", "pa55word", type);
      proc.BeginMethod("Add", "urn:calc#Add", Soap12());
      proc.EndMethod();
      digests.push_back(Between(server.LastRequest().Body, "wsse:Password"));
    }
  }
  unsetenv("NARVO_TRACE");
  const std::string log = test::ReadFile(trace);
  ASSERT_NE(log.find("wsse:Username>admin<"), std::string::npos) << log;
  EXPECT_EQ(log.find("pa55word"), std::string::npos);
  ASSERT_EQ(digests.size(), 2u);
  EXPECT_EQ(digests[1], "pa55word"); // the service does get it
  EXPECT_EQ(log.find(digests[0]), std::string::npos);
  EXPECT_NE(log.find("#PasswordDigest\">***</wsse:Password>"), std::string::npos) << log;
}

TEST(WsSecurity, MaskPasswordsHidesEveryPasswordElementAndNothingElse) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"<wsse:Password Type=\"x#PasswordDigest\">abc=</wsse:Password>",
       "<wsse:Password Type=\"x#PasswordDigest\">***</wsse:Password>"},
      {"<Password>p</Password><o:Password>q</o:Password>",
       "<Password>***</Password><o:Password>***</o:Password>"},
      // A '>' inside an attribute value does not end the start tag.
      {"<Password hint=\"a>b\">p</Password>", "<Password hint=\"a>b\">***</Password>"},
      // Markup inside does not let any of it through.
      {"<Password><![CDATA[p<q]]></Password>", "<Password>***</Password>"},
      {"<Password/><Password></Password>", "<Password/><Password></Password>"},
      {"<PasswordHint>h</PasswordHint><NewPassword>n</NewPassword>Password",
       "<PasswordHint>h</PasswordHint><NewPassword>n</NewPassword>Password"},
      {"<a:Password>never closed", "<a:Password>***"},
      {":Password>", ":Password>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::MaskPasswords(c.in), c.out) << c.in;
  }
}
