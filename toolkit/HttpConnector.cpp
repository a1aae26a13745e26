#include "toolkit/HttpConnector.h"

#include "toolkit/HttpEngine.h"
#include "toolkit/HttpTransport.h"

#include "platform/Strings.h"

#include <memory>
#include <new>
#include <typeinfo>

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
  pSoapVersion,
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
                                            "MaxResponseSize",
                                            "SoapVersion"};

class THttpConnector final : public ISoapConnector {
public:
  THttpConnector()
      : input_(std::make_shared<TByteStream>()), output_(std::make_shared<TByteStream>()) {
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
    props_[pSoapVersion] = Variant(int32_t{11});
  }

  Variant GetProperty(std::string_view name) const override {
    const int i = Index(name);
    if (i == pSoapAction && !actionFromProperty_) {
      return Variant(Utf8ToUtf16(actionText_));
    }
    return props_[i];
  }

  void SetProperty(std::string_view name, const Variant& value) override {
    const int i = Index(name);
    if (i != pSoapAction && i != pSoapVersion) {
      settingsDirty_ = true;
    }
    if (i == pSoapAction) {
      actionFromProperty_ = true;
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
      case pSoapVersion: {
        const int32_t version = value.ToInteger();
        if (version != 11 && version != 12) {
          Fail("SoapVersion must be 11 or 12", hresult::E_INVALIDARG);
        }
        props_[i] = Variant(version);
        break;
      }
      case pMaxResponseSize: {
        const int64_t bytes = value.ToInt64();
        if (bytes < 0) {
          Fail("MaxResponseSize cannot be negative", hresult::E_INVALIDARG);
        }
        props_[i] = Variant(bytes);
        break;
      }
      case pUseProxy:
      case pUseSSL: props_[i] = Variant(value.ToBoolean()); break;
      default: props_[i] = Variant(value.ToOleStr()); break;
      }
    } catch (const EVariantError& e) {
      Fail(std::string("invalid value for ") + kPropNames[i] + ": " + e.Message(),
           hresult::E_INVALIDARG);
    }
  }

  // The SoapAction property set from UTF-8 text, as a call processor sets it before every call:
  // kept as the text the header is made of, with no round trip through a Variant.
  void SetSoapAction(std::string_view action) {
    actionText_.assign(action);
    actionFromProperty_ = false;
  }

  long LastStatus() const { return transport_ && exchanged_ ? transport_->Status() : 0; }

  void ConnectWSML() override {
    if (!transport_) {
      try {
        transport_ = std::make_unique<http::THttpTransport>();
      } catch (const std::bad_alloc&) {
        Fail("cannot create an HTTP session", hresult::E_OUTOFMEMORY);
      }
      settingsDirty_ = true;
      headersSet_ = false;
    }
  }

  void BeginMessageWSML() override { input_->Clear(); }

  std::shared_ptr<TByteStream> InputStream() override { return input_; }
  std::shared_ptr<TByteStream> OutputStream() override { return output_; }

  void Reset() override {
    transport_.reset();
    exchanged_ = false;
  }

  bool WireText(std::string& Text, bool IndentBodies) const {
    if (!transport_ || !exchanged_) {
      return false;
    }
    // An HTTP error's page left the answer's stream with the error; a person still reads it.
    Text = transport_->WireText(input_->Data, output_->Data.empty() ? errorPage_ : output_->Data,
                                IndentBodies);
    return true;
  }

  bool LastExchange(THttpExchange& Exchange) const {
    if (!transport_ || !exchanged_) {
      return false;
    }
    Exchange.Failure = transport_->Failure();
    Exchange.Status = transport_->Status();
    Exchange.Timings = transport_->Timings();
    Exchange.Traffic = transport_->Traffic();
    Exchange.Sent = transport_->SentAt();
    Exchange.Answered = transport_->AnsweredAt();
    return true;
  }

  void EndMessage() override {
    PrepareExchange();
    http::TStringSink sink(output_->Data);
    ConcludeExchange(transport_->Perform(input_->Data, sink));
  }

  // EndMessage on an engine's loop: Done gets what EndMessage would have raised, or nothing.
  void EndMessageAsync(http::THttpEngine& Engine, int Loop,
                       std::function<void(std::exception_ptr)> Done) {
    PrepareExchange();
    sink_ = http::TStringSink(output_->Data);
    Engine.Start(Loop, *transport_, input_->Data, sink_,
                 [this, Done = std::move(Done)](http::TFailure Failure) {
                   std::exception_ptr error;
                   try {
                     ConcludeExchange(Failure);
                   } catch (...) {
                     error = std::current_exception();
                   }
                   Done(error);
                 });
  }

  // Everything before the request leaves: settings applied, the action's headers set.
  void PrepareExchange() {
    errorPage_.clear();
    ConnectWSML();
    output_->Clear();
    if (settingsDirty_) {
      ApplySettings();
    }
    if (actionFromProperty_) {
      actionText_ = Text(pSoapAction);
    }
    const int32_t version = props_[pSoapVersion].ToInteger();
    if (!headersSet_ || actionText_ != action_ || version != version_) {
      SetActionHeader(actionText_, version);
    }
    exchanged_ = true;
  }

  // What the exchange's outcome means for the call: returns when there is an answer to read,
  // raises otherwise.
  void ConcludeExchange(http::TFailure failure) {
    const long status = transport_->Status();
    if (failure == http::TFailure::None && status == 200 && !output_->Data.empty()) {
      return;
    }
    if (failure != http::TFailure::None) {
      output_->Clear();
      int32_t code = kErrConnect;
      switch (failure) {
      case http::TFailure::Timeout: code = kErrTimeout; break;
      case http::TFailure::TooLarge:
      case http::TFailure::Broken:
      // The transport's text says the request was not sent again: whether the service acted
      // on it is for the caller to find out before calling again.
      case http::TFailure::ConnectionReset:
      case http::TFailure::ConnectionClosed: code = kErrResponse; break;
      default: break;
      }
      Fail(transport_->FailureText(), code);
    }
    const std::string where = " (" + transport_->SafeUrl() + ")";
    if (status == 200) {
      Fail("the server sent an empty response (" + transport_->StatusText() + ")" + where,
           kErrResponse);
    }
    // A fault comes with status 500 in SOAP 1.1, and with 400 (Sender), 500 (Receiver) or any
    // other error status in SOAP 1.2 and from services behind gateways (401, 403): an envelope
    // under an error status is read, and the processor reports one without a Fault as this
    // status (RaiseHttpStatus). Anything else is the server's own error.
    if (status >= 400 && status <= 599 && LooksLikeEnvelope(output_->Data)) {
      return;
    }
    RaiseStatus();
  }

  // The HTTP error of the last exchange, the server's page quoted.
  [[noreturn]] void RaiseStatus() {
    const std::string where = " (" + transport_->SafeUrl() + ")";
    // The server's own error page usually says what went wrong (a proxy's, a framework's), so
    // its start goes into the message.
    const std::string page = http::BodyExcerpt(output_->Data);
    errorPage_.swap(output_->Data);
    output_->Clear();
    Fail("the server answered " + transport_->StatusText() + where +
             (page.empty() ? "" : ": " + page),
         kErrHttp);
  }

