// The call runtime: a call processor that performs SOAP remote procedure calls over HTTP, one at
// a time, against one endpoint, with its input writer, output reader and fault accessor.
//
//   narvo::TSoapCallProcessor proc("http://127.0.0.1:8080/calc");
//   proc.BeginMethod("Add", "urn:calc#Add");
//   proc.AddInputParam("a").SetAsString("1");
//   proc.AddInputParam("b").SetAsString("2");
//   proc.EndMethod();                                // sends and receives; a fault raises
//   std::string sum = proc.GetResult().AsString();   // ESoapCallException
//
// The request is written straight into the connector's stream while it is built, so inputs
// appear in the order they are added. What AddInputParam, GetResult, GetOutputParam and
// GetErrorInfo return belongs to the processor and stays valid as long as it lives.
#pragma once

#include "platform/Export.h"

#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/NumberFormat.h"
#include "platform/Variant.h"
#include "runtime/SoapDataTypes.h"
#include "runtime/SoapElement.h"
#include "runtime/SoapHeaders.h"
#include "toolkit/Toolkit.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

NARVO_PUBLIC_BEGIN
namespace narvo::http {
class THttpEngine;
}
namespace narvo {

enum TSoapCallState : uint8_t {
  scsIdle = 0,
  scsPreparingInput = 1,
  scsCallInProgress = 2,
  scsReadingOutput = 3,
};

// The namespace of every method element of a call begun without options.
inline constexpr const char* MethodNamespace = "http://tempuri.org/message/";

enum class TSoapStyle : uint8_t { Rpc, Document };
// SOAP 1.1 (text/xml and a SOAPAction header) or SOAP 1.2 (the 1.2 envelope, and the action in
// the Content-Type application/soap+xml).
enum class TSoapVersion : uint8_t { Soap11, Soap12 };
enum class TSoapUse : uint8_t { Encoded, Literal };

// How one call's request is shaped, as a WSDL binding describes it. The defaults give the
// processor's own rpc/encoded requests, byte for byte.
//   rpc:              <m:method xmlns:m="Namespace"><part>..</part></m:method>
//   document wrapped: <m:method xmlns:m="Namespace"><m:part>..</m:part></m:method> (qualified)
//   document bare:    <m:part xmlns:m="Namespace">..</m:part>, one body child per input
struct TSoapCallOptions {
  // rpc: the method element's namespace (soap:body namespace); document: the namespace of the
  // body's element(s).
  std::string Namespace = MethodNamespace;
  TSoapStyle Style = TSoapStyle::Rpc;
  // Literal: no encodingStyle and no xsi:type anywhere in the request.
  TSoapUse Use = TSoapUse::Encoded;
  // Parameter elements in Namespace (elementFormDefault="qualified"); rpc parts stay
  // unqualified unless this is set.
  bool QualifiedParameters = false;
  // Document style only: no wrapper; each input is a body child named by its element, always
  // in Namespace, and the result is the body's first child.
  bool Bare = false;
  TSoapVersion Version = TSoapVersion::Soap11;
  // The WS-Addressing Action, when the processor sends addressing headers; "" sends the
  // SOAPAction.
  std::string Action{};

  // Whether the inputs go inside a method or wrapper element: every shape but the bare one.
  bool Wrapped() const;
};

// Set on every connect unless the caller set a time-out of its own.
inline constexpr int32_t DefaultCallTimeout = 600000;

class TSoapCallProcessor;

class TSoapParameter {
public:
  explicit TSoapParameter(TSoapCallProcessor& processor) : Processor(&processor) {}
  virtual ~TSoapParameter() = default;
  TSoapParameter(const TSoapParameter&) = delete;
  TSoapParameter& operator=(const TSoapParameter&) = delete;

  virtual void SetName(const std::string& name) { Name = name; }
  ISoapSerializer& GetSerializer() const;
  // The toolkit's mapper for a kind. The last one obtained is kept: a run of values of one kind
  // asks the toolkit once, alternating kinds ask every time.
  std::shared_ptr<ISoapTypeMapper> GetTypeMapper(TSoapDataType dataType);

  TSoapCallProcessor* Processor; // not owned
  std::string Name;
  std::shared_ptr<ISoapTypeMapper> TypeMapper; // the last mapper obtained, or none
  TSoapDataType TypeMapperKind = xsdAnyType;   // the kind TypeMapper was obtained for
};

class TSoapInputParameter : public TSoapParameter {
public:
  using TSoapParameter::TSoapParameter;

