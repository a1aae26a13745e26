#include "toolkit/HttpTransport.h"

#include "platform/Strings.h"

#include <curl/curl.h>
#include <pugixml.hpp>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

namespace narvo::http {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct TSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using TSlist = std::unique_ptr<curl_slist, TSlistDeleter>;

struct TEasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

} // namespace

struct THttpTransport::TCurl {
  std::unique_ptr<CURL, TEasyDeleter> Handle;
  TSlist Headers;
  char Error[CURL_ERROR_SIZE] = {};
  CURLcode Code = CURLE_OK;
};

bool IsHttpUrl(std::string_view url) {
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

bool IsHttpsUrl(std::string_view url) {
  return StartsWithNoCase(url, "https://");
}

std::string ScrubCredentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    const size_t scheme = text.find("://", pos);
    if (scheme == std::string_view::npos) {
      break;
    }
    const size_t hostStart = scheme + 3;
    // The authority ends where the path, query or fragment starts, or at blank space.
    const size_t end = text.find_first_of("/?# \t\r\n\"'<>", hostStart);
    const std::string_view authority = text.substr(hostStart, end - hostStart);
    const size_t at = authority.rfind('@');
    out.append(text.substr(pos, hostStart - pos));
    pos = at == std::string_view::npos ? hostStart : hostStart + at + 1;
  }
  out.append(text.substr(pos));
  return out;
}

std::string MaskPasswords(std::string_view xml) {
  constexpr std::string_view kLocal = "Password";
  std::string out;
  size_t done = 0; // xml[0, done) is in out
  size_t pos = 0;
  for (;;) {
    const size_t found = xml.find(kLocal, pos);
    if (found == std::string_view::npos) {
      break;
    }
    pos = found + kLocal.size();
    // A start tag's name: '<', an optional prefix and ':', then the local name, then its end.
    size_t start = found;
    if (start > 0 && xml[start - 1] == ':') {
      if (start < 2) {
        continue;
      }
      start = xml.find_last_of("<:/ \t\r\n>\"'=", start - 2);
      if (start == std::string_view::npos || xml[start] != '<') {
        continue;
      }
      ++start;
    }
    if (start == 0 || xml[start - 1] != '<' || pos >= xml.size() ||
        std::string_view(" \t\r\n>/").find(xml[pos]) == std::string_view::npos) {
      continue;
    }
    const std::string_view qname = xml.substr(start, pos - start);
    // The start tag's end, past attribute values that may hold '>'.
    size_t i = pos;
    char quote = 0;
    while (i < xml.size() && (quote != 0 || xml[i] != '>')) {
      if (quote != 0 && xml[i] == quote) {
        quote = 0;
      } else if (quote == 0 && (xml[i] == '"' || xml[i] == '\'')) {
        quote = xml[i];
      }
      ++i;
    }
    if (i >= xml.size() || xml[i - 1] == '/') {
      continue; // unfinished, or empty: nothing to hide
    }
    const size_t content = i + 1;
    size_t end = xml.find("</" + std::string(qname), content);
    if (end == std::string_view::npos) {
      end = xml.size();
    }
    if (end > content) {
      out.append(xml.substr(done, content - done));
      out += "***";
      done = end;
    }
    pos = end;
  }
  if (done == 0) {
    return std::string(xml);
  }
  out.append(xml.substr(done));
  return out;
}