private:
  // Everything the properties decide, set on the handle once and again only after a change, so
  // a run of calls costs no more than the request itself.
  void ApplySettings() {
    std::string url = Text(pEndPointURL);
    if (url.empty()) {
      Fail("no EndPointURL is set", hresult::E_INVALIDARG);
    }
    if (!http::IsHttpUrl(url)) {
      Fail("EndPointURL must be an http or https URL: " + http::ScrubCredentials(url),
           hresult::E_INVALIDARG);
    }
    if (!http::IsHttpsUrl(url) && props_[pUseSSL].ToBoolean()) {
      url = "https://" + url.substr(7);
    }
    http::TSettings t;
    t.Url = std::move(url);
    t.Post = true;
    t.Redirects = http::TRedirects::None; // a redirected call is the server's answer
    t.TimeoutMs = props_[pTimeout].ToInteger();
    t.ConnectTimeoutMs = t.TimeoutMs;
    t.MaxSize = props_[pMaxResponseSize].ToInt64();
    t.User = Text(pAuthUser);
    t.Password = Text(pAuthPassword);
    t.UseProxy = props_[pUseProxy].ToBoolean();
    t.ProxyServer = Text(pProxyServer);
    const Variant& port = props_[pProxyPort];
    t.ProxyPort = port.IsEmpty() ? 0L : static_cast<long>(port.ToInteger());
    t.ProxyUser = Text(pProxyUser);
    t.ProxyPassword = Text(pProxyPassword);
    t.ClientCertificate = Text(pSSLClientCertificateName);
    transport_->Configure(t);
    settingsDirty_ = false;
  }

  // SOAP 1.1: text/xml and the action in a SOAPAction header. SOAP 1.2: the action as the
  // media type's action parameter, quoted the same way, and no SOAPAction header.
  void SetActionHeader(const std::string& action, int32_t version) {
    if (action.find_first_of("\r\n") != std::string::npos) {
      Fail("SoapAction must not contain line breaks", hresult::E_INVALIDARG);
    }
    std::string quoted = "\"";
    for (char c : action) {
      if (c == '"' || c == '\\') {
        quoted += '\\';
      }
      quoted += c;
    }
    quoted += '"';
    if (version == 12) {
      std::string type = "Content-Type: application/soap+xml; charset=utf-8";
      if (!action.empty()) {
        type += "; action=" + quoted;
      }
      transport_->SetHeaders({type, "Expect:"});
    } else {
      transport_->SetHeaders({"Content-Type: text/xml; charset=utf-8", "SOAPAction: " + quoted,
                              "Expect:"}); // no 100-continue round trip
    }
    headersSet_ = true;
    action_ = action;
    version_ = version;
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

  std::unique_ptr<http::THttpTransport> transport_;
  bool settingsDirty_ = true;
  bool headersSet_ = false;
  bool exchanged_ = false;
  // The SoapAction property: the Variant in props_ while actionFromProperty_, else actionText_.
  // action_ is the one the transport's headers say.
  bool actionFromProperty_ = true;
  std::string actionText_;
  std::string errorPage_; // the last exchange's HTTP error page, for its wire text only
  std::string action_;
  int32_t version_ = 11;
  Variant props_[pCount];
  std::shared_ptr<TByteStream> input_;
  std::shared_ptr<TByteStream> output_;
  http::TStringSink sink_{output_->Data}; // the body's sink while an exchange runs on an engine
};