  // Each writer writes one whole element named Name inside the open method element.
  void SetAsString(const std::string& value);        // UTF-8
  void SetAsWideString(const std::u16string& value); // markup escaped
  void SetAsXML(const std::u16string& value);        // written as it stands: must be XML content

  // Typed writers. Numbers are written the same under every locale: "." before the fraction,
  // no grouping. Floats carry up to 18 significant digits (0.1 gives 0.100000000000000006, 1e20
  // gives 1E20), currency up to 4 fraction digits (12.5 gives 12.5).
  void SetAsInteger(int32_t value);
  void SetAsInteger(int64_t value);
  void SetAsInteger(uint64_t value);
  // Every other integer type a caller writes (long long, short, unsigned, ...), so that no call
  // is ambiguous: written as its decimal value, whatever its range. Bool and characters are not
  // numbers here.
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
           !std::is_same_v<T, signed char> && !std::is_same_v<T, unsigned char> &&
           !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
           !std::is_same_v<T, char16_t> &&
           !std::is_same_v<T, char32_t>) void SetAsInteger(T value) {
    if constexpr (std::is_signed_v<T>) {
      SetAsInteger(static_cast<int64_t>(value));
    } else {
      SetAsInteger(static_cast<uint64_t>(value));
    }
  }
  void SetAsFloat(double value);
  void SetAsCurrency(Currency value);
  void SetAsBoolean(bool value); // "true" or "false"
  // "yyyy-mm-dd", "hh:nn:ss" and "yyyy-mm-ddThh:nn:ss", without a zone; fractions of a second
  // are dropped. SetAsDateTimeEx writes an empty element for a kind that is not a date-time one.
  void SetAsDate(TDateTime value);
  void SetAsTime(TDateTime value);
  void SetAsDateTime(TDateTime value);
  void SetAsDateTimeEx(TDateTime value, TSoapDataType dataType);
  // Text, float, decimal and integer kinds go through the writers above; every other kind
  // (anyType, Boolean, the date-time kinds, arrays, base64Binary, custom) is written by the
  // toolkit's type mapper for the kind. Raises the variant conversion errors.
  void SetAsVariantEx(const Variant& value, TSoapDataType dataType);
  // As SetAsVariantEx, with the kind SoapTypeFromVariant chooses.
  void SetAsVariant(const Variant& value);

  // An element named Name whose content is value's Text or Children (each child with its own
  // Name and Namespace, nested as deep as MaxSoapElementDepth), with value's xsi:nil and, with
  // encoded use only, its xsi:type. value's own Name and Namespace are not used.
  void SetAsElement(const TSoapElement& value);
  // Encoded use: a SOAP-encoded array (xsi:type="SOAP-ENC:Array",
  // SOAP-ENC:arrayType="xsd:int[3]") of <item> elements, each typed by its own XsiType or else
  // itemXsdType ("xsd:int", "int" meaning the same, or "{urn:x}Person"). Literal use: the
  // element Name once per item, nothing for no items. Items' names are not used.
  void SetAsArray(const std::vector<TSoapElement>& items, const std::string& itemXsdType);

private:
  // Starts the element Name, qualified as the call's options say.
  ISoapSerializer& StartElement();
  // The element Name holding the text, inside a writer's scope.
  void WriteText(std::u16string_view value);

  // Held by every writer: it refuses a thread other than the one whose call is under way, and a
  // writer that fails (bad text, a value out of range) ends the call it was writing for, so the
  // processor is idle again and the next BeginMethod starts a clean request.
  class TWriteScope {
  public:
    explicit TWriteScope(TSoapInputParameter& param);
    ~TWriteScope();
    TWriteScope(const TWriteScope&) = delete;
    TWriteScope& operator=(const TWriteScope&) = delete;

  private:
    TSoapInputParameter& Param;
    int Exceptions;
  };
};

class TSoapOutputParameter : public TSoapParameter {
public:
  using TSoapParameter::TSoapParameter;

  // Positions the reader on the output of that name, a local name in any namespace or
  // "{namespace}local" ("{}local" for no namespace); raises "Output Parameter "%s" not found".
  void SetName(const std::string& name) override;
  // Positions the reader on the return value (the bare result for a bare document call); Name
  // becomes the element's qualified name.
  void SetAsResult();
  void CheckParameter(const std::string& name) const;