std::string BodyExcerpt(std::string_view body, size_t maxChars) {
  // Credentials are left out before anything is cut: a cut could part a password from the '@'
  // that marks it, or from its Password element (a service that echoes the request it
  // refused). Only the start is looked at, however large the body.
  const size_t scan = maxChars * 4 + 4096;
  const std::string text = ScrubCredentials(MaskPasswords(body.substr(0, scan)));
  std::string out;
  size_t chars = 0;
  size_t i = 0;
  bool blank = false; // a run of blank space or control characters waits to become one space
  while (i < text.size() && chars < maxChars) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c == 0x7F) {
      blank = true;
      ++i;
      continue;
    }
    char32_t cp = c;
    const size_t len = c < 0x80 ? 1 : Utf8Sequence(text, i, cp);
    if (len != 0 && cp >= 0x80 && cp <= 0x9F) { // C1 controls
      blank = true;
      i += len;
      continue;
    }
    if (len != 0 && cp == 0xFEFF) { // a byte order mark shows as nothing
      i += len;
      continue;
    }
    if (blank && !out.empty()) {
      out += ' ';
      if (++chars == maxChars) {
        break;
      }
    }
    blank = false;
    if (len == 0) {
      out += '?';
      ++i;
    } else {
      out.append(text, i, len);
      i += len;
    }
    ++chars;
  }
  if (!out.empty() && out.back() == ' ') {
    out.pop_back();
  }
  const bool scanCut = body.size() > scan;
  if (scanCut && i >= text.size()) {
    // Shown up to where the scan stopped: a URL whose host part runs to that point may have
    // lost the '@' that marks a password in it, so that part goes.
    const size_t scheme = out.rfind("://");
    if (scheme != std::string::npos &&
        out.find_first_of("/?# \"'<>", scheme + 3) == std::string::npos) {
      out.resize(scheme + 3);
    }
  }
  if (scanCut || text.find_first_not_of(" \t\r\n", i) != std::string::npos) {
    out += "...";
  }
  return out;
}

THttpTransport::THttpTransport() : curl_(std::make_unique<TCurl>()) {
  GlobalInit();
  curl_->Handle.reset(curl_easy_init());
  if (!curl_->Handle) {
    throw std::bad_alloc();
  }
}

THttpTransport::~THttpTransport() = default;

void THttpTransport::Configure(const TSettings& s) {
  CURL* h = curl_->Handle.get();
  // Back to libcurl's defaults first, so nothing of an earlier configuration lingers; the open
  // connection and the TLS session cache survive this.
  curl_easy_reset(h);
  postedData_ = nullptr;
  settings_ = s;
  safeUrl_ = ScrubCredentials(s.Url);

  curl_easy_setopt(h, CURLOPT_URL, s.Url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, curl_->Error);
  if (s.Post) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl asks before each request it sends (OnRequest), the ones it sends unasked
    // included: a re-send after a kept-alive connection died under the request, and a round
    // an authentication challenge asked for. A read callback with a seek callback that
    // refuses the rewind would do the same, but then libcurl sends the body apart from the
    // headers, a second send() per call; POSTFIELDS keeps one send and the body in place.
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &THttpTransport::OnRequest);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, this);
  }
  if (s.AcceptCompressed) {
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  }
  if (s.FailOnErrorStatus) {
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  }
  if (!s.UserAgent.empty()) {
    curl_easy_setopt(h, CURLOPT_USERAGENT, s.UserAgent.c_str());
  }

  if (s.Redirects == TRedirects::Follow) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    // The header callback refuses a step down from https at any hop; this covers the first.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, IsHttpsUrl(s.Url) ? "https" : "http,https");
  }

  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, s.TimeoutMs);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, s.ConnectTimeoutMs);
  if (s.StallSeconds > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, s.StallSeconds);
  }
  if (s.MaxSize > 0) {
    // Refuses an announced length at once; the body callback counts what really arrives.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(s.MaxSize));
  }

  if (!s.User.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, s.User.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, s.Password.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
  }

  if (!s.UseProxy) {
    curl_easy_setopt(h, CURLOPT_PROXY, ""); // not even the environment's
  } else {
    // Without a server of our own libcurl takes http_proxy, https_proxy and no_proxy; the port
    // and the credentials apply to whichever proxy is used.
    if (!s.ProxyServer.empty()) {
      curl_easy_setopt(h, CURLOPT_PROXY, s.ProxyServer.c_str());
    }
    curl_easy_setopt(h, CURLOPT_PROXYPORT, s.ProxyPort);
    if (!s.ProxyUser.empty()) {
      curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, s.ProxyUser.c_str());
      curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, s.ProxyPassword.c_str());
    }
  }

  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* ca = std::getenv("NARVO_CA_BUNDLE"); ca && *ca) {
    curl_easy_setopt(h, CURLOPT_CAINFO, ca);
  }
  if (!s.ClientCertificate.empty()) {
    curl_easy_setopt(h, CURLOPT_SSLCERT, s.ClientCertificate.c_str());
    curl_easy_setopt(h, CURLOPT_SSLKEY, s.ClientCertificate.c_str());
  }

  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &THttpTransport::OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &THttpTransport::OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  ApplyHeaders();
}