// The HTTP connector behind an interface, or null. The class is final, so comparing types is
// exact, and cheaper than a dynamic_cast on every call.
THttpConnector* AsHttp(ISoapConnector& Connector) {
  return typeid(Connector) == typeid(THttpConnector) ? static_cast<THttpConnector*>(&Connector)
                                                     : nullptr;
}
const THttpConnector* AsHttp(const ISoapConnector& Connector) {
  return typeid(Connector) == typeid(THttpConnector)
             ? static_cast<const THttpConnector*>(&Connector)
             : nullptr;
}

} // namespace

bool SetHttpSoapAction(ISoapConnector& Connector, std::string_view Action) {
  auto* http = AsHttp(Connector);
  if (!http || !IsAscii(Action)) {
    return false;
  }
  http->SetSoapAction(Action);
  return true;
}

long LastHttpStatus(const ISoapConnector& Connector) {
  const auto* http = AsHttp(Connector);
  return http ? http->LastStatus() : 0;
}

void RaiseHttpStatus(ISoapConnector& Connector) {
  auto* http = AsHttp(Connector);
  THttpExchange exchange;
  if (http && http->LastExchange(exchange) && exchange.Status != 0) {
    http->RaiseStatus();
  }
}

void EndMessageAsync(ISoapConnector& Connector, http::THttpEngine& Engine, int Loop,
                     std::function<void(std::exception_ptr)> Done) {
  if (auto* http = AsHttp(Connector)) {
    http->EndMessageAsync(Engine, Loop, std::move(Done));
    return;
  }
  std::exception_ptr error;
  try {
    Connector.EndMessage();
  } catch (...) {
    error = std::current_exception();
  }
  Done(error);
}

bool LastHttpWireText(const ISoapConnector& Connector, std::string& Text, bool IndentBodies) {
  const auto* http = AsHttp(Connector);
  return http && http->WireText(Text, IndentBodies);
}

bool LastHttpExchange(const ISoapConnector& Connector, THttpExchange& Exchange) {
  const auto* http = AsHttp(Connector);
  return http && http->LastExchange(Exchange);
}

std::shared_ptr<ISoapConnector> CreateHttpConnector() {
  return std::make_shared<THttpConnector>();
}

} // namespace narvo