  std::string AsString() const;
  std::u16string AsWideString() const;
  // The element itself (an IXMLDOMElement in a varDispatch variant), not its value.
  Variant AsVariant() const;

  // The element's text as a decimal integer; EConvertError when it is not one or does not fit.
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  // True exactly when the text is "true", in any letter case.
  bool AsBoolean() const;
  // Read by the toolkit's double and decimal mappers, then converted. AsCurrency reads decimal
  // text digit by digit, so every amount of the currency range comes back exact; digits past
  // the fourth fraction digit are rounded half to even (0.00005 gives 0, 0.00015 gives 0.0002),
  // an amount beyond the range raises EVariantOverflowError.
  double AsFloat();
  Currency AsCurrency();
  // Read by the toolkit's mapper for the kind (xsdDate, xsdTime or xsdTimeInstant).
  TDateTime AsDateTime(TSoapDataType dataType);
  // Without a kind, the text's own shape chooses one: a "T" makes it a date-time, "yyyy-mm-dd"
  // alone a date, anything else a time.
  TDateTime AsDateTime();
  // The toolkit's mapper's reading of the element.
  Variant InternalAsVariant(TSoapDataType dataType);
  // The element where the reader stands, as a tree.
  TSoapElement AsElement() const;
  // ... and as a view, valid until the processor's next call: read straight into values.
  TSoapElementView AsView() const;

  std::shared_ptr<ISoapReader> Response;   // the current response; set by the processor
  std::shared_ptr<IXMLDOMElement> Element; // where the reader stands
};

class TSoapErrorInfo {
public:
  // Empty text when there is no fault response or the fault lacks the element.
  std::string GetFaultCode() const;
  std::string GetFaultString() const;
  std::string GetFaultDetail() const;
  // The detail element's content as XML text, markup kept; each element in it declares the
  // prefixes it uses from outside itself.
  std::string GetFaultDetailXml() const;
  // SOAP 1.2: the Subcode values under the Code, outermost first (none for SOAP 1.1); Node, and
  // Role (SOAP 1.1: the faultactor).
  std::vector<std::string> GetFaultSubcodes() const;
  // The detail's (SOAP 1.2: Detail's) child elements as trees, for typed fault details.
  std::vector<TSoapElement> GetFaultDetailElements() const;
  std::string GetFaultNode() const;
  std::string GetFaultRole() const;

  std::shared_ptr<ISoapReader> Response; // the response that carried the last fault
};

// Raised by EndMethod for a response carrying a SOAP fault. The message is the fault string.
// A fault whose string is missing or blank is told by its code instead ("SOAP fault
// soap:Server (no fault string)", with the start of its detail when it has one), and one
// without a code either by the HTTP status and the start of the response ("SOAP fault without
// fault code or fault string (HTTP 500): <soap:Envelope ..."), so the message is never empty.
// The fields and the error info keep the fault's own texts, empty ones included.
class ESoapCallException : public Exception {
public:
  explicit ESoapCallException(const TSoapErrorInfo& errorInfo);
  // httpStatus 0 when unknown; response: the faulty response as it arrived, "" when unknown.
  ESoapCallException(const TSoapErrorInfo& errorInfo, long httpStatus, std::string_view response);
  std::string FaultCode;
  std::string FaultDetail;
  std::string FaultDetailXml; // as GetFaultDetailXml
  // A SOAP 1.2 fault's Code/Value is FaultCode, its first Reason/Text the message and its
  // Detail FaultDetail; these keep the rest.
  std::vector<std::string> FaultSubcodes; // as GetFaultSubcodes
  std::vector<TSoapElement>
      FaultDetailElements; // as GetFaultDetailElements; none when deeper than a tree may be
  std::string FaultNode, FaultRole;
};

class TSoapCallProcessor {
public:
  explicit TSoapCallProcessor(const std::string& endPointURL);
  // The same over another transport: the processor drives Connector exactly as it drives the
  // HTTP connector (EndPointURL, Timeout, UseProxy and SoapAction properties, the request in
  // InputStream, EndMessage to exchange, the answer in OutputStream, Reset to disconnect).
  // EOleException with E_INVALIDARG for a null connector.
  TSoapCallProcessor(const std::string& endPointURL, std::shared_ptr<ISoapConnector> Connector);
  virtual ~TSoapCallProcessor();
  TSoapCallProcessor(const TSoapCallProcessor&) = delete;
  TSoapCallProcessor& operator=(const TSoapCallProcessor&) = delete;