void THttpTransport::SetHeaders(const std::vector<std::string>& headers) {
  TSlist list;
  for (const std::string& line : headers) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) {
      throw std::bad_alloc();
    }
    (void)list.release();
    list.reset(grown);
  }
  curl_->Headers = std::move(list);
  headerLines_ = headers;
  ApplyHeaders();
}

void THttpTransport::ApplyHeaders() {
  curl_easy_setopt(curl_->Handle.get(), CURLOPT_HTTPHEADER, curl_->Headers.get());
}

TFailure THttpTransport::Perform(std::string_view body, IBodySink& sink) {
  BeginExchange(body, sink);
  const CURLcode rc = curl_easy_perform(curl_->Handle.get());
  answeredAt_ = std::chrono::steady_clock::now();
  FinishExchange(static_cast<int>(rc));
  if (sinkError_) {
    std::rethrow_exception(std::exchange(sinkError_, nullptr));
  }
  return failure_;
}

void* THttpTransport::EasyHandle() const {
  return curl_->Handle.get();
}

void THttpTransport::BeginExchange(std::string_view body, IBodySink& sink) {
  CURL* h = curl_->Handle.get();
  // libcurl reads the body where it lies when it sends it; told again only when it moved or
  // changed size, as it rarely does between calls that reuse the caller's buffer.
  const char* data = body.empty() ? "" : body.data();
  if (settings_.Post && (data != postedData_ || body.size() != postedSize_)) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, data);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    postedData_ = data;
    postedSize_ = body.size();
  }
  requestsSent_ = 0;
  answeredSinceRequest_ = false;
  repeatRefused_ = false;
  repeatAfterReset_ = false;
  repeatDetail_.clear();
  sink_ = &sink;
  received_ = 0;
  status_ = 0;
  reason_.clear();
  responseHeaders_.clear();
  traceBody_.clear();
  refusedLocation_.clear();
  sinkError_ = nullptr;
  failure_ = TFailure::None;
  secureHop_ = IsHttpsUrl(settings_.Url);
  curl_->Error[0] = '\0';

  const char* trace = std::getenv("NARVO_TRACE");
  tracing_ = trace && *trace;
  if (tracing_) {
    TraceRequest(trace, body);
  }
  sentAt_ = std::chrono::steady_clock::now();
}

