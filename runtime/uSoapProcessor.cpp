/*
 * Drives one SOAP call at a time over a connector. BeginMethod claims the processor for the
 * calling thread and opens the envelope, the optional header and the method wrapper on the
 * serializer; input parameters each write one element through that same serializer. EndMethod or
 * EndMethodAsync then closes the envelope, sends it and loads the answer into a reader. A fault
 * becomes an ESoapCallException once the reader is handed to the error info; any other answer goes
 * to the single reused output parameter, whose name or result lookups point it at one element of
 * the response. Caller_ and State_ are shared by every entry point: the methods that check the
 * caller refuse other threads while a call is held, and every failure path returns the processor
 * to idle. The file also reads and writes proxy settings under the current user's registry hive.
 */
#include "runtime/uSoapProcessor.h"

#include "platform/Registry.h"
#include "platform/Strings.h"
#include "runtime/SoapElementIO.h"
#include "runtime/SoapHeadersIO.h"
#include "toolkit/HttpConnector.h"
#include "toolkit/HttpEngine.h"
#include "toolkit/HttpTransport.h"
#include "toolkit/TypeMappers.h"

#include <openssl/crypto.h>

#include <chrono>
#include <exception>

namespace narvo {

namespace {

// True only for document-style calls marked Bare, the one case where Wrapped is false. In that
// case no method element wraps the parameters, and outputs are read straight from the body.
bool IsBare(const TSoapCallOptions& o) {
  return !o.Wrapped();
}

// Shared by CheckCaller and BeginMethod for when another thread holds Caller_.
constexpr const char* kInUse = "The call processor is in use by another call";

// The text of a response element, or empty text when there is none.
std::string ElementText(const std::shared_ptr<IXMLDOMElement>& e) {
  return e ? e->textUtf8() : std::string();
}

// Gives the numbers compared with the connector's SoapVersion property and the reader's
// SoapVersion; every version other than Soap12 counts as 11.
int32_t VersionNumber(TSoapVersion version) {
  return version == TSoapVersion::Soap12 ? 12 : 11;
}

// Overwrites a secret before its memory goes back to the heap.
void Wipe(std::string& secret) {
  if (!secret.empty()) {
    // OPENSSL_cleanse overwrites the bytes in a way the compiler cannot drop as a dead store;
    // clear afterwards only sets the length to zero.
    OPENSSL_cleanse(secret.data(), secret.size());
  }
  secret.clear();
}

} // namespace

// ---- call options ----

bool TSoapCallOptions::Wrapped() const {
  // RPC style is always wrapped, whatever Bare says. Document style is wrapped unless Bare is set,
  // so Document with Bare true gives false.
  return Style != TSoapStyle::Document || !Bare;
}

// ---- parameters ----

ISoapSerializer& TSoapParameter::GetSerializer() const {
  // Parameters own no serializer; every write goes into the processor's, so writes only make sense
  // between BeginMethod and EndMethod.
  return Processor->Serializer();
}

// Records how many exceptions are in flight on entry, and refuses any thread other than the call's
// owner before anything is written.
TSoapInputParameter::TWriteScope::TWriteScope(TSoapInputParameter& param)
    : Param(param), Exceptions(std::uncaught_exceptions()) {
  Param.Processor->CheckCaller();
}

TSoapInputParameter::TWriteScope::~TWriteScope() {
  // Only an exception thrown by the write itself raises the count. The half-written request cannot
  // be completed, so the call ends and FinishRequest then refuses to send it. A scope destroyed
  // while an older exception unwinds leaves the call alone.
  if (std::uncaught_exceptions() > Exceptions) {
    Param.Processor->EndCall();
  }
}

void TSoapInputParameter::SetAsString(const std::string& value) {
  const TWriteScope scope(*this);
  WriteText(Utf8ToUtf16(value));
}

// Opens the parameter's element and returns the serializer; the caller writes the content and must
// close the element with endElement.
ISoapSerializer& TSoapInputParameter::StartElement() {
  ISoapSerializer& s = GetSerializer();
  const TSoapCallOptions& o = Processor->CallOptions();
  // A bare input is a global element of the schema, so always in its namespace.
  const bool qualified = o.QualifiedParameters || IsBare(o);
  // Converted into buffers held by the processor, which startElement then reads as views.
  Utf8ToUtf16(Name, Processor->InputName16_);
  if (qualified) {
    Utf8ToUtf16(o.Namespace, Processor->Namespace16_);
  }
  s.startElement(Processor->InputName16_,
                 qualified ? Processor->Namespace16_ : std::u16string_view(), u"", u"");
  return s;
}

void TSoapInputParameter::SetAsWideString(const std::u16string& value) {
  const TWriteScope scope(*this);
  WriteText(value);
}

void TSoapInputParameter::WriteText(std::u16string_view value) {
  ISoapSerializer& s = StartElement();
  s.writeString(value);
  s.endElement();
}

void TSoapInputParameter::SetAsXML(const std::u16string& value) {
  const TWriteScope scope(*this);
  ISoapSerializer& s = StartElement();
  // The value goes out as markup, not escaped as text the way WriteText writes it.
  s.writeXML(value);
  s.endElement();
}

void TSoapInputParameter::SetAsElement(const TSoapElement& value) {
  const TWriteScope scope(*this);
  ISoapSerializer& s = StartElement();
  // The element tree's type information is written only for encoded use.
  soapelement::WriteContent(s, value, Processor->CallOptions().Use == TSoapUse::Encoded);
  s.endElement();
}

void TSoapInputParameter::SetAsArray(const std::vector<TSoapElement>& items,
                                     const std::string& itemXsdType) {
  const TWriteScope scope(*this);
  // Literal use writes the array as sibling elements that all carry the parameter's name, with no
  // wrapper; an empty list writes nothing at all.
  if (Processor->CallOptions().Use == TSoapUse::Literal) {
    for (const TSoapElement& item : items) {
      ISoapSerializer& s = StartElement();
      soapelement::WriteContent(s, item, false);
      s.endElement();
    }
    return;
  }
  // A plain XSD name gets the xsd prefix. A name with a colon or a brace is kept as given, so
  // "string" becomes "xsd:string" while "tns:Item" stays as it is.
  const std::string itemType =
      itemXsdType.empty() || itemXsdType.find_first_of(":{") != std::string::npos
          ? itemXsdType
          : "xsd:" + itemXsdType;
  ISoapSerializer& s = StartElement();
  unsigned bound = 0;
  // The flags in bound go on to each item's WriteContent; kBoundSoapEnc is added once the SOAP-ENC
  // attribute below sits on this element.
  std::u16string arrayType =
      soapelement::TypeValue(s, itemType.empty() ? "xsd:anyType" : itemType, bound);
  // The item count goes in brackets after the type: three items of "xsd:int" give "xsd:int[3]".
  arrayType += u"[" + Utf8ToUtf16(std::to_string(items.size())) + u"]";
  s.SoapAttribute(u"arrayType", xsdns::kSoapEnc, arrayType, u"SOAP-ENC");
  bound |= soapelement::kBoundSoapEnc;
  s.SoapAttribute(u"type", xsdns::kXSI, u"SOAP-ENC:Array", u"xsi");
  for (const TSoapElement& item : items) {
    s.startElement(u"item", u"", u"", u"");
    // Items are named "item" in no namespace. An item without its own XsiType gets the array's
    // item type; one with its own gets empty text, so its own type is used.
    soapelement::WriteContent(s, item, true, bound, item.XsiType.empty() ? itemType : "", 1);
    s.endElement();
  }
  s.endElement();
}

void TSoapOutputParameter::SetName(const std::string& name) {
  const soapelement::TOutputName n = soapelement::SplitOutputName(name);
  // Bare calls, and names that ask for no namespace, are matched against the children of the body
  // or response element, taking the first match. Every other name goes through the reader's
  // RPCParameter lookup.
  if (IsBare(Processor->CallOptions()) || (n.Namespace && n.Namespace->empty())) {
    // Looked up here: a bare response's outputs are the body's children, and "no namespace" is
    // a condition the reader's lookup cannot express.
    const auto parent =
        IsBare(Processor->CallOptions()) ? Response->BodyElement() : Response->ResponseElement();
    // Cleared first, so a miss leaves no element from an earlier name, and CheckParameter then
    // throws with the requested name.
    Element.reset();
    if (parent) {
      auto found = soapelement::ChildrenNamed(*parent, n);
      if (!found.empty()) {
        Element = std::move(found.front());
      }
    }
  } else {
    Element = Response->RPCParameter(Utf8ToUtf16(n.Local),
                                     n.Namespace ? Utf8ToUtf16(*n.Namespace) : std::u16string());
  }
  CheckParameter(name);
  Name = name;
}

void TSoapOutputParameter::SetAsResult() {
  // For a bare call the response element itself is the result; otherwise it is the reader's
  // RPCResult. Name becomes that element's node name, so later error messages report it.
  Element = IsBare(Processor->CallOptions()) ? Response->ResponseElement() : Response->RPCResult();
  CheckParameter("Result");
  Name = Utf16ToUtf8(Element->nodeName());
}

// Each accessor checks Element again, since a failed SetName leaves it empty.
TSoapElement TSoapOutputParameter::AsElement() const {
  CheckParameter(Name);
  return soapelement::Tree(*Element);
}

TSoapElementView TSoapOutputParameter::AsView() const {
  CheckParameter(Name);
  return soapelement::ViewOf(*Element);
}

void TSoapOutputParameter::CheckParameter(const std::string& name) const {
  if (!Element) {
    throw Exception(FormatMessage("Output Parameter \"%s\" not found", name));
  }
}

std::u16string TSoapOutputParameter::AsWideString() const {
  CheckParameter(Name);
  return Element->text();
}

std::string TSoapOutputParameter::AsString() const {
  // The same as narrowing AsWideString, without widening the text first.
  CheckParameter(Name);
  return Element->textUtf8();
}

Variant TSoapOutputParameter::AsVariant() const {
  CheckParameter(Name);
  return Variant::Dispatch(Element);
}

// ---- faults ----

std::string TSoapErrorInfo::GetFaultCode() const {
  // Each fault accessor gives empty text both when there is no response and when the response
  // lacks that part.
  return Response ? ElementText(Response->faultcode()) : std::string();
}
std::string TSoapErrorInfo::GetFaultString() const {
  return Response ? ElementText(Response->faultstring()) : std::string();
}
std::string TSoapErrorInfo::GetFaultDetail() const {
  return Response ? ElementText(Response->detail()) : std::string();
}
std::string TSoapErrorInfo::GetFaultDetailXml() const {
  // Gives the detail's content as markup, whereas GetFaultDetail gives only its text.
  const auto detail = Response ? Response->detail() : nullptr;
  return detail ? soapelement::ContentXml(*detail) : std::string();
}
std::vector<std::string> TSoapErrorInfo::GetFaultSubcodes() const {
  std::vector<std::string> out;
  if (Response) {
    for (const auto& value : Response->faultsubcodes()) {
      out.push_back(ElementText(value));
    }
  }
  return out;
}
std::vector<TSoapElement> TSoapErrorInfo::GetFaultDetailElements() const {
  const auto detail = Response ? Response->detail() : nullptr;
  // Returns only the detail's child elements, not the detail element itself.
  return detail ? soapelement::Tree(*detail).Children : std::vector<TSoapElement>();
}
std::string TSoapErrorInfo::GetFaultNode() const {
  return Response ? ElementText(Response->faultnode()) : std::string();
}
std::string TSoapErrorInfo::GetFaultRole() const {
  return Response ? ElementText(Response->faultrole()) : std::string();
}

namespace {

bool IsBlank(std::string_view text) {
  // Empty text and text made only of spaces, tabs and line breaks both count as blank.
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// What a caller is told about a fault. Peers do send faults without a fault string (node-soap
// among them); an empty message would leave a user with nothing at all to go on.
std::string FaultMessage(const TSoapErrorInfo& info, long httpStatus, std::string_view response) {
  // The message uses the first usable source. A fault string is used as it is. Without one, the
  // code is used with an excerpt of the detail if there is one. Without a code, a generic line
  // gets the HTTP status and an excerpt of the raw response, and falls back to the detail only
  // when that excerpt is empty.
  const std::string faultString = info.GetFaultString();
  const std::string faultCode = info.GetFaultCode();
  const std::string faultDetail = info.GetFaultDetail();
  if (!IsBlank(faultString)) {
    return faultString;
  }
  if (!IsBlank(faultCode)) {
    std::string text = "SOAP fault " + http::BodyExcerpt(faultCode) + " (no fault string)";
    if (!IsBlank(faultDetail)) {
      text += "; detail: " + http::BodyExcerpt(faultDetail);
    }
    return text;
  }
  std::string text = "SOAP fault without fault code or fault string";
  // Status 0 means no status is known, which is what the one-argument constructor passes.
  if (httpStatus != 0) {
    text += " (HTTP " + std::to_string(httpStatus) + ")";
  }
  const std::string start = http::BodyExcerpt(response);
  if (!start.empty()) {
    text += ": " + start;
  } else if (!IsBlank(faultDetail)) {
    text += "; detail: " + http::BodyExcerpt(faultDetail);
  }
  return text;
}

// The detail's elements for the exception. A detail nested deeper than a tree may be stays
// readable as text and XML; the fault must reach the caller as the fault, not as a depth error.
std::vector<TSoapElement> DetailElementsOrNone(const TSoapErrorInfo& errorInfo) {
  try {
    return errorInfo.GetFaultDetailElements();
  } catch (const EOleException&) {
    return {};
  }
}

} // namespace

ESoapCallException::ESoapCallException(const TSoapErrorInfo& errorInfo)
    : ESoapCallException(errorInfo, 0, {}) {}

// Every fault part is read into its own field when the exception is built, so the exception keeps
// them after the error info's response is replaced.
ESoapCallException::ESoapCallException(const TSoapErrorInfo& errorInfo, long httpStatus,
                                       std::string_view response)
    : Exception(FaultMessage(errorInfo, httpStatus, response)), FaultCode(errorInfo.GetFaultCode()),
      FaultDetail(errorInfo.GetFaultDetail()), FaultDetailXml(errorInfo.GetFaultDetailXml()),
      FaultSubcodes(errorInfo.GetFaultSubcodes()),
      FaultDetailElements(DetailElementsOrNone(errorInfo)), FaultNode(errorInfo.GetFaultNode()),
      FaultRole(errorInfo.GetFaultRole()) {}

// ---- the processor ----

TSoapCallProcessor::TSoapCallProcessor(const std::string& endPointURL)
    : TSoapCallProcessor(endPointURL, CreateHttpConnector()) {
  // Marks a processor built over its own HTTP connector, the only kind NewSibling can copy.
  OwnConnector_ = true;
}

TSoapCallProcessor::TSoapCallProcessor(const std::string& endPointURL,
                                       std::shared_ptr<ISoapConnector> Connector)
    : Connector_(std::move(Connector)), Serializer_(CreateSoapSerializer()) {
  // Checked before SetEndPointURL, which uses the connector.
  if (!Connector_) {
    throw EOleException("The call processor needs a connector", hresult::E_INVALIDARG,
                        "TSoapCallProcessor");
  }
  SetEndPointURL(endPointURL);
  State_ = scsIdle;
}

TSoapCallProcessor::~TSoapCallProcessor() {
  // SetConnected can throw, for instance from CheckCaller when another thread holds the call.
  try {
    SetConnected(false);
  } catch (...) {
    // A destructor cannot report; the connection goes with the connector anyway.
  }
  Wipe(Password_);
  Connector_.reset();
  Serializer_.reset();
  OutputParam_.reset();
  InputParam_.reset();
  ErrorInfo_.reset();
  TypeMapperFactory_.reset();
}

void TSoapCallProcessor::CheckCaller() const {
  const std::thread::id caller = Caller_.load();
  // A default id means no call holds the processor, so any thread passes; the owning thread passes
  // as well.
  if (caller != std::thread::id() && caller != std::this_thread::get_id()) {
    throw Exception(kInUse);
  }
}

void TSoapCallProcessor::EndCall() noexcept {
  // noexcept, so it can run inside catch blocks and callbacks. It leaves Connected_ as it is.
  State_ = scsIdle;
  WrapperOpen_ = false;
  Caller_.store(std::thread::id());
}

void TSoapCallProcessor::SetEndPointURL(const std::string& url) {
  CheckCaller();
  // Disconnects so that the next BeginMethod connects again, to the new URL.
  SetConnected(false);
  Connector_->SetProperty("EndPointURL", Variant(Utf8ToUtf16(url)));
}

std::string TSoapCallProcessor::GetEndPointURL() const {
  return Connector_->GetProperty("EndPointURL").ToString();
}

void TSoapCallProcessor::SetConnectorProperty(const std::string& name, const Variant& value) {
  CheckCaller();
  // Text values are passed on as OLE strings; all other values go as given.
  const Variant v = value.VarType() == varString ? Variant(value.ToOleStr()) : value;
  Connector_->SetProperty(name, v);
  const auto same = [&name](const auto& setting) { return SameText(setting.first, name); };
  // Settings stay unique by name, compared without case. A new value replaces the old one and
  // moves to the end, so NewSibling replays them in the order they were last set.
  std::erase_if(ConnectorSettings_, same);
  ConnectorSettings_.emplace_back(name, v);
  // Kept as the connector took it (a text "700" becomes 700), for the next connects.
  if (SameText(name, "Timeout")) {
    Timeout_ = Connector_->GetProperty("Timeout").ToInteger();
  } else if (SameText(name, "UseProxy")) {
    UseProxy_ = Connector_->GetProperty("UseProxy").ToBoolean();
  } else if (SameText(name, "SoapVersion")) {
    ConnectorSoapVersion_ = Connector_->GetProperty("SoapVersion").ToInteger();
  }
}

Variant TSoapCallProcessor::GetConnectorProperty(const std::string& name) const {
  return Connector_->GetProperty(name);
}

void TSoapCallProcessor::SetTimeout(int32_t milliseconds) {
  CheckCaller();
  Connector_->SetProperty("Timeout", Variant(milliseconds));
  Timeout_ = milliseconds;
}

void TSoapCallProcessor::SetConnected(bool value) {
  CheckCaller();
  // No-op when nothing changes, so repeated BeginMethod calls connect only once.
  if (value == Connected_) {
    return;
  }
  if (value) {
    Connector_->ConnectWSML();
    try {
      // The defaults only where the caller set nothing: a proxy connects inside every method,
      // so a default put here would undo the caller's setting on each call.
      Connector_->SetProperty("Timeout", Variant(Timeout_.value_or(DefaultCallTimeout)));
      Connector_->SetProperty("UseProxy", Variant(UseProxy_.value_or(true)));
    } catch (const EOleException&) {
      // A connector without these settings still works with its own.
    }
    State_ = scsIdle;
  } else {
    // Disconnecting also ends any call, leaving the state idle and releasing the caller.
    Connector_->Reset();
    EndCall();
  }
  Connected_ = value;
}

void TSoapCallProcessor::BeginMethod(const std::string& methodName, const std::string& soapAction) {
  BeginMethod(methodName, soapAction, TSoapCallOptions{});
}

void TSoapCallProcessor::BeginMethod(const std::string& methodName, const std::string& soapAction,
                                     const TSoapCallOptions& options) {
  std::thread::id idle;
  const std::thread::id self = std::this_thread::get_id();
  // Claims the processor atomically when it is idle. On failure, idle holds the current owner, so
  // that thread may begin again while any other gets kInUse.
  if (!Caller_.compare_exchange_strong(idle, self) && idle != self) {
    throw Exception(kInUse);
  }
  if (State_ == scsCallInProgress) {
    // Re-entered from inside EndMethod (a connector of the caller's that calls back): the
    // request on the wire must not be torn down under it.
    Abort();
  }
  // Whatever this thread left unfinished before sending is dropped: a caller's own exception
  // between BeginMethod and EndMethod never reaches the processor, and must not leave it stuck.
  // The serializer and the request stream start over below.
  State_ = scsIdle;
  WrapperOpen_ = false;
  try {
    SetConnected(true);
    // When SetHttpSoapAction does not take the action, it is set as the connector's SoapAction
    // property instead.
    if (!SetHttpSoapAction(*Connector_, soapAction)) {
      Connector_->SetProperty("SoapAction", Variant(Utf8ToUtf16(soapAction)));
    }
    Serializer_->reset();
    Connector_->BeginMessageWSML();
    const int32_t version = VersionNumber(options.Version);
    if (version != ConnectorSoapVersion_) {
      // Set only on a change, so that a connector of the caller's that knows no SOAP versions
      // still serves SOAP 1.1 calls.
      Connector_->SetProperty("SoapVersion", Variant(version));
      ConnectorSoapVersion_ = version;
    }
    // Init follows BeginMessageWSML, so the serializer writes into the stream of the message just
    // begun.
    Serializer_->Init(Variant::Unknown(Connector_->InputStream()));
    CallOptions_ = options;
    if (version != 11) {
      Serializer_->SetSoapVersion(version);
    }
    // Encoded use passes STANDARD as the encoding argument; literal use passes empty text.
    Serializer_->startEnvelope(u"", options.Use == TSoapUse::Encoded ? u"STANDARD" : u"", u"");
    // Cleared so that a call without addressing shows no message id from an earlier call.
    LastMessageId_.clear();
    // A header is written only when it would have content: request headers, credentials or
    // addressing.
    if (!RequestHeaders_.empty() || HasCredentials_ || Addressing_ != TWsaVersion::None) {
      WriteHeader(soapAction);
    }
    Serializer_->startBody(u"");
    // Tells FinishRequest whether a method element is left open to close.
    WrapperOpen_ = !IsBare(options);
    if (WrapperOpen_) {
      Utf8ToUtf16(methodName, MethodName16_);
      Utf8ToUtf16(options.Namespace, Namespace16_);
      Serializer_->startElement(MethodName16_, Namespace16_, u"", u"");
    }
  } catch (...) {
    // Any failure releases the processor with the state idle, so parameter writes and EndMethod
    // fail until the next BeginMethod.
    EndCall();
    throw;
  }
  // Reached only after the whole start of the envelope is written.
  State_ = scsPreparingInput;
}

void TSoapCallProcessor::WriteHeader(const std::string& soapAction) {
  ISoapSerializer& s = *Serializer_;
  const bool soap12 = CallOptions_.Version == TSoapVersion::Soap12;
  s.startHeader();
  if (Addressing_ != TWsaVersion::None) {
    // Declared once for the addressing headers, which all use it.
    s.SoapNamespace(u"wsa", Utf8ToUtf16(Addressing_ == TWsaVersion::W3C2005 ? WsaNamespace2005
                                                                            : WsaNamespace2004));
  }
  for (const TSoapHeader& header : RequestHeaders_) {
    soapheaders::WriteHeaderEntry(s, soap12, header);
  }
  if (HasCredentials_) {
    soapheaders::TTokenValues values;
    // A fresh 16-byte nonce and creation time per call. Expires is added only when
    // TimestampSeconds_ is positive; for example, 300 puts it five minutes after Created.
    values.Nonce = wssecurity::RandomBytes(16);
    const auto now = std::chrono::system_clock::now();
    values.Created = soapheaders::FormatUtc(now);
    if (TimestampSeconds_ > 0) {
      values.Expires = soapheaders::FormatUtc(now + std::chrono::seconds(TimestampSeconds_));
    }
    // The ids only have to be unique within the message; half the nonce makes them so per call.
    static constexpr char kHex[] = "0123456789abcdef";
    // Id is the first 8 nonce bytes in lowercase hex, 16 characters; bytes 0x0a and 0xff begin it
    // with "0aff".
    for (size_t i = 0; i < 8; ++i) {
      values.Id += kHex[values.Nonce[i] >> 4];
      values.Id += kHex[values.Nonce[i] & 0x0F];
    }
    soapheaders::WriteSecurity(s, soap12, User_, Password_, PasswordType_, values);
  }
  if (Addressing_ != TWsaVersion::None) {
    // A new id for every call, kept in LastMessageId_ so it can be read after the call.
    LastMessageId_ = wssecurity::NewMessageId();
    // The endpoint goes into the message itself, so never with credentials in its URL.
    soapheaders::WriteAddressing(s, soap12, Addressing_,
                                 CallOptions_.Action.empty() ? soapAction : CallOptions_.Action,
                                 http::ScrubCredentials(GetEndPointURL()), LastMessageId_);
  }
  s.endHeader();
}

TSoapInputParameter& TSoapCallProcessor::AddInputParam(const std::string& name) {
  CheckCaller();
  // One input parameter object serves every parameter. SetName renames it, so every reference
  // returned refers to the latest name.
  if (!InputParam_) {
    InputParam_ = std::make_unique<TSoapInputParameter>(*this);
  }
  InputParam_->SetName(name);
  return *InputParam_;
}

void TSoapCallProcessor::FinishRequest() {
  if (State_ != scsPreparingInput) {
    // Nothing to send: no BeginMethod, or the call already ended (a writer failed).
    throw Exception("No call has begun: BeginMethod starts one");
  }
  if (WrapperOpen_) {
    Serializer_->endElement();
  }
  Serializer_->endBody();
  Serializer_->endEnvelope();
  // Marked in progress before sending, so a BeginMethod re-entered during the send sees it.
  // Clearing LastResponse_ hides the earlier response's headers from then on.
  State_ = scsCallInProgress;
  LastResponse_.reset();
}

// Every path ends the call, whether it succeeds or fails. The response stays with the output
// parameter, and since the caller is released, any thread may read it afterwards.
void TSoapCallProcessor::EndMethod() {
  CheckCaller();
  try {
    FinishRequest();
    Connector_->EndMessage();
    ReadOutputParameters();
  } catch (...) {
    EndCall();
    throw;
  }
  EndCall();
}

// Done runs once, with a null pointer on success or with the error. The callback captures this, so
// the processor has to outlive the call until Done runs.
void TSoapCallProcessor::EndMethodAsync(std::function<void(std::exception_ptr)> Done,
                                        http::THttpEngine* Engine, int Loop) {
  CheckCaller();
  try {
    FinishRequest();
  } catch (...) {
    EndCall();
    throw;
  }
  // A null Engine means the shared engine.
  http::THttpEngine& engine = Engine ? *Engine : http::THttpEngine::Shared();
  try {
    narvo::EndMessageAsync(*Connector_, engine, Loop,
                           [this, Done = std::move(Done)](std::exception_ptr Error) {
                             // The call is this thread's now, for reading the answer.
                             Caller_.store(std::this_thread::get_id());
                             if (!Error) {
                               try {
                                 ReadOutputParameters();
                               } catch (...) {
                                 Error = std::current_exception();
                               }
                             }
                             // EndCall comes before Done, so Done may begin the next call on this
                             // processor.
                             EndCall();
                             Done(Error);
                           });
  } catch (...) {
    // Refused before anything was sent (the endpoint, the settings): the call is over, and the
    // processor free for the next one.
    EndCall();
    throw;
  }
}

std::future<void> TSoapCallProcessor::EndMethodAsync() {
  // The promise is shared so the callback keeps it alive; get on the future rethrows the call's
  // error.
  auto promise = std::make_shared<std::promise<void>>();
  std::future<void> result = promise->get_future();
  EndMethodAsync([promise](std::exception_ptr Error) {
    if (Error) {
      promise->set_exception(Error);
    } else {
      promise->set_value();
    }
  });
  return result;
}

std::unique_ptr<TSoapCallProcessor> TSoapCallProcessor::NewSibling() const {
  if (!OwnConnector_) {
    throw EOleException("Only a processor over the HTTP connector can make another like it",
                        hresult::E_NOTIMPL, "TSoapCallProcessor");
  }
  // The copy gets the endpoint, the replayed connector settings, the cached values, the headers,
  // the credentials, the timestamp and the addressing, but no call state and no response.
  auto sibling = std::make_unique<TSoapCallProcessor>(GetEndPointURL());
  for (const auto& [name, value] : ConnectorSettings_) {
    sibling->SetConnectorProperty(name, value);
  }
  // Copied after the replay, so a timeout given through SetTimeout, which ConnectorSettings_ does
  // not record, reaches the sibling's connector when it connects.
  sibling->Timeout_ = Timeout_;
  sibling->UseProxy_ = UseProxy_;
  sibling->RequestHeaders_ = RequestHeaders_;
  if (HasCredentials_) {
    sibling->SetCredentials(User_, Password_, PasswordType_);
  }
  sibling->TimestampSeconds_ = TimestampSeconds_;
  sibling->Addressing_ = Addressing_;
  return sibling;
}

void TSoapCallProcessor::ReadOutputParameters() {
  auto reader = CreateSoapReader();
  // On a failed load the exception is thrown before LastResponse_ changes, so the earlier response
  // stays readable.
  if (!reader->Load(Variant::Unknown(Connector_->OutputStream()), u"")) {
    // An answer that is not a SOAP message is a failed call, not a result: report it as the
    // transport's failures are, and keep the previous response readable. Its start usually
    // tells what answered instead (a framework's warning, a login page).
    const std::string start = http::BodyExcerpt(Connector_->OutputStream()->Data);
    throw EOleException("SoapReader: " + reader->LoadError() +
                            (start.empty() ? "" : "; the response begins: " + start),
                        static_cast<int32_t>(0x800A151Bu), "SoapReader");
  }
  // Set before the fault check, so the headers of a fault response can be read too.
  LastResponse_ = reader;
  // A fault is reported in whichever SOAP version it came: a service that cannot read the
  // request's version answers with a VersionMismatch fault in its own.
  if (reader->Fault()) {
    // SetErrorInfo always throws, so the checks below run only for answers that are not faults.
    SetErrorInfo(reader);
  }
  // The connector hands over any envelope under an error status, since faults come that way;
  // one without a fault is the HTTP error it came as. SOAP 1.1 services answer 500 with a body
  // that is no fault at times, and callers have always read that as the answer.
  const long status = LastHttpStatus(*Connector_);
  // A 404 carrying an envelope without a fault raises the HTTP error; 200, 500 and an unknown
  // status of 0 pass on.
  if (status != 0 && status != 200 && status != 500) {
    RaiseHttpStatus(*Connector_);
  }
  const int32_t version = VersionNumber(CallOptions_.Version);
  // The version is compared only for answers that are not faults, and before any output is
  // exposed.
  if (reader->SoapVersion() != version) {
    const auto name = [](int32_t v) { return v == 12 ? std::string("1.2") : std::string("1.1"); };
    throw EOleException("SoapReader: the response is a SOAP " + name(reader->SoapVersion()) +
                            " envelope, not a SOAP " + name(version) +
                            " envelope as the request was",
                        static_cast<int32_t>(0x800A151Bu), "SoapReader");
  }
  SetOutputParameters(reader);
}

void TSoapCallProcessor::SetOutputParameters(const std::shared_ptr<ISoapReader>& reader) {
  if (!OutputParam_) {
    OutputParam_ = std::make_unique<TSoapOutputParameter>(*this);
  }
  // Hands the reader to the output parameter and drops the error info's reader, so the fault
  // accessors go empty. SetErrorInfo does the reverse, so only one of the two holds a response at
  // a time.
  OutputParam_->Response = reader;
  if (ErrorInfo_) {
    ErrorInfo_->Response.reset();
  }
}

void TSoapCallProcessor::SetErrorInfo(const std::shared_ptr<ISoapReader>& reader) {
  GetErrorInfo().Response = reader;
  if (OutputParam_) {
    OutputParam_->Response.reset();
  }
  THttpExchange exchange;
  // The status is 0 when the connector reports no exchange.
  const long status = LastHttpExchange(*Connector_, exchange) ? exchange.Status : 0;
  throw ESoapCallException(*ErrorInfo_, status, Connector_->OutputStream()->Data);
}

void TSoapCallProcessor::CheckOutputParam() {
  // Thrown when no response has arrived yet or the last answer was a fault.
  if (!OutputParam_ || !OutputParam_->Response) {
    throw Exception("Output parameter not found");
  }
}

TSoapOutputParameter& TSoapCallProcessor::GetResult() {
  CheckCaller();
  CheckOutputParam();
  // Points the shared output parameter at the result; a reference from an earlier GetOutputParam
  // now refers to the result as well.
  OutputParam_->SetAsResult();
  return *OutputParam_;
}

TSoapOutputParameter& TSoapCallProcessor::GetOutputParam(const std::string& name) {
  CheckCaller();
  CheckOutputParam();
  OutputParam_->SetName(name);
  return *OutputParam_;
}

std::vector<TSoapElement> TSoapCallProcessor::GetOutputElements(const std::string& name) {
  CheckCaller();
  CheckOutputParam();
  const auto& response = OutputParam_->Response;
  // Unlike GetOutputParam, this returns every match as a tree, such as the repeated elements of a
  // literal array.
  const auto parent = IsBare(CallOptions_) ? response->BodyElement() : response->ResponseElement();
  return parent ? soapelement::TreesNamed(*parent, soapelement::SplitOutputName(name))
                : std::vector<TSoapElement>();
}

TSoapElement TSoapCallProcessor::GetResponseElement() {
  CheckCaller();
  CheckOutputParam();
  // A response without a response element throws, just as a missing parameter does.
  const auto e = OutputParam_->Response->ResponseElement();
  if (!e) {
    throw Exception("Output parameter not found");
  }
  return soapelement::Tree(*e);
}

TSoapErrorInfo& TSoapCallProcessor::GetErrorInfo() {
  if (!ErrorInfo_) {
    ErrorInfo_ = std::make_unique<TSoapErrorInfo>();
  }
  return *ErrorInfo_;
}

std::vector<TSoapHeader>& TSoapCallProcessor::RequestHeaders() {
  // The returned reference stays editable, and the next BeginMethod writes whatever it holds then.
  CheckCaller();
  return RequestHeaders_;
}

void TSoapCallProcessor::SetCredentials(const std::string& user, const std::string& password,
                                        TPasswordType type) {
  CheckCaller();
  User_ = user;
  // The old password is overwritten before the new one is assigned.
  Wipe(Password_);
  Password_ = password;
  PasswordType_ = type;
  HasCredentials_ = true;
}

void TSoapCallProcessor::ClearCredentials() {
  CheckCaller();
  User_.clear();
  Wipe(Password_);
  HasCredentials_ = false;
}

void TSoapCallProcessor::SetSecurityTimestamp(int32_t seconds) {
  CheckCaller();
  // Zero or a negative value gives 0, which means no Expires element.
  TimestampSeconds_ = seconds > 0 ? seconds : 0;
}

void TSoapCallProcessor::SetAddressing(TWsaVersion version) {
  CheckCaller();
  Addressing_ = version;
}

std::vector<TSoapElement> TSoapCallProcessor::GetResponseHeaders() {
  CheckCaller();
  // LastResponse_ is also set for fault responses, and cleared when a request is sent.
  const auto header = LastResponse_ ? LastResponse_->Header() : nullptr;
  return header ? soapelement::Tree(*header).Children : std::vector<TSoapElement>();
}

std::optional<TSoapElement> TSoapCallProcessor::GetResponseHeader(const std::string& name) {
  CheckCaller();
  const auto header = LastResponse_ ? LastResponse_->Header() : nullptr;
  if (header) {
    const auto found = soapelement::ChildrenNamed(*header, soapelement::SplitOutputName(name));
    if (!found.empty()) {
      return soapelement::Tree(*found.front());
    }
  }
  return std::nullopt;
}

std::string TSoapCallProcessor::GetRelatesTo() {
  // The 2005 namespace is tried first; empty text comes back when neither is present.
  for (const char* ns : {WsaNamespace2005, WsaNamespace2004}) {
    if (auto e = GetResponseHeader("{" + std::string(ns) + "}RelatesTo")) {
      return e->Text;
    }
  }
  return {};
}

void TSoapCallProcessor::InitTypeMapper() {
  // The factory is made on the first mapper request and kept for later ones.
  if (!TypeMapperFactory_) {
    TypeMapperFactory_ = CreateSoapTypeMapperFactory();
  }
}

std::shared_ptr<ISoapTypeMapper>
TSoapCallProcessor::GetTypeMapper(int32_t xsdType, const std::shared_ptr<IXMLDOMNode>& schemaNode) {
  InitTypeMapper();
  return TypeMapperFactory_->getMapper(xsdType, schemaNode);
}

// ---- proxy settings ----

namespace {
constexpr const char* kInternetSettingsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
} // namespace

bool IsProxyServerEnabled(std::string& proxyServer, int32_t& proxyPort) {
  TRegistry reg(THive::CurrentUser);
  if (!reg.OpenKeyReadOnly(kInternetSettingsKey)) {
    return false;
  }
  const bool enabled = reg.ValueExists("ProxyEnable") && reg.ReadInteger("ProxyEnable") != 0;
  if (enabled) {
    // The port is reset only when the proxy is enabled; otherwise the caller's value stays unless
    // a port is read below.
    proxyPort = 0;
  }
  proxyServer.clear();
  if (reg.ValueExists("ProxyServer")) {
    const std::string s = reg.ReadString("ProxyServer");
    const auto slashes = s.find("//");
    proxyServer = slashes == std::string::npos ? s : s.substr(slashes + 2);
    const auto colon = proxyServer.find(':');
    if (colon != std::string::npos) {
      const auto port = TextToInt64(proxyServer.substr(colon + 1));
      // Text that cannot be read as a number, or that lies outside the int32 range, gives 0.
      proxyPort =
          port && *port >= INT32_MIN && *port <= INT32_MAX ? static_cast<int32_t>(*port) : 0;
      if (proxyPort != 0) {
        proxyServer.erase(colon);
      }
    }
  }
  return enabled;
}

void SetProxyServerSettings(bool enabled, const std::string& proxyServer, int32_t proxyPort) {
  // The range is checked before the registry is touched.
  if (proxyPort < 0 || proxyPort > 65535) {
    throw EConvertError("'" + std::to_string(proxyPort) + "' is not a valid proxy port");
  }
  TRegistry reg(THive::CurrentUser);
  if (!reg.OpenKey(kInternetSettingsKey, true)) {
    throw ERegistryException("Failed to open the Internet settings of the registry store");
  }
  reg.WriteInteger("ProxyEnable", enabled ? 1 : 0);
  // An empty server deletes the value. Port 0 writes the server alone; "proxy" with 8080 writes
  // "proxy:8080".
  if (proxyServer.empty()) {
    reg.DeleteValue("ProxyServer");
  } else {
    reg.WriteString("ProxyServer",
                    proxyPort == 0 ? proxyServer : proxyServer + ":" + std::to_string(proxyPort));
  }
}

} // namespace narvo
