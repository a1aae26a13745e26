// The one HTTP transport behind every request Narvo makes: SOAP calls, WSDL and schema
// documents, and downloads. It owns a libcurl easy handle and decides, in one place:
//
//   TLS        certificates always verified; NARVO_CA_BUNDLE may name a PEM file of trusted
//              certificates to use instead of the system's; an optional client certificate
//   redirects  none, or up to five, and never from https to plain http at any step
//   proxies    none, a named one (with credentials), or the environment's http_proxy,
//              https_proxy and no_proxy
//   limits     a time-out for the whole exchange, one for connecting, one for a stalled
//              transfer, and a size limit for the response body
//   secrecy    no message and no trace line shows the user:password part of a URL
//   trace      when NARVO_TRACE names a file, every request and response is appended to it,
//              passwords in the bodies masked (MaskPasswords)
//
// The handle is kept across requests, so the connection stays open between them; options are
// set by Configure, which a caller runs again only when a setting changed.
//
// A request body is never sent twice behind the caller's back: when a kept-alive connection
// dies under a request before any answer arrives, libcurl would quietly send it again on a new
// one, and for an operation that changes something that is a second call. The transport lets
// the body be sent again only where an answer asked for it (an authentication challenge, a
// redirect that keeps the method); otherwise the exchange fails as ConnectionReset or
// ConnectionClosed and the caller decides.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace narvo::http {

// True for an absolute http:// or https:// URL (scheme in any letter case).
bool IsHttpUrl(std::string_view url);
bool IsHttpsUrl(std::string_view url);

// The text with the user:password@ part of every URL in it left out: fit for messages and
// traces.
std::string ScrubCredentials(std::string_view text);

// The XML text with the content of every element whose local name is Password (a WS-Security
// UsernameToken's password or digest, a service's own password field) replaced by "***": fit
// for traces. Text without such an element comes back unchanged.
std::string MaskPasswords(std::string_view xml);

// How much of a body an error message shows.
inline constexpr size_t kBodyExcerptChars = 200;

// The start of a body someone else sent (an error page, a response that is not the one asked
// for), fit for a message on one line: at most maxChars characters, the user:password part of
// URLs left out, Password elements masked as MaskPasswords does, each run of blank space and
// control characters one space, bytes that are not UTF-8 shown as '?', and "..." where it was cut.
// A URL cut inside its host part loses that part, so a cut never shows credentials.
std::string BodyExcerpt(std::string_view body, size_t maxChars = kBodyExcerptChars);

enum class TRedirects {
  None,   // a redirect is the answer itself (SOAP calls)
  Follow, // up to kMaxRedirects, never from https to http
};
inline constexpr long kMaxRedirects = 5;

struct TSettings {
  std::string Url; // http or https
  bool Post = false;
  TRedirects Redirects = TRedirects::None;
  long TimeoutMs = 0;        // the whole exchange; 0: no limit
  long ConnectTimeoutMs = 0; // 0: libcurl's own
  long StallSeconds = 0;     // fail when under one byte a second for this long; 0: never
  int64_t MaxSize = -1;      // bytes of response body; negative: no limit
  bool AcceptCompressed = true;
  std::string UserAgent;      // "" sends none
  std::string User, Password; // the server's credentials, basic or digest as it asks
  // With UseProxy false never a proxy; with an empty ProxyServer the environment decides.
  bool UseProxy = true;
  std::string ProxyServer;
  long ProxyPort = 0; // 0: the port in ProxyServer, or the scheme's
  std::string ProxyUser, ProxyPassword;
  std::string ClientCertificate; // a PEM file holding the certificate and its key
  bool TraceBody = true;         // false: the trace gives the response body's size only
  // An answer of 400 or more is a failure (TFailure::Status) and its body is never delivered.
  bool FailOnErrorStatus = false;
};

// Receives the response body as it arrives. An exception thrown here stops the transfer and
// leaves Perform unchanged.
class IBodySink {
public:
  virtual ~IBodySink() = default;
  // A new response starts (after 100 Continue or an authentication round): drop what came.
  virtual void Restart() = 0;
  virtual void Write(std::string_view bytes) = 0;
};

// Collects the body into a string the caller owns.
class TStringSink final : public IBodySink {
public:
  explicit TStringSink(std::string& target) : target_(&target) {}
  void Restart() override { target_->clear(); }
  void Write(std::string_view bytes) override { target_->append(bytes); }

private:
  std::string* target_;
};

enum class TFailure {
  None,     // a response arrived (any status)
  Timeout,  // a time-out passed
  Resolve,  // the host or proxy name did not resolve
  Connect,  // no connection could be made
  Tls,      // the TLS handshake failed: an untrusted certificate, a client certificate refused
  TooLarge, // the body passed MaxSize
  Broken,   // the connection broke before the whole response arrived
  // The connection was reset, or closed, under the request before the whole answer came; the
  // request was not sent again. Which of the two a dying connection shows can race.
  ConnectionReset,
  ConnectionClosed,
  Redirect, // a redirect was refused (https to http, too many, another scheme)
  Status,   // an error status, with FailOnErrorStatus
  Other,
};