void THttpTransport::FinishExchange(int code) {
  CURL* h = curl_->Handle.get();
  const auto rc = static_cast<CURLcode>(code);
  curl_->Code = rc;
  sink_ = nullptr;
  if (status_ == 0) {
    // An error status stops libcurl before the header callback sees the status line.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status_);
  }

  long osError = 0;
  if (rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR) {
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osError);
  }
  if (rc == CURLE_OK) {
    failure_ = TFailure::None;
  } else if (repeatRefused_) {
    failure_ = repeatAfterReset_ ? TFailure::ConnectionReset : TFailure::ConnectionClosed;
  } else if (sinkError_) {
    failure_ = TFailure::Other;
  } else if (failure_ == TFailure::TooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    failure_ = TFailure::TooLarge;
  } else if (!refusedLocation_.empty() || rc == CURLE_TOO_MANY_REDIRECTS ||
             (rc == CURLE_UNSUPPORTED_PROTOCOL && IsFollowedRedirect(status_))) {
    failure_ = TFailure::Redirect;
  } else {
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: failure_ = TFailure::Timeout; break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: failure_ = TFailure::Resolve; break;
    case CURLE_COULDNT_CONNECT: failure_ = TFailure::Connect; break;
    case CURLE_HTTP_RETURNED_ERROR: failure_ = TFailure::Status; break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: failure_ = TFailure::Tls; break;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      if (osError == ECONNRESET || osError == EPIPE) {
        failure_ = TFailure::ConnectionReset;
      } else {
        // Any other error on the socket is the connection breaking too, sending as receiving.
        failure_ = TFailure::Broken;
      }
      break;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING: failure_ = TFailure::ConnectionClosed; break;
    default: failure_ = TFailure::Other; break;
    }
  }
  if (tracing_) {
    if (const char* trace = std::getenv("NARVO_TRACE"); trace && *trace) {
      TraceResponse(trace);
    }
  }
}

TTraffic THttpTransport::Traffic() const {
  CURL* h = curl_->Handle.get();
  TTraffic t;
  long requestHeaders = 0, responseHeaders = 0;
  curl_off_t uploaded = 0, downloaded = 0;
  curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &requestHeaders);
  curl_easy_getinfo(h, CURLINFO_HEADER_SIZE, &responseHeaders);
  curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &uploaded);
  curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
  t.SentBytes = static_cast<int64_t>(requestHeaders) + static_cast<int64_t>(uploaded);
  t.ReceivedBytes = static_cast<int64_t>(responseHeaders) + static_cast<int64_t>(downloaded);
  return t;
}

TTimings THttpTransport::Timings() const {
  CURL* h = curl_->Handle.get();
  auto read = [h](CURLINFO info) {
    curl_off_t us = 0;
    return curl_easy_getinfo(h, info, &us) == CURLE_OK ? static_cast<int64_t>(us) : int64_t{0};
  };
  TTimings t;
  t.NameLookupUs = read(CURLINFO_NAMELOOKUP_TIME_T);
  t.ConnectUs = read(CURLINFO_CONNECT_TIME_T);
  t.TlsUs = read(CURLINFO_APPCONNECT_TIME_T);
  t.FirstByteUs = read(CURLINFO_STARTTRANSFER_TIME_T);
  t.TotalUs = read(CURLINFO_TOTAL_TIME_T);
  return t;
}

std::string THttpTransport::StatusText() const {
  return "HTTP " + std::to_string(status_) + (reason_.empty() ? "" : " " + reason_);
}

std::string THttpTransport::EffectiveUrl() const {
  char* url = nullptr;
  curl_easy_getinfo(curl_->Handle.get(), CURLINFO_EFFECTIVE_URL, &url);
  return url && *url ? std::string(url) : settings_.Url;
}

std::string THttpTransport::FailurePhrase() const {
  switch (failure_) {
  case TFailure::None: return {};
  case TFailure::Timeout:
    return settings_.TimeoutMs > 0
               ? "the request timed out after " + std::to_string(settings_.TimeoutMs) + " ms"
               : std::string("the request timed out");
  case TFailure::Resolve: return "the host name could not be resolved";
  case TFailure::Connect: return "cannot connect to the server";
  case TFailure::Tls:
    switch (curl_->Code) {
    case CURLE_PEER_FAILED_VERIFICATION: return "the server's certificate is not trusted";
    case CURLE_SSL_CERTPROBLEM: return "the client certificate cannot be used";
    case CURLE_SSL_CACERT_BADFILE: return "the trusted certificates cannot be read";
    default: return "the secure connection (TLS) could not be made";
    }
  case TFailure::TooLarge:
    return "the response is larger than " + std::to_string(settings_.MaxSize) + " bytes";
  case TFailure::Broken: return "the connection broke before the whole response arrived";
  case TFailure::ConnectionReset:
    return "the connection was reset before the whole response arrived; the request was not "
           "sent again";
  case TFailure::ConnectionClosed:
    return "the connection was closed before the whole response arrived; the request was not "
           "sent again";
  case TFailure::Redirect:
    if (!refusedLocation_.empty()) {
      return "a redirect from https to plain http was refused";
    }
    if (curl_->Code == CURLE_TOO_MANY_REDIRECTS) {
      return "more than " + std::to_string(kMaxRedirects) + " redirects";
    }
    return "a redirect was refused";
  case TFailure::Status: return "the server answered " + StatusText();
  case TFailure::Other: break;
  }
  return "the request failed";
}

