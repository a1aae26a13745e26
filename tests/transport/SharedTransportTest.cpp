// The three users of the HTTP transport (a SOAP call, a WSDL fetch, a download) held to the same
// rules: TLS verified against NARVO_CA_BUNDLE, redirects followed only where they should be and
// never from https to plain http, size limits, and no password in any message or trace.
#include "LoopbackServer.h"
#include "TempDir.h"
#include "TlsServer.h"

#include "package/uWinUtils.h"
#include "platform/Strings.h"
#include "runtime/uSoapProcessor.h"
#include "toolkit/HttpTransport.h"
#include "toolkit/WSDLReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>

namespace narvo {
namespace {

using test::CannedResponse;
using test::LoopbackServer;
using test::RecordedRequest;

enum class User { Call, Fetch, Download };

const char* Name(User u) {
  switch (u) {
  case User::Call: return "Call";
  case User::Fetch: return "Fetch";
  case User::Download: return "Download";
  }
  return "";
}

const std::string kWsdl = R"(<?xml version="1.0"?>
<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" targetNamespace="urn:t"><documentation>)";
const std::string kWsdlEnd = "</documentation></definitions>";
constexpr const char* kPassword = "hunter2";
constexpr size_t kBig = 100000;
constexpr int64_t kLimit = 50000;

// What a user gets for a path: a SOAP response to a POST, a small WSDL document to a GET.
std::string Content(bool post, size_t padding = 0) {
  if (post) {
    return test::RpcResponse("Add", "<Result>ok" + std::string(padding, ' ') + "</Result>");
  }
  return kWsdl + std::string(padding, ' ') + kWsdlEnd;
}

// An environment variable set for one scope, as it was afterwards.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

// A plain and an https server on loopback, answering by path; shared by every case.
struct Servers {
  LoopbackServer Plain;
  test::TestCertificates Certs;
  std::unique_ptr<test::TlsServer> Tls;
  int ClosedPort = 0;

  Servers() {
    {
      LoopbackServer closed;
      ClosedPort = closed.Port();
    }
    Plain.SetHandler([this](const RecordedRequest& req) {
      const bool post = req.Method == "POST";
      CannedResponse r;
      if (req.Path == "/target") {
        r.Body = Content(post);
      } else if (req.Path == "/big") {
        r.Body = Content(post, kBig);
      } else if (req.Path == "/hop") {
        r.Status = 302;
        r.ExtraHeaders = {{"Location", WithCredentials(Plain.Url("/target"))}};
      } else if (req.Path == "/up") {
        r.Status = 302;
        r.ExtraHeaders = {{"Location", Tls->Url("/down")}};
      } else {
        r.Status = 404;
        r.Body = "<html>no such page</html>";
        r.ContentType = "text/html";
      }
      return r;
    });
    Tls = std::make_unique<test::TlsServer>(
        Certs, [this](const httplib::Request& req, httplib::Response& res) {
          const bool post = req.method == "POST";
          if (req.path == "/down") {
            // The credentials ride along in the place a careless message would show them.
            res.set_redirect(WithCredentials(Plain.Url("/target")));
          } else if (req.path == "/bigchunked") {
            // No announced length: the limit has to be kept by counting what arrives.
            auto body = std::make_shared<std::string>(Content(post, kBig));
            res.set_chunked_content_provider(
                "text/xml", [body](size_t offset, httplib::DataSink& sink) {
                  if (offset >= body->size()) {
                    sink.done();
                    return true;
                  }
                  const size_t n = std::min<size_t>(4096, body->size() - offset);
                  return sink.write(body->data() + offset, n);
                });
          } else {
            res.set_content(Content(post), "text/xml");
          }
        });
  }

  static std::string WithCredentials(const std::string& url) {
    const size_t host = url.find("://") + 3;
    return url.substr(0, host) + "bob:" + kPassword + "@" + url.substr(host);
  }

