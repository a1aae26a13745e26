// A connection that dies under a call: the call fails with an account of how it died, and the
// request is never sent a second time behind the caller's back (for an operation that changes
// something that would be a duplicate). The body is still sent again where an answer asks for
// it: an authentication challenge.
#include "LoopbackServer.h"

#include "runtime/uSoapProcessor.h"
#include "toolkit/HttpConnector.h"
#include "toolkit/HttpTransport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::LoopbackServer;
using narvo::test::RpcResponse;

namespace {

// How the server lets a request down.
enum class Misdeed {
  Reset,      // reads it whole, then resets the connection (SO_LINGER 0)
  Close,      // reads it whole, then closes without a word
  HalfAnswer, // announces a whole response, sends half of it, then closes
};

// A bare TCP server on loopback, since an HTTP library will not misbehave on purpose. It
// answers every request with a SOAP response on a kept-alive connection, except the one
// request (counted over all connections) it lets down once. Connections are served one after
// another, which is all a single processor needs.
class RawServer {
public:
  RawServer(Misdeed misdeed, int misbehaveAt) : misdeed_(misdeed), misbehaveAt_(misbehaveAt) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 8) != 0) {
      ADD_FAILURE() << "cannot listen: " << std::strerror(errno);
    }
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }

  ~RawServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }

  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/soap"; }
  // Requests read whole, the one let down included.
  int Requests() const { return requests_; }

  static std::string Answer() { return RpcResponse("Add", "<Result>3</Result>"); }

private:
  // Waits up to the time given (in steps, so a stop is seen) for fd to become readable.
  bool Readable(int fd) const {
    for (int step = 0; step < 100 && !stop_; ++step) { // 5 s at most
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        return true;
      }
    }
    return false;
  }

  void Run() {
    while (!stop_) {
      if (!Readable(listener_)) {
        continue;
      }
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) {
        continue;
      }
      Serve(fd);
    }
  }

  // One request, headers and the body its Content-Length announces; false at the end of the
  // connection or when it stalls.
  bool ReadRequest(int fd, std::string& pending) const {
    size_t headerEnd;
    while ((headerEnd = pending.find("\r\n\r\n")) == std::string::npos) {
      if (!Receive(fd, pending)) {
        return false;
      }
    }
    std::string head = pending.substr(0, headerEnd);
    for (char& c : head) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const size_t at = head.find("\r\ncontent-length:");
    const size_t length =
        at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
    const size_t whole = headerEnd + 4 + length;
    while (pending.size() < whole) {
      if (!Receive(fd, pending)) {
        return false;
      }
    }
    pending.erase(0, whole);
    return true;
  }

  bool Receive(int fd, std::string& pending) const {
    char buffer[16384];
    if (!Readable(fd)) {
      return false;
    }
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      return false;
    }
    pending.append(buffer, static_cast<size_t>(n));
    return true;
  }

  static void Send(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) {
        return;
      }
      done += static_cast<size_t>(n);
    }
  }

  void Serve(int fd) {
    std::string pending;
    for (int i = 0; i < 64 && ReadRequest(fd, pending); ++i) {
      const bool letDown = ++requests_ == misbehaveAt_;
      const std::string body = Answer();
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
                               "Content-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n";
      if (!letDown) {
        Send(fd, head + body);
        continue;
      }
      switch (misdeed_) {
      case Misdeed::Reset: {
        const linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        break;
      }
      case Misdeed::Close: break;
      case Misdeed::HalfAnswer: Send(fd, head + body.substr(0, body.size() / 2)); break;
      }
      break;
    }
    close(fd);
  }

  Misdeed misdeed_;
  int misbehaveAt_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

void CallAdd(TSoapCallProcessor& proc, const std::string& a = "1") {
  proc.BeginMethod("Add", "");
  proc.AddInputParam("a").SetAsString(a);
  proc.EndMethod();
}

http::TFailure LastFailure(const TSoapCallProcessor& proc) {
  THttpExchange exchange;
  EXPECT_TRUE(LastHttpExchange(proc.Connector(), exchange));
  return exchange.Failure;
}

struct DyingCase {
  const char* name;
  Misdeed misdeed;
  bool reused; // dies under the second request on a kept-alive connection, or the first
  http::TFailure expected;
  const char* text;
};

class DeadConnectionTest : public ::testing::TestWithParam<DyingCase> {};