std::string THttpTransport::FailureDetail() const {
  if (failure_ == TFailure::None || failure_ == TFailure::TooLarge ||
      failure_ == TFailure::Status) {
    return {};
  }
  if (!refusedLocation_.empty()) {
    return "it led to " + ScrubCredentials(refusedLocation_);
  }
  if (repeatRefused_) {
    // libcurl's own message would be about the aborted re-send; how the connection died is
    // what the caller needs.
    return ScrubCredentials(repeatDetail_);
  }
  const std::string detail =
      curl_->Error[0] ? curl_->Error : curl_easy_strerror(static_cast<CURLcode>(curl_->Code));
  return ScrubCredentials(detail);
}

std::string THttpTransport::FailureText() const {
  const std::string detail = FailureDetail();
  return FailurePhrase() + " (" + safeUrl_ + ")" + (detail.empty() ? "" : ": " + detail);
}

size_t THttpTransport::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<THttpTransport*>(self);
  const size_t n = size * count;
  if (t->settings_.MaxSize >= 0 && t->received_ + static_cast<int64_t>(n) > t->settings_.MaxSize) {
    t->failure_ = TFailure::TooLarge;
    return 0; // stops the transfer
  }
  t->received_ += static_cast<int64_t>(n);
  if (t->tracing_ && t->settings_.TraceBody) {
    t->traceBody_.append(data, n);
  }
  try {
    t->sink_->Write(std::string_view(data, n));
  } catch (...) {
    // Nothing may unwind through libcurl: keep the exception and stop the transfer.
    t->sinkError_ = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

int THttpTransport::OnRequest(void* self, char*, char*, int, int) {
  auto* t = static_cast<THttpTransport*>(self);
  // A request after one that got no answer at all is libcurl's re-send over a new connection
  // after the kept-alive one died under it. The first may have reached the server and been
  // carried out, so the exchange fails instead and the caller decides.
  if (t->requestsSent_ > 0 && !t->answeredSinceRequest_) {
    t->repeatRefused_ = true;
    long osError = 0;
    curl_easy_getinfo(t->curl_->Handle.get(), CURLINFO_OS_ERRNO, &osError);
    t->repeatAfterReset_ = osError == ECONNRESET || osError == EPIPE;
    t->repeatDetail_ = t->curl_->Error;
    return CURL_PREREQFUNC_ABORT;
  }
  ++t->requestsSent_;
  t->answeredSinceRequest_ = false;
  return CURL_PREREQFUNC_OK;
}

size_t THttpTransport::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<THttpTransport*>(self);
  const size_t n = size * count;
  const std::string_view line(data, n);
  // Kept always, not only for the trace: WireText shows them too.
  t->responseHeaders_.append(line);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response: the first, or one after 100 Continue, an authentication round or a
    // redirect. Whatever body came before is not the answer.
    // Blanks between the parts are read as one, as a lenient server may send more.
    const auto codeAt = line.find_first_not_of(' ', line.find(' '));
    if (codeAt != std::string_view::npos) {
      const std::string_view code = line.substr(codeAt, 3);
      long status = 0;
      std::from_chars(code.data(), code.data() + code.size(), status);
      t->status_ = status;
      const auto sp2 = line.find(' ', codeAt);
      t->reason_.assign(sp2 == std::string_view::npos ? std::string_view()
                                                      : Trim(line.substr(sp2 + 1)));
    }
    t->received_ = 0;
    t->answeredSinceRequest_ = true;
    t->traceBody_.clear();
    try {
      t->sink_->Restart();
    } catch (...) {
      t->sinkError_ = std::current_exception();
      return 0;
    }
    if (t->settings_.Redirects == TRedirects::Follow) {
      char* url = nullptr;
      curl_easy_getinfo(t->curl_->Handle.get(), CURLINFO_EFFECTIVE_URL, &url);
      t->secureHop_ = url && IsHttpsUrl(url);
    }
  } else if (t->settings_.Redirects == TRedirects::Follow && t->secureHop_ &&
             IsFollowedRedirect(t->status_) && StartsWithNoCase(line, "location:")) {
    const std::string_view target = Trim(line.substr(9));
    if (IsHttpUrl(target) && !IsHttpsUrl(target)) {
      t->refusedLocation_ = std::string(target);
      return 0; // stops the transfer before libcurl follows
    }
  }
  return n;
}

