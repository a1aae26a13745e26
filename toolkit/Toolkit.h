// Our SOAP toolkit's interfaces: the messaging objects the call runtime drives (an HTTP
// connector, a serializer that streams the request, a reader per response, type mappers) and
// the DOM nodes the reader hands out. Strings cross these interfaces as 16-bit text, values as
// variants, as they would across a COM boundary; every failure raises EOleException.
#pragma once

#include "platform/Export.h"

#include "platform/Exception.h"
#include "platform/Variant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

NARVO_PUBLIC_BEGIN
namespace narvo {

// A growable byte stream: the connector's request body and its response body.
class TByteStream : public IInterface {
public:
  std::string Data;
  void Write(std::string_view bytes) { Data.append(bytes); }
  void Clear() { Data.clear(); }
};

// A node of a parsed response. nodeName is the qualified name as written (prefix included);
// text is all text inside the node and its descendants, without markup.
class IXMLDOMNode : public IInterface {
public:
  virtual std::u16string nodeName() const = 0;
  virtual std::u16string text() const = 0;
  // The same text as UTF-8, without a round trip through 16-bit text where the node has it.
  virtual std::string textUtf8() const;
  // The node serialised as XML (UTF-8), as it stands in the response.
  virtual std::string xml() const = 0;
};

class IXMLDOMElement : public IXMLDOMNode {
public:
  // The attribute's value, or nothing; the name is matched as written (prefix included).
  virtual bool getAttribute(std::u16string_view name, std::u16string& value) const = 0;
};

class IXMLDOMNodeList : public IInterface {
public:
  virtual int32_t length() const = 0;
  virtual std::shared_ptr<IXMLDOMNode> item(int32_t index) const = 0;
};

class ISoapConnector : public IInterface {
public:
  // Unknown names raise EOleException with DISP_E_UNKNOWNNAME.
  virtual Variant GetProperty(std::string_view name) const = 0;
  virtual void SetProperty(std::string_view name, const Variant& value) = 0;
  virtual void ConnectWSML() = 0;
  virtual void BeginMessageWSML() = 0;
  virtual std::shared_ptr<TByteStream> InputStream() = 0;
  virtual void EndMessage() = 0;
  virtual std::shared_ptr<TByteStream> OutputStream() = 0;
  virtual void Reset() = 0;
};

class ISoapSerializer : public IInterface {
public:
  virtual void reset() = 0;
  virtual void Init(const Variant& destination) = 0;
  // An empty prefix picks one; "STANDARD" as the encoding style declares SOAP encoding.
  virtual void startEnvelope(std::u16string_view prefix, std::u16string_view encodingStyle,
                             std::u16string_view xmlEncoding) = 0;
  virtual void startBody(std::u16string_view encodingStyle) = 0;
  // The SOAP version of the envelope the next startEnvelope writes: 11 (the default, and again
  // after reset or Init) or 12. SOAP 1.2 allows no encodingStyle on Envelope and Body, so there
  // the envelope's encoding style goes on each element the Body contains, in the 1.2 encoding
  // namespace for "STANDARD". Serializers of earlier versions of this interface write SOAP 1.1
  // only and refuse 12.
  virtual void SetSoapVersion(int32_t version);
  // A Header between startEnvelope and startBody; elements are written inside it as inside the
  // Body. Serializers of earlier versions of this interface refuse it.
  virtual void startHeader();
  virtual void endHeader();
  virtual void startElement(std::u16string_view name, std::u16string_view namespaceURI,
                            std::u16string_view encodingStyle, std::u16string_view prefix) = 0;
  // An attribute on the element just started; its namespace is declared there if needed.
  virtual void SoapAttribute(std::u16string_view name, std::u16string_view namespaceURI,
                             std::u16string_view value, std::u16string_view prefix) = 0;
  // Declares a prefix for a namespace on the element just started (for QName values).
  virtual void SoapNamespace(std::u16string_view prefix, std::u16string_view namespaceURI) = 0;
  // The prefix in scope for a namespace, declaring one on the current element if needed.
  virtual std::u16string PrefixFor(std::u16string_view namespaceURI) = 0;
  virtual void writeString(std::u16string_view text) = 0;
  virtual void writeXML(std::u16string_view text) = 0;
  virtual void endElement() = 0;
  virtual void endBody() = 0;
  virtual void endEnvelope() = 0;
};

class ISoapReader : public IInterface {
public:
  // False when the source is not a SOAP 1.1 or SOAP 1.2 envelope; LoadError then says why.
  virtual bool Load(const Variant& source, std::u16string_view soapAction) = 0;
  virtual std::string LoadError() const = 0;
  virtual std::shared_ptr<IXMLDOMElement> Fault() const = 0;
  virtual std::shared_ptr<IXMLDOMElement> faultcode() const = 0;
  virtual std::shared_ptr<IXMLDOMElement> faultstring() const = 0;
  virtual std::shared_ptr<IXMLDOMElement> detail() const = 0;
  virtual std::shared_ptr<IXMLDOMElement> RPCResult() const = 0;
  virtual std::shared_ptr<IXMLDOMElement> RPCParameter(std::u16string_view localName,
                                                       std::u16string_view namespaceURI) const = 0;
  // The response's Body, and the Body's first element child that is not the Fault (the rpc
  // response element, a document's wrapper or bare result); nothing before a successful Load.
  // Implementations of earlier versions of this interface answer nothing.
  virtual std::shared_ptr<IXMLDOMElement> BodyElement() const { return nullptr; }
  virtual std::shared_ptr<IXMLDOMElement> ResponseElement() const { return nullptr; }
  // The envelope's Header, nothing when it has none; and the envelope's version, 11 or 12.
  // For a SOAP 1.2 fault, faultcode is the Code's Value, faultstring the Reason's Text (the
  // English one when there are several) and detail the Detail. faultsubcodes are the Values of
  // the Subcodes under the Code, outermost first (none in SOAP 1.1); faultnode is the Node
  // (none in SOAP 1.1) and faultrole the Role (SOAP 1.1: the faultactor). Implementations of
  // earlier versions of this interface read SOAP 1.1 only and answer nothing here.
  virtual std::shared_ptr<IXMLDOMElement> Header() const { return nullptr; }
  virtual int32_t SoapVersion() const { return 11; }
  virtual std::vector<std::shared_ptr<IXMLDOMElement>> faultsubcodes() const { return {}; }
  virtual std::shared_ptr<IXMLDOMElement> faultnode() const { return nullptr; }
  virtual std::shared_ptr<IXMLDOMElement> faultrole() const { return nullptr; }
};

class ISoapTypeMapper : public IInterface {
public:
  virtual Variant read(const std::shared_ptr<IXMLDOMNode>& node, std::u16string_view encoding,
                       int32_t encodingMode, int32_t flags) = 0;
  virtual void write(ISoapSerializer& serializer, std::u16string_view encoding,
                     int32_t encodingMode, int32_t flags, const Variant& value) = 0;
};

class ISoapTypeMapperFactory : public IInterface {
public:
  virtual std::shared_ptr<ISoapTypeMapper>
  getMapper(int32_t xsdType, const std::shared_ptr<IXMLDOMNode>& schemaNode) = 0;
};

// The toolkit's object factories.
std::shared_ptr<ISoapConnector> CreateHttpConnector();
std::shared_ptr<ISoapSerializer> CreateSoapSerializer();
std::shared_ptr<ISoapReader> CreateSoapReader();
std::shared_ptr<ISoapTypeMapperFactory> CreateSoapTypeMapperFactory();

} // namespace narvo
NARVO_PUBLIC_END