TEST_P(DeadConnectionTest, FailsAndIsNeverSentAgain) {
  const DyingCase& c = GetParam();
  const int misbehaveAt = c.reused ? 2 : 1;
  RawServer server(c.misdeed, misbehaveAt);
  TSoapCallProcessor proc(server.Url());
  if (c.reused) {
    CallAdd(proc);
    ASSERT_EQ(proc.GetResult().AsString(), "3");
  }
  try {
    CallAdd(proc);
    FAIL() << "the call succeeded after " << server.Requests() << " requests";
  } catch (const EOleException& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_NE(text.find("the request was not sent again"), std::string::npos) << text;
  }
  EXPECT_EQ(LastFailure(proc), c.expected);
  // Sent once: a repeat would have reached the server on a new connection and been answered.
  EXPECT_EQ(server.Requests(), misbehaveAt);

  // The caller decides to call again, and that call goes out on a new connection.
  CallAdd(proc, "2");
  EXPECT_EQ(proc.GetResult().AsString(), "3");
  EXPECT_EQ(server.Requests(), misbehaveAt + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Connections, DeadConnectionTest,
    ::testing::Values(DyingCase{"ResetOnKeptAlive", Misdeed::Reset, true,
                                http::TFailure::ConnectionReset, "connection was reset"},
                      DyingCase{"ClosedOnKeptAlive", Misdeed::Close, true,
                                http::TFailure::ConnectionClosed, "connection was closed"},
                      DyingCase{"HalfAnswerOnKeptAlive", Misdeed::HalfAnswer, true,
                                http::TFailure::ConnectionClosed, "connection was closed"},
                      DyingCase{"ResetOnNew", Misdeed::Reset, false,
                                http::TFailure::ConnectionReset, "connection was reset"},
                      DyingCase{"ClosedOnNew", Misdeed::Close, false,
                                http::TFailure::ConnectionClosed, "connection was closed"},
                      DyingCase{"HalfAnswerOnNew", Misdeed::HalfAnswer, false,
                                http::TFailure::ConnectionClosed, "connection was closed"}),
    [](const auto& p) { return std::string(p.param.name); });

// Challenges make libcurl send the request again, and that must keep working: the re-send an
// answer asked for is no repeat. A large body shows it goes out whole each time.
struct ChallengeCase {
  const char* name;
  bool proxy;
  const char* challenge; // the WWW-Authenticate or Proxy-Authenticate value
  const char* accepted;  // how an accepted Authorization header starts
};

class AuthChallengeTest : public ::testing::TestWithParam<ChallengeCase> {};

TEST_P(AuthChallengeTest, TheBodyIsSentWholeAgainWithTheCredentials) {
  const ChallengeCase& c = GetParam();
  const std::string header = c.proxy ? "Proxy-Authorization" : "Authorization";
  LoopbackServer server;
  server.SetHandler([&](const test::RecordedRequest& req) {
    CannedResponse r;
    if (req.Header(header).rfind(c.accepted, 0) != 0) {
      r.Status = c.proxy ? 407 : 401;
      r.ExtraHeaders = {{c.proxy ? "Proxy-Authenticate" : "WWW-Authenticate", c.challenge}};
      r.Body = "<html>who are you?</html>";
      r.ContentType = "text/html";
      return r;
    }
    r.Body = RpcResponse("Add", "<Result>" + std::to_string(req.Body.size()) + "</Result>");
    return r;
  });
  TSoapCallProcessor proc(c.proxy ? "http://calc.example.invalid/soap" : server.Url());
  if (c.proxy) {
    proc.SetConnectorProperty("ProxyServer", Variant("127.0.0.1"));
    proc.SetConnectorProperty("ProxyPort", Variant(int32_t{server.Port()}));
    proc.SetConnectorProperty("ProxyUser", Variant("p"));
    proc.SetConnectorProperty("ProxyPassword", Variant("q"));
  } else {
    proc.SetConnectorProperty("AuthUser", Variant("alice"));
    proc.SetConnectorProperty("AuthPassword", Variant("s3cret!"));
  }
  const std::string big(300000, 'b');
  // Twice: the second call goes over the kept-alive connection the first one left.
  for (const std::string& a : {big, std::string("1")}) {
    server.ClearRecords();
    CallAdd(proc, a);
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    const auto& last = requests.back();
    ASSERT_EQ(last.Header(header).rfind(c.accepted, 0), 0u) << last.Header(header);
    EXPECT_NE(last.Body.find(a), std::string::npos) << c.name;
    EXPECT_EQ(proc.GetResult().AsString(), std::to_string(last.Body.size()));
    // Every request carried the whole body: the one challenged as well as the one answered.
    for (const auto& req : requests) {
      EXPECT_EQ(req.Body, last.Body) << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Challenges, AuthChallengeTest,
    ::testing::Values(
        ChallengeCase{"Basic", false, "Basic realm=\"calc\"", "Basic YWxpY2U6czNjcmV0IQ=="},
        ChallengeCase{"Digest", false,
                      "Digest realm=\"calc\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                      "qop=\"auth\", algorithm=MD5",
                      "Digest username=\"alice\""},
        // Proxy credentials go with the first request (libcurl's Basic), so a proxy that
        // demands them answers at once.
        ChallengeCase{"ProxyBasic", true, "Basic realm=\"proxy\"", "Basic cDpx"}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