void THttpTransport::Trace(const char* file, std::string_view text) const {
  if (std::FILE* f = std::fopen(file, "ab")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

namespace {

class TStringWriter : public pugi::xml_writer {
public:
  explicit TStringWriter(std::string& Out) : out_(Out) {}
  void write(const void* data, size_t size) override {
    out_.append(static_cast<const char*>(data), size);
  }

private:
  std::string& out_;
};

// A body as a person reads it: passwords masked, then XML one element a line; a body that is
// not well-formed XML (an error page, a cut answer) as it came, so nothing is hidden by a
// failed parse.
std::string ShownBody(std::string_view body, bool indent) {
  std::string masked = MaskPasswords(body);
  if (!indent || Trim(masked).empty()) {
    return masked;
  }
  pugi::xml_document doc;
  const unsigned parse = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments;
  if (!doc.load_buffer(masked.data(), masked.size(), parse, pugi::encoding_utf8)) {
    return masked;
  }
  std::string out;
  TStringWriter writer(out);
  doc.save(writer, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  return out;
}

} // namespace

std::string THttpTransport::RequestText(std::string_view body, bool indent) const {
  std::string text = "==> " + std::string(settings_.Post ? "POST " : "GET ") + safeUrl_ + "\n";
  for (const std::string& h : headerLines_) {
    if (!Trim(h).empty() && Trim(h).back() != ':') { // "Name:" only removes a header
      text += h;
      text += '\n';
    }
  }
  if (settings_.Post) {
    text += "Content-Length: " + std::to_string(body.size()) + "\n\n";
    text += ShownBody(body, indent);
  }
  text += "\n";
  return text;
}

std::string THttpTransport::ResponseText(std::string_view body, bool withBody, bool indent) const {
  if (failure_ != TFailure::None) {
    return "<== error: " + FailureText() + "\n\n";
  }
  std::string text = "<== " + ScrubCredentials(responseHeaders_);
  if (withBody) {
    text += ShownBody(body, indent);
  } else {
    text += "[" + std::to_string(received_) + " bytes]";
  }
  text += "\n\n";
  return text;
}

std::string THttpTransport::WireText(std::string_view requestBody, std::string_view responseBody,
                                     bool indentBodies) const {
  return RequestText(requestBody, indentBodies) + ResponseText(responseBody, true, indentBodies);
}

void THttpTransport::TraceRequest(const char* file, std::string_view body) const {
  Trace(file, RequestText(body));
}

void THttpTransport::TraceResponse(const char* file) const {
  Trace(file, ResponseText(traceBody_, settings_.TraceBody));
}

} // namespace narvo::http