  // Starts a call. A call the same thread left unfinished (a writer or EndMethod failed, or an
  // exception left the caller's code between BeginMethod and EndMethod) is dropped: the new
  // call starts a clean request. While another thread's call is under way (from its
  // BeginMethod until its EndMethod returns or raises), this and every other operation of the
  // processor raise Exception("The call processor is in use by another call") at once and
  // leave that call alone: a processor serves one call at a time.
  void BeginMethod(const std::string& methodName, const std::string& soapAction);
  // A call shaped as options say; for a bare document call methodName names no element. The
  // options hold until the next BeginMethod, for the inputs and for reading the outputs.
  void BeginMethod(const std::string& methodName, const std::string& soapAction,
                   const TSoapCallOptions& options);
  const TSoapCallOptions& CallOptions() const { return CallOptions_; }
  TSoapInputParameter& AddInputParam(const std::string& name);
  // Sends the request and reads the answer; the processor is idle afterwards, whether the call
  // succeeded or raised. Without a call begun, raises "No call has begun" and sends nothing.
  void EndMethod();
  // EndMethod without waiting: the request goes out on Engine's loop (the shared engine when
  // Engine is null) and this returns at once. Done runs on that loop's thread when the answer
  // has been read, with nullptr, or with what EndMethod would have raised (ESoapCallException
  // for a fault). While Done runs the processor is its own: it may read the outputs and begin
  // the next call there. Until Done has been called the processor must not be used. A failure
  // before anything was sent (no call begun) raises here and Done is not called. A connector
  // other than the HTTP connector makes its exchange here, and Done runs before this returns.
  void EndMethodAsync(std::function<void(std::exception_ptr)> Done,
                      http::THttpEngine* Engine = nullptr, int Loop = 0);
  // The same with a future, on the shared engine: get() returns once the answer was read, or
  // raises what EndMethod would have; the outputs are read afterwards, on any thread.
  std::future<void> EndMethodAsync();
  // A new processor for the same endpoint with this one's settings (the connector properties
  // set through this processor, the time-out, request headers, credentials, timestamp and
  // addressing), for calls made beside this one's. Over the HTTP connector only; a processor on
  // a connector of the caller's raises EOleException with E_NOTIMPL.
  std::unique_ptr<TSoapCallProcessor> NewSibling() const;
  TSoapOutputParameter& GetResult();
  TSoapOutputParameter& GetOutputParam(const std::string& name);
  TSoapErrorInfo& GetErrorInfo();
  // Every output element of that name (as GetOutputParam takes it), in document order: literal
  // arrays repeat an element. Elements come as they stand; an href to a multi-reference value
  // is not followed (GetOutputParam follows it for the first one).
  std::vector<TSoapElement> GetOutputElements(const std::string& name);
  // The response's body child: the rpc response element, the document wrapper or the bare
  // result.
  TSoapElement GetResponseElement();

  void SetEndPointURL(const std::string& url);
  std::string GetEndPointURL() const;
  // A "Timeout" or "UseProxy" set here (or by SetTimeout) is the caller's: every later connect
  // applies it instead of the connect default (DefaultCallTimeout, "UseProxy" on), also after
  // SetEndPointURL or SetConnected(false).
  void SetConnectorProperty(const std::string& name, const Variant& value);
  Variant GetConnectorProperty(const std::string& name) const;
  void SetTimeout(int32_t milliseconds);
  void SetConnected(bool value);

  // SOAP headers. The entries here are written into every later call's Header, in this order,
  // before the security and addressing headers.
  std::vector<TSoapHeader>& RequestHeaders();
  // A WS-Security UsernameToken in every later call (mustUnderstand), until cleared.
  void SetCredentials(const std::string& user, const std::string& password,
                      TPasswordType type = TPasswordType::Digest);
  void ClearCredentials();
  // With credentials, a wsu:Timestamp whose Expires is Created plus seconds; 0 sends none.
  void SetSecurityTimestamp(int32_t seconds);
  // WS-Addressing headers in every later call: Action (the call's Action or SOAPAction), To
  // (the endpoint), a fresh MessageID and an anonymous ReplyTo.
  void SetAddressing(TWsaVersion version);
  TWsaVersion Addressing() const { return Addressing_; }
  // The last answer's header entries (a fault's too), in document order; none without a Header.
  std::vector<TSoapElement> GetResponseHeaders();
  // The first of them of that name ("local", "{namespace}local" or "{}local"), or nothing.
  std::optional<TSoapElement> GetResponseHeader(const std::string& name);
  // The last answer's wsa:RelatesTo (either addressing namespace), "" when it has none; and the
  // MessageID the last request was sent with, "" without addressing.
  std::string GetRelatesTo();
  const std::string& LastMessageId() const { return LastMessageId_; }

