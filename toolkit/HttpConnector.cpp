#include "toolkit/HttpConnector.h"

#include "platform/Strings.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace narvo {

namespace {

constexpr const char* kSource = "HttpConnector";
constexpr int32_t kErrConnect = static_cast<int32_t>(0x800A1518u);
constexpr int32_t kErrHttp = static_cast<int32_t>(0x800A1519u);
constexpr int32_t kErrTimeout = static_cast<int32_t>(0x800A151Au);
constexpr int32_t kErrResponse = static_cast<int32_t>(0x800A151Bu);

[[noreturn]] void Fail(const std::string& text, int32_t code) {
  throw EOleException("Connector: " + text, code, kSource);
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

enum Prop {
  pEndPointURL,
  pSoapAction,
  pTimeout,
  pUseProxy,
  pAuthUser,
  pAuthPassword,
  pProxyServer,
  pProxyPort,
  pProxyUser,
  pProxyPassword,
  pSSLClientCertificateName,
  pUseSSL,
  pMaxResponseSize,
  pCount
};

constexpr const char* kPropNames[pCount] = {"EndPointURL",
                                            "SoapAction",
                                            "Timeout",
                                            "UseProxy",
                                            "AuthUser",
                                            "AuthPassword",
                                            "ProxyServer",
                                            "ProxyPort",
                                            "ProxyUser",
                                            "ProxyPassword",
                                            "SSLClientCertificateName",
                                            "UseSSL",
                                            "MaxResponseSize"};

// A URL fit for messages and traces: any user:password@ part left out.
std::string SafeUrl(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) {
    return url;
  }
  const auto hostStart = scheme + 3;
  const auto pathStart = url.find_first_of("/?#", hostStart);
  const auto at = url.rfind('@', pathStart == std::string::npos ? url.size() : pathStart);
  if (at == std::string::npos || at < hostStart) {
    return url;
  }
  return url.substr(0, hostStart) + url.substr(at + 1);
}

bool StartsWithNoCase(const std::string& s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         SameText(std::string_view(s).substr(0, prefix.size()), prefix);
}

class THttpConnector final : public ISoapConnector {
public:
  THttpConnector()
      : input_(std::make_shared<TByteStream>()), output_(std::make_shared<TByteStream>()) {
    GlobalInit();
    props_[pEndPointURL] = Variant(std::u16string());
    props_[pSoapAction] = Variant(std::u16string());
    props_[pTimeout] = Variant(int32_t{30000});
    props_[pUseProxy] = Variant(false);
    props_[pAuthUser] = Variant(std::u16string());
    props_[pAuthPassword] = Variant(std::u16string());
    props_[pProxyServer] = Variant(std::u16string());
    props_[pProxyUser] = Variant(std::u16string());
    props_[pProxyPassword] = Variant(std::u16string());
    props_[pSSLClientCertificateName] = Variant(std::u16string());
    props_[pUseSSL] = Variant(false);
    props_[pMaxResponseSize] = Variant(int64_t{256} * 1024 * 1024);
  }

  ~THttpConnector() override {
    if (curl_) {
      curl_easy_cleanup(curl_);
    }
    curl_slist_free_all(headers_);
  }

  Variant GetProperty(std::string_view name) const override { return props_[Index(name)]; }

  void SetProperty(std::string_view name, const Variant& value) override {
    const int i = Index(name);
    if (i != pSoapAction) {
      settingsDirty_ = true;
    }
    try {
      switch (i) {
      case pTimeout: {
        const int32_t ms = value.ToInteger();
        if (ms < 0) {
          Fail("Timeout cannot be negative", hresult::E_INVALIDARG);
        }
        props_[i] = Variant(ms);
        break;
      }
      case pProxyPort: {
        if (value.IsEmpty()) {
          props_[i] = Variant();
          break;
        }
        const int32_t port = value.ToInteger();
        if (port < 0 || port > 65535) {
          Fail("ProxyPort must be between 0 and 65535", hresult::E_INVALIDARG);
        }
        props_[i] = Variant(port);
        break;
      }
      case pMaxResponseSize: props_[i] = Variant(value.ToInt64()); break;
      case pUseProxy:
      case pUseSSL: props_[i] = Variant(value.ToBoolean()); break;
      default: props_[i] = Variant(value.ToOleStr()); break;
      }
    } catch (const EVariantError& e) {
      Fail(std::string("invalid value for ") + kPropNames[i] + ": " + e.Message(),
           hresult::E_INVALIDARG);
    }
  }

  void ConnectWSML() override {
    if (!curl_) {
      curl_ = curl_easy_init();
      if (!curl_) {
        Fail("cannot create an HTTP session", hresult::E_OUTOFMEMORY);
      }
      settingsDirty_ = true;
    }
  }

  void BeginMessageWSML() override { input_->Clear(); }

  std::shared_ptr<TByteStream> InputStream() override { return input_; }
  std::shared_ptr<TByteStream> OutputStream() override { return output_; }