// Where the last exchange's time went, in microseconds from its start, as libcurl measured it
// (CURLINFO_*_TIME_T). Each is counted from the start, so they only grow in this order; a phase
// that did not happen (no TLS on http, no name lookup or connect on a reused connection) shows
// as 0.
struct TTimings {
  int64_t NameLookupUs = 0;
  int64_t ConnectUs = 0;
  int64_t TlsUs = 0; // the TLS handshake done (APPCONNECT)
  int64_t FirstByteUs = 0;
  int64_t TotalUs = 0;
};

// The bytes of the last exchange on the wire, headers included (libcurl's counts).
struct TTraffic {
  int64_t SentBytes = 0;
  int64_t ReceivedBytes = 0;
};

class THttpEngine;

class THttpTransport {
public:
  // Raises std::bad_alloc when libcurl cannot make a handle.
  THttpTransport();
  ~THttpTransport();
  THttpTransport(const THttpTransport&) = delete;
  THttpTransport& operator=(const THttpTransport&) = delete;

  // Sets every option from the settings, replacing all earlier ones; the open connection stays.
  void Configure(const TSettings& settings);
  // Request headers ("Name: value"; "Name:" removes one libcurl would send). Kept until changed.
  void SetHeaders(const std::vector<std::string>& headers);

  // One exchange: the body is posted when the settings say Post. Returns the failure kind;
  // with TFailure::None, Status() tells how the server answered. An exception from the sink
  // propagates after the transfer has stopped.
  TFailure Perform(std::string_view body, IBodySink& sink);

  long Status() const { return status_; }
  // How the last Perform ended, as it returned it.
  TFailure Failure() const { return failure_; }
  // The timings of the last Perform, read from libcurl on demand.
  TTimings Timings() const;
  TTraffic Traffic() const;
  // When the last request was handed to libcurl, and when its answer (or failure) was noticed;
  // on an engine, the loop's own times (HttpEngine.h).
  std::chrono::steady_clock::time_point SentAt() const { return sentAt_; }
  std::chrono::steady_clock::time_point AnsweredAt() const { return answeredAt_; }
  const std::string& Reason() const { return reason_; }
  // "HTTP 404 Not Found"
  std::string StatusText() const;
  // The URL of the last response, after redirects; credentials kept (for resolving relatives).
  std::string EffectiveUrl() const;
  // The configured URL without credentials, for messages.
  const std::string& SafeUrl() const { return safeUrl_; }
  const TSettings& Settings() const { return settings_; }

  // After a failure: a short phrase ("cannot connect to the server") and libcurl's own account
  // of it; both free of credentials.
  std::string FailurePhrase() const;
  std::string FailureDetail() const;
  // "phrase (url): detail"
  std::string FailureText() const;
  // The last exchange as the wire trace shows it (the request line and headers, the bodies
  // given, the response's status line and headers, or the failure), credentials left out and
  // passwords masked: fit for showing a user. With indentBodies, each body that is well-formed
  // XML is shown one element a line, indented, for a person to read (Content-Length stays the
  // size that was sent); any other body as it came.
  std::string WireText(std::string_view requestBody, std::string_view responseBody,
                       bool indentBodies = false) const;

private:
  friend class THttpEngine;
  // Perform in two halves, so that an engine can run the transfer between them: the request's
  // settings and per-exchange state, then the outcome from libcurl's result code (a sink's
  // exception is kept in sinkError_).
  void BeginExchange(std::string_view body, IBodySink& sink);
  void FinishExchange(int curlCode);
  void* EasyHandle() const;

  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static int OnRequest(void* self, char* serverIp, char* localIp, int serverPort, int localPort);
  void Trace(const char* file, std::string_view text) const;
  void TraceRequest(const char* file, std::string_view body) const;
  void TraceResponse(const char* file) const;
  std::string RequestText(std::string_view body, bool indent = false) const;
  std::string ResponseText(std::string_view body, bool withBody, bool indent = false) const;
  void ApplyHeaders();

  struct TCurl;
  std::unique_ptr<TCurl> curl_;
  TSettings settings_;
  std::string safeUrl_;
  std::vector<std::string> headerLines_;
  // The body libcurl was last told to post, as it holds it: where and how long.
  const char* postedData_ = nullptr;
  size_t postedSize_ = 0;
  // per request
  IBodySink* sink_ = nullptr;
  int64_t received_ = 0;
  long status_ = 0;
  std::string reason_;
  std::string responseHeaders_;
  bool tracing_ = false;
  bool secureHop_ = false;
  TFailure failure_ = TFailure::None;
  std::string refusedLocation_;
  std::string traceBody_;
  std::exception_ptr sinkError_; // kept to rethrow once libcurl has returned
  // Requests libcurl began for this exchange, and whether a response began since the last
  // one: a request after an answer is what that answer asked for, not a repeat.
  int requestsSent_ = 0;
  bool answeredSinceRequest_ = false;
  bool repeatRefused_ = false;
  bool repeatAfterReset_ = false;
  std::string repeatDetail_; // libcurl's account of how the connection died
  std::chrono::steady_clock::time_point sentAt_{};
  std::chrono::steady_clock::time_point answeredAt_{};
  // While the exchange runs on an engine: what to call when it ends; and the engine loop and
  // connection pool the transport keeps to there.
  std::function<void(TFailure)> engineDone_;
  const void* engineLoop_ = nullptr;
  size_t engineLane_ = 0;
};

} // namespace narvo::http