  std::vector<std::string> PlainPaths() const {
    std::vector<std::string> paths;
    for (const RecordedRequest& r : Plain.Requests()) {
      paths.push_back(r.Path);
    }
    return paths;
  }
};

struct Outcome {
  bool Ok = false;
  std::string Error;
};

Outcome Request(User user, const std::string& url, int64_t maxSize) {
  Outcome out;
  switch (user) {
  case User::Call: {
    TSoapCallProcessor proc(url);
    try {
      if (maxSize >= 0) {
        proc.SetConnectorProperty("MaxResponseSize", Variant(maxSize));
      }
      proc.BeginMethod("Add", "");
      proc.AddInputParam("a").SetAsString("1");
      proc.EndMethod();
      out.Ok = proc.GetResult().AsString().rfind("ok", 0) == 0;
      if (!out.Ok) {
        out.Error = "unexpected result " + proc.GetResult().AsString();
      }
    } catch (const Exception& e) {
      out.Error = e.what();
    }
    break;
  }
  case User::Fetch: {
    auto reader = CreateWSDLReader();
    try {
      if (maxSize >= 0) {
        reader->SetProperty("MaxDocumentSize", Variant(maxSize));
      }
      reader->Load(Utf8ToUtf16(url), u"");
      out.Ok = true;
    } catch (const Exception& e) {
      out.Error = e.what();
    }
    break;
  }
  case User::Download: {
    test::TempDir dir;
    const std::string file = dir / "download.bin";
    out.Ok = GetInetFile(url, file, nullptr, out.Error, maxSize);
    if (out.Ok && test::ReadFile(file).rfind(kWsdl, 0) != 0) {
      out.Ok = false;
      out.Error = "the file holds something else: " + test::ReadFile(file).substr(0, 200);
    }
    if (!out.Ok && std::filesystem::exists(file)) {
      out.Error += " (and a file was left behind)";
    }
    break;
  }
  }
  return out;
}

enum Server { kPlain, kTls, kClosed };

struct Case {
  const char* Name;
  Server Where;
  const char* Path;
  bool TrustBundle;
  int64_t MaxSize;
  // Per user (Call, Fetch, Download): nullptr when the request succeeds, else a part of the
  // error's text.
  const char* Expected[3];
  // The plain server's /target is reached exactly when the request succeeds.
  bool TargetOnPlain;
};

const Case kCases[] = {
    {"TrustedBundleIsAccepted", kTls, "/target", true, -1, {nullptr, nullptr, nullptr}, false},
    {"UntrustedCertificateIsRefused",
     kTls,
     "/target",
     false,
     -1,
     {"certificate is not trusted", "certificate is not trusted", "certificate is not trusted"},
     false},
    {"HttpsToHttpRedirectIsRefused",
     kTls,
     "/down",
     true,
     -1,
     {"HTTP 302", "https to plain http", "https to plain http"},
     true},
    {"HttpsToHttpLaterInTheChainIsRefused",
     kPlain,
     "/up",
     true,
     -1,
     {"HTTP 302", "https to plain http", "https to plain http"},
     true},
    {"HttpRedirectIsFollowedExceptByCalls",
     kPlain,
     "/hop",
     false,
     -1,
     {"HTTP 302 Found", nullptr, nullptr},
     true},
    {"SizeLimitWithAnnouncedLength",
     kPlain,
     "/big",
     false,
     kLimit,
     {"larger than 50000 bytes", "larger than the limit of 50000 bytes", "larger than 50000 bytes"},
     false},
    {"SizeLimitWhileCounting",
     kTls,
     "/bigchunked",
     true,
     kLimit,
     {"larger than 50000 bytes", "larger than the limit of 50000 bytes", "larger than 50000 bytes"},
     false},
    {"RefusedConnection",
     kClosed,
     "/target",
     false,
     -1,
     {"cannot connect to the server", "cannot connect to the server",
      "cannot connect to the server"},
     false},
    {"ErrorStatus",
     kPlain,
     "/missing",
     false,
     -1,
     {"HTTP 404 Not Found", "HTTP status 404", "HTTP 404 Not Found"},
     false},
};

// Failures name the case and the user, not their bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.Name;
}
void PrintTo(User u, std::ostream* os) {
  *os << Name(u);
}

class SharedTransportTest : public ::testing::TestWithParam<std::tuple<Case, User>> {
protected:
  static void SetUpTestSuite() { servers_ = new Servers(); }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }
  static Servers* servers_;
};

Servers* SharedTransportTest::servers_ = nullptr;

// Every case runs with user:password in the URL, so that each error is also checked for them.
TEST_P(SharedTransportTest, FollowsTheSameRules) {
  const auto& [c, user] = GetParam();
  Servers& s = *servers_;
  std::string url;
  switch (c.Where) {
  case kPlain: url = s.Plain.Url(c.Path); break;
  case kTls: url = s.Tls->Url(c.Path); break;
  case kClosed: url = "http://127.0.0.1:" + std::to_string(s.ClosedPort) + c.Path; break;
  }
  url = Servers::WithCredentials(url);
  ScopedEnv bundle("NARVO_CA_BUNDLE",
                   c.TrustBundle ? std::optional<std::string>(s.Certs.CaFile()) : std::nullopt);
  s.Plain.ClearRecords();

  const Outcome out = Request(user, url, c.MaxSize);
  const char* expected = c.Expected[static_cast<int>(user)];
  if (expected) {
    EXPECT_FALSE(out.Ok) << "the request succeeded";
    EXPECT_NE(out.Error.find(expected), std::string::npos) << out.Error;
    EXPECT_NE(out.Error.find("127.0.0.1"), std::string::npos) << "names no URL: " << out.Error;
  } else {
    EXPECT_TRUE(out.Ok) << out.Error;
  }
  EXPECT_EQ(out.Error.find(kPassword), std::string::npos) << out.Error;
  if (c.TargetOnPlain) {
    const auto paths = s.PlainPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/target"), out.Ok ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Users, SharedTransportTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(User::Call, User::Fetch,
                                                              User::Download)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).Name) + "_" +
                                  Name(std::get<1>(p.param));
                         });