  void Reset() override {
    if (curl_) {
      curl_easy_cleanup(curl_);
      curl_ = nullptr;
    }
    curl_slist_free_all(headers_);
    headers_ = nullptr;
  }

  void EndMessage() override {
    ConnectWSML();
    output_->Clear();
    if (settingsDirty_) {
      ApplySettings();
    }
    const std::string action = Text(pSoapAction);
    if (!headers_ || action != action_) {
      SetActionHeader(action);
    }
    CURL* h = curl_;
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, input_->Data.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(input_->Data.size()));
    errbuf_[0] = '\0';
    const std::string& url = url_;
    const long timeout = timeout_;
    tooLarge_ = false;
    status_ = 0;
    reason_.clear();
    responseHeaders_.clear();

    const char* trace = std::getenv("NARVO_TRACE");
    if (trace && *trace) {
      TraceRequest(trace, url, actionHeader_);
    }
    const CURLcode rc = curl_easy_perform(h);
    if (trace && *trace) {
      TraceResponse(trace, rc);
    }

    if (rc == CURLE_OK && status_ == 200 && !output_->Data.empty()) {
      return;
    }
    const std::string where = " (" + SafeUrl(url) + ")";
    if (rc != CURLE_OK) {
      output_->Clear();
      if (tooLarge_) {
        Fail("the response is larger than " + std::to_string(maxResponse_) + " bytes" + where,
             kErrResponse);
      }
      std::string detail = errbuf_[0] ? errbuf_ : curl_easy_strerror(rc);
      switch (rc) {
      case CURLE_OPERATION_TIMEDOUT:
        Fail("the request timed out after " + std::to_string(timeout) + " ms" + where + ": " +
                 detail,
             kErrTimeout);
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
        Fail("the host name could not be resolved" + where + ": " + detail, kErrConnect);
      case CURLE_COULDNT_CONNECT:
        Fail("cannot connect to the server" + where + ": " + detail, kErrConnect);
      case CURLE_PARTIAL_FILE:
      case CURLE_RECV_ERROR:
      case CURLE_GOT_NOTHING:
        Fail("the connection broke before the whole response arrived" + where + ": " + detail,
             kErrResponse);
      default: Fail("the request failed" + where + ": " + detail, kErrConnect);
      }
    }
    if (status_ == 200) {
      if (output_->Data.empty()) {
        Fail("the server sent an empty response (HTTP 200 " + reason_ + ")" + where, kErrResponse);
      }
      return;
    }
    // A fault comes with status 500; anything else at that status is the server's own error.
    if (status_ == 500 && LooksLikeEnvelope(output_->Data)) {
      return;
    }
    const std::string statusText =
        "HTTP " + std::to_string(status_) + (reason_.empty() ? "" : " " + reason_);
    output_->Clear();
    Fail("the server answered " + statusText + where, kErrHttp);
  }

private:
  // Everything the properties decide, set on the handle once and again only after a change, so
  // a run of calls costs no more than the request itself.
  void ApplySettings() {
    std::string url = Text(pEndPointURL);
    if (url.empty()) {
      Fail("no EndPointURL is set", hresult::E_INVALIDARG);
    }
    if (StartsWithNoCase(url, "http://") && props_[pUseSSL].ToBoolean()) {
      url = "https://" + url.substr(7);
    }
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) {
      Fail("EndPointURL must be an http or https URL: " + SafeUrl(url), hresult::E_INVALIDARG);
    }
    CURL* h = curl_;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    const long timeout = props_[pTimeout].ToInteger();
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf_);

    const std::string user = Text(pAuthUser), password = Text(pAuthPassword);
    if (!user.empty()) {
      curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
      curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
      curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
    } else {
      curl_easy_setopt(h, CURLOPT_USERNAME, nullptr);
      curl_easy_setopt(h, CURLOPT_PASSWORD, nullptr);
      curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    }

    const std::string proxy = Text(pProxyServer);
    const std::string proxyUser = Text(pProxyUser), proxyPassword = Text(pProxyPassword);
    if (!props_[pUseProxy].ToBoolean()) {
      curl_easy_setopt(h, CURLOPT_PROXY, "");
    } else if (proxy.empty()) {
      curl_easy_setopt(h, CURLOPT_PROXY, nullptr); // the environment's settings
    } else {
      curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    }
    const Variant& port = props_[pProxyPort];
    curl_easy_setopt(h, CURLOPT_PROXYPORT,
                     port.IsEmpty() ? 0L : static_cast<long>(port.ToInteger()));
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser.empty() ? nullptr : proxyUser.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyUser.empty() ? nullptr : proxyPassword.c_str());

    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const char* caBundle = std::getenv("NARVO_CA_BUNDLE");
    if (caBundle && *caBundle) {
      curl_easy_setopt(h, CURLOPT_CAINFO, caBundle);
    }
    const std::string cert = Text(pSSLClientCertificateName);
    curl_easy_setopt(h, CURLOPT_SSLCERT, cert.empty() ? nullptr : cert.c_str());
    curl_easy_setopt(h, CURLOPT_SSLKEY, cert.empty() ? nullptr : cert.c_str());

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &THttpConnector::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &THttpConnector::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    if (headers_) {
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_);
    }
    url_ = std::move(url);
    timeout_ = timeout;
    maxResponse_ = props_[pMaxResponseSize].ToInt64();
    settingsDirty_ = false;
  }

  void SetActionHeader(const std::string& action) {
    if (action.find_first_of("\r\n") != std::string::npos) {
      Fail("SoapAction must not contain line breaks", hresult::E_INVALIDARG);
    }
    std::string header = "SOAPAction: \"";
    for (char c : action) {
      if (c == '"' || c == '\\') {
        header += '\\';
      }
      header += c;
    }
    header += '"';
    curl_slist* list = nullptr;
    list = curl_slist_append(list, "Content-Type: text/xml; charset=utf-8");
    list = curl_slist_append(list, header.c_str());
    list = curl_slist_append(list, "Expect:"); // no 100-continue round trip
    if (!list) {
      Fail("out of memory", hresult::E_OUTOFMEMORY);
    }
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
    curl_slist_free_all(headers_);
    headers_ = list;
    action_ = action;
    actionHeader_ = std::move(header);
  }

  static int Index(std::string_view name) {
    for (int i = 0; i < pCount; ++i) {
      if (SameText(name, kPropNames[i])) {
        return i;
      }
    }
    throw EOleException("Connector: unknown property \"" + std::string(name) + "\"",
                        hresult::DISP_E_UNKNOWNNAME, kSource);
  }

  std::string Text(int i) const { return props_[i].ToString(); }

  static bool LooksLikeEnvelope(const std::string& body) {
    const auto first = body.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    return first != std::string::npos && body[first] == '<' &&
           body.find("Envelope") != std::string::npos;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* c = static_cast<THttpConnector*>(self);
    const size_t n = size * count;
    if (static_cast<int64_t>(c->output_->Data.size() + n) > c->maxResponse_) {
      c->tooLarge_ = true;
      return 0;
    }
    c->output_->Data.append(data, n);
    return n;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* c = static_cast<THttpConnector*>(self);
    const size_t n = size * count;
    std::string_view line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
      // A new status line (after 100 Continue or an authentication round): start again.
      c->responseHeaders_.clear();
      c->output_->Clear();
      const auto sp1 = line.find(' ');
      if (sp1 != std::string_view::npos) {
        c->status_ = std::atoi(std::string(line.substr(sp1 + 1, 3)).c_str());
        const auto sp2 = line.find(' ', sp1 + 1);
        c->reason_ =
            sp2 == std::string_view::npos ? "" : std::string(TrimWhite(line.substr(sp2 + 1)));
      }
    }
    c->responseHeaders_.append(line);
    return n;
  }

  void TraceRequest(const char* file, const std::string& url, const std::string& actionHeader) {
    if (FILE* f = std::fopen(file, "ab")) {
      std::fprintf(
          f, "==> POST %s\nContent-Type: text/xml; charset=utf-8\n%s\nContent-Length: %zu\n\n",
          SafeUrl(url).c_str(), actionHeader.c_str(), input_->Data.size());
      std::fwrite(input_->Data.data(), 1, input_->Data.size(), f);
      std::fputs("\n", f);
      std::fclose(f);
    }
  }

  void TraceResponse(const char* file, CURLcode rc) {
    if (FILE* f = std::fopen(file, "ab")) {
      if (rc != CURLE_OK) {
        std::fprintf(f, "<== error: %s\n\n", errbuf_[0] ? errbuf_ : curl_easy_strerror(rc));
      } else {
        std::fprintf(f, "<== ");
        std::fwrite(responseHeaders_.data(), 1, responseHeaders_.size(), f);
        std::fwrite(output_->Data.data(), 1, output_->Data.size(), f);
        std::fputs("\n\n", f);
      }
      std::fclose(f);
    }
  }

  CURL* curl_ = nullptr;
  bool settingsDirty_ = true;
  std::string url_;
  long timeout_ = 0;
  curl_slist* headers_ = nullptr;
  std::string action_;
  std::string actionHeader_;
  Variant props_[pCount];
  std::shared_ptr<TByteStream> input_;
  std::shared_ptr<TByteStream> output_;
  char errbuf_[CURL_ERROR_SIZE] = {};
  int64_t maxResponse_ = 0;
  bool tooLarge_ = false;
  long status_ = 0;
  std::string reason_;
  std::string responseHeaders_;
};

} // namespace

std::shared_ptr<ISoapConnector> CreateHttpConnector() {
  return std::make_shared<THttpConnector>();
}

} // namespace narvo