  void InitTypeMapper();
  std::shared_ptr<ISoapTypeMapper> GetTypeMapper(int32_t xsdType,
                                                 const std::shared_ptr<IXMLDOMNode>& schemaNode);

  TSoapCallState State() const { return State_; }
  bool Connected() const { return Connected_; }
  ISoapSerializer& Serializer() const { return *Serializer_; }
  ISoapConnector& Connector() const { return *Connector_; }

private:
  friend class TSoapInputParameter;

  // Raises "in use by another call" when a call of another thread is under way.
  void CheckCaller() const;
  // Back to idle, the call's thread released: the end of every call, finished or failed.
  void EndCall() noexcept;
  void ReadOutputParameters();
  // The request's envelope closed, the call in progress: what EndMethod does before sending.
  void FinishRequest();
  void SetOutputParameters(const std::shared_ptr<ISoapReader>& reader);
  [[noreturn]] void SetErrorInfo(const std::shared_ptr<ISoapReader>& reader);
  void CheckOutputParam();
  // The request's Header: the caller's entries, the security and the addressing headers.
  void WriteHeader(const std::string& soapAction);

  TSoapCallState State_ = scsIdle;
  std::shared_ptr<ISoapConnector> Connector_;
  std::shared_ptr<ISoapSerializer> Serializer_;
  std::shared_ptr<ISoapTypeMapperFactory> TypeMapperFactory_;
  bool Connected_ = false;
  std::unique_ptr<TSoapInputParameter> InputParam_;
  std::unique_ptr<TSoapOutputParameter> OutputParam_;
  std::unique_ptr<TSoapErrorInfo> ErrorInfo_;
  TSoapCallOptions CallOptions_;
  bool WrapperOpen_ = false; // the method or wrapper element is open in the request
  // The names and namespaces of the method and the inputs as the serializer takes them, their
  // storage kept from call to call.
  std::u16string MethodName16_, Namespace16_, InputName16_;
  // The thread whose call is under way; no thread when idle. Atomic, so that a second thread
  // is told at once instead of waiting or corrupting the call.
  std::atomic<std::thread::id> Caller_{};
  // What the caller set, applied on every connect in place of the defaults.
  std::optional<int32_t> Timeout_;
  std::optional<bool> UseProxy_;
  // What goes into every call's Header.
  std::vector<TSoapHeader> RequestHeaders_;
  std::string User_, Password_;
  TPasswordType PasswordType_ = TPasswordType::Digest;
  bool HasCredentials_ = false;
  int32_t TimestampSeconds_ = 0;
  TWsaVersion Addressing_ = TWsaVersion::None;
  int32_t ConnectorSoapVersion_ = 11; // the connector's SoapVersion as last set
  std::string LastMessageId_;
  // The last answer, a fault's included, for its headers.
  std::shared_ptr<ISoapReader> LastResponse_;
  // Connector properties the caller set, in order, for NewSibling.
  std::vector<std::pair<std::string, Variant>> ConnectorSettings_;
  // True for a processor over the HTTP connector it made itself.
  bool OwnConnector_ = false;
};

// Reads the user's Internet proxy settings from the registry store. Returns whether a proxy is
// enabled; fills server and port from "ProxyServer" ("http://host:8080" gives host and 8080).
bool IsProxyServerEnabled(std::string& proxyServer, int32_t& proxyPort);

// Writes the user's Internet proxy settings to the registry store, as IsProxyServerEnabled reads
// them: "ProxyEnable" as 1 or 0 and "ProxyServer" as "host:port" ("host" alone when the port is
// 0). An empty server removes "ProxyServer". Raises ERegistryException when the store cannot be
// written, and EConvertError for a port outside 0..65535.
void SetProxyServerSettings(bool enabled, const std::string& proxyServer, int32_t proxyPort);

} // namespace narvo
NARVO_PUBLIC_END

// The base of generated proxies; it needs the processor above.
#include "runtime/SoapObject.h"