// The wire trace is written for every user, and shows neither the password in the URL nor the
// Authorization header made from it.
TEST(SharedTransportTrace, EveryUserTracesWithoutCredentials) {
  LoopbackServer server;
  server.SetHandler([](const RecordedRequest& req) {
    CannedResponse r;
    r.Body = Content(req.Method == "POST");
    return r;
  });
  for (User user : {User::Call, User::Fetch, User::Download}) {
    test::TempDir dir;
    const std::string trace = dir / "trace.log";
    {
      ScopedEnv env("NARVO_TRACE", trace);
      const Outcome out = Request(user, Servers::WithCredentials(server.Url("/target")), -1);
      ASSERT_TRUE(out.Ok) << Name(user) << ": " << out.Error;
    }
    // "bob:hunter2" in base64, as the Authorization header carries it
    ASSERT_NE(server.LastRequest().Header("Authorization"), "") << Name(user);
    const std::string log = test::ReadFile(trace);
    EXPECT_NE(log.find(std::string(user == User::Call ? "==> POST " : "==> GET ") +
                       server.Url("/target")),
              std::string::npos)
        << Name(user) << ":\n"
        << log;
    EXPECT_NE(log.find("<== HTTP/1.1 200"), std::string::npos) << Name(user) << ":\n" << log;
    EXPECT_EQ(log.find(kPassword), std::string::npos) << Name(user) << ":\n" << log;
    EXPECT_EQ(log.find("Ym9iOmh1bnRlcjI="), std::string::npos) << Name(user) << ":\n" << log;
    // The response body is traced, except a download's, which may be anything: its size then.
    const std::string body = user == User::Call ? "<Result>ok</Result>" : kWsdlEnd;
    EXPECT_EQ(log.find(body) == std::string::npos, user == User::Download) << Name(user) << ":\n"
                                                                           << log;
    if (user == User::Download) {
      EXPECT_NE(log.find("[" + std::to_string(Content(false).size()) + " bytes]"),
                std::string::npos)
          << log;
    }
  }
}

// With no proxy of their own, every user goes through the environment's proxy; the target's
// name is never resolved here, the proxy gets the whole URL.
TEST(SharedTransportProxy, TheEnvironmentsProxyCarriesEveryUser) {
  LoopbackServer proxy;
  proxy.SetHandler([](const RecordedRequest& req) {
    CannedResponse r;
    r.Body = Content(req.Method == "POST");
    return r;
  });
  ScopedEnv http("http_proxy", proxy.Url(""));
  ScopedEnv none("no_proxy", std::nullopt);
  ScopedEnv noneUpper("NO_PROXY", std::nullopt);
  for (User user : {User::Call, User::Fetch, User::Download}) {
    const Outcome out = Request(user, "http://narvo.example.invalid/target", -1);
    EXPECT_TRUE(out.Ok) << Name(user) << ": " << out.Error;
    EXPECT_EQ(proxy.LastRequest().Path, "http://narvo.example.invalid/target") << Name(user);
  }
  EXPECT_EQ(proxy.RequestCount(), 3u);
}

TEST(SharedTransportLimits, ANegativeCallLimitIsRefusedAndTheOldOneKept) {
  TSoapCallProcessor proc("http://127.0.0.1:1/soap");
  proc.SetConnectorProperty("MaxResponseSize", Variant(kLimit));
  try {
    proc.SetConnectorProperty("MaxResponseSize", Variant(int32_t{-1}));
    FAIL() << "a negative limit was taken";
  } catch (const EOleException& e) {
    EXPECT_NE(std::string(e.what()).find("cannot be negative"), std::string::npos) << e.what();
  }
  EXPECT_EQ(proc.GetConnectorProperty("MaxResponseSize").ToInt64(), kLimit);
}

TEST(ScrubCredentials, LeavesOutTheUserInfoOfEveryUrl) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://h/x", "http://h/x"},
      {"https://bob:pw@h:8443/x?y=1", "https://h:8443/x?y=1"},
      {"http://bob@h", "http://h"},
      {"cannot connect (http://a:b@h/p): failed; Location: http://c:d@e/q",
       "cannot connect (http://h/p): failed; Location: http://e/q"},
      {"http://h/path@not-credentials", "http://h/path@not-credentials"},
      {"http://h?mail=a@b", "http://h?mail=a@b"},
      {"http://u:p@ss@h/x", "http://h/x"}, // a raw '@' in the password: the last one counts
      {"no url at all", "no url at all"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::ScrubCredentials(c.in), c.out) << c.in;
  }
}

} // namespace
} // namespace narvo
