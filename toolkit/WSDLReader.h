// Our toolkit's WSDL 1.1 reader: it loads a WSDL document with SOAP 1.1 bindings (SOAP 1.2 ones
// too when asked; and, optionally, the WSML document that maps its operations onto an
// implementing object) and hands out what it found through enumerators of services, ports,
// operations and message parts (mappers). Like the messaging objects of Toolkit.h, these are
// reference-counted interfaces; text crosses them as 16-bit strings and every failure raises
// EOleException whose message is the cause in words.
//
// Loading
// - A location is an http:// or https:// URL (fetched through libcurl: certificate checks on,
//   redirects only to http/https, a time-out and a size limit), a file:// URL or a file name.
// - wsdl:import, xsd:import and xsd:include are resolved relative to the document that holds
//   them, each document is loaded once, and everything is parsed before Load returns: the
//   objects handed out afterwards hold no XML, only the values below.
// - xsd:import of the SOAP encoding, XML Schema, WSDL and XML namespaces is never fetched:
//   those schemas are built in. An xsd:import without schemaLocation fetches nothing.
// - Load fails on: an unreadable location, a document past MaxDocumentSize (checked before a
//   file is read or while a download arrives), malformed XML, any DOCTYPE (no DTD is processed
//   and no entity is expanded, so entity bombs and external entities never take effect), a
//   prefix used but not declared, a root document that is not wsdl:definitions, an import that
//   cannot be loaded, an import cycle, more than MaxDocuments documents or MaxTotalSize bytes,
//   a port, binding, portType or message that is referred to but not defined, or a WSML
//   document that cannot be loaded. The message says which document and why.
// - A document fetched over http(s) may import only over http(s): a remote document cannot
//   make the reader open local files.
// - Remote imports (absolute http/https locations) are fetched unless the RemoteImports option
//   says otherwise: "skip-schemas" leaves absolute xsd:import locations unfetched (the
//   schemaLocation of an xsd:import is only a hint; the parts whose types come from such a
//   schema report an empty elementType and varVariant) while an absolute wsdl:import still
//   fails Load, because the services could not be listed without it; "none" fails Load on any
//   absolute remote import. Relative imports and xsd:include are always required.
//
// What is reported (and how each value is derived)
// - Services: every wsdl:service of the root document, then those of the WSDL documents it
//   imports, depth first in import order. name, documentation (text of wsdl:documentation).
// - Ports: the ports of a service that have a SOAP 1.1 soap:address and a binding with
//   soap:binding, in document order; HTTP GET/POST ports are left out (a service with none of
//   its own keeps an empty port list). SOAP 1.2 ports (a binding with soap12:binding, and a
//   soap12:address or a soap:address) are listed between them in document order only when the
//   Soap12Ports option asks for them; soapVersion tells them apart. address =
//   soap:address/@location (soap12:address); bindStyle = soap:binding/@style, "document" when
//   absent; transport = soap:binding/@transport (soap12: the same attributes).
// - Operations: the binding's operations in document order, each matched to the portType
//   operation of the same name. soapAction = soap:operation/@soapAction ("" when absent);
//   style = soap:operation/@style, else the binding's style; hasHeader = 1 when the input or
//   output binds a soap:header (soap12:header in a SOAP 1.2 binding), else 0; documentation from
//   the portType operation (else the binding operation); preferredEncoding = a binding extension's
//   preferredEncoding attribute, "UTF-8" when there is none; objectProgId and objectMethod come
//   from the WSML document (servicemapping/service/port/operation/execute: its method, and the
//   PROGID of the `using` whose ID its `uses` names), empty without one.
// - Mappers: the body parts of the input message in message order, then the body parts of the
//   output message that are not also input parts. A part bound to a soap:header (or left out
//   of soap:body/@parts) is not a body part.
//   * isInput: -1 for an input part, 0 for an output part, 1 for a part that stands in both
//     messages with the same name and the same type or element. Example: rpc Stamp with input
//     (When: xsd:dateTime, Note: xsd:string) and output (When: xsd:dateTime) gives When 1 and
//     Note -1. The document/literal wrapped pair input `parameters` (element tns:Op) and
//     output `parameters` (element tns:OpResponse) differ in element, so they are two mappers,
//     -1 and 0.
//   * callIndex: the part's place in the call. With parameterOrder, a part named there takes
//     its 0-based position in that list (names that match no part are skipped), an output
//     part not named there carries the return value and gets -1, and an input part not named
//     there follows the named ones in message order. Without parameterOrder, input and in/out
//     parts are numbered 0, 1, ... in message order, the first output-only part is the return
//     value (-1) and later output-only parts continue the numbering. Example: Echo with
//     parameterOrder="Text Count", input (Text) and output (Result, Count) gives Text 0,
//     Result -1, Count 1.
//   * parameterOrder: the part's 0-based position among the names of the operation's
//     parameterOrder attribute as written, -1 when the operation has none or does not name
//     the part. Example: parameterOrder="b a" gives b 0, a 1.
//   * partName: the part's name. messageName: the local name of the message that holds it
//     (the input message for an in/out part).
//   * elementName: the name of the element that carries the part in a message: the part name
//     for a part given by `type`, the element's local name for a part given by `element`.
//     Example: <part name="parameters" element="tns:GetQuote"/> gives "GetQuote".
//   * elementType: the local name of the part's type without prefix ("int", "dateTime",
//     "ArrayOfString"); for a part given by `element`, the local name of the element's type,
//     or the element's own local name when its type is anonymous; "" when the element
//     declaration is not available.
//   * xmlNameSpace: the namespace of the part's type (type=) or element (element=). Example:
//     type="xsd:int" gives "http://www.w3.org/2001/XMLSchema", element="tns:GetQuote" the
//     namespace bound to tns.
//   * schemaNamespace: the XML Schema namespace the type is defined under: the XSD namespace
//     itself for a built-in type, else the namespace of the xsd:schema element that declares
//     the type or element (so 1999, 2000/10 and 2001 schemas can be told apart); "" when the
//     declaration is not available. Example: type="s:SOAPStruct" declared in a 2001 schema
//     gives "http://www.w3.org/2001/XMLSchema".
//   * variantType: the variant code a value of the type maps to, from the table of built-in
//     types in toolkit/XsdTypes.h: string, normalizedString, token, anyURI, QName and every
//     built-in name outside the table (duration, gYear, ...) varOleStr; int varInteger, short
//     varSmallint, byte varShortInt, unsignedByte varByte, unsignedShort varWord, unsignedInt
//     varLongWord; long, integer, nonPositiveInteger and negativeInteger varInt64;
//     unsignedLong, nonNegativeInteger and positiveInteger varUInt64 (their values are never
//     negative); boolean varBoolean, float varSingle, double varDouble, decimal varCurrency;
//     dateTime, timeInstant, date and time varDate; base64Binary, base64 and hexBinary
//     varArray|varByte; anyType, ur-type and anySimpleType varVariant; soapenc:Array
//     varArray|varVariant. A SOAP-encoded array is varArray|<its item's code>
//     (type="tns:ArrayOfString" restricting soapenc:Array with wsdl:arrayType="xsd:string[]"
//     gives varArray|varOleStr), a simple type its base's code, a complex type varDispatch,
//     anything else (an unknown type) varVariant.
//   * comValue: always empty; a mapper carries no value of its own.
//
// Limits
// - Nothing the reader does recurses over a document: nesting of any depth (documentation,
//   schemas, extension elements) and chains of imports of any length take the same stack.
//   Namespace lookups cost the same whatever the declarations, attributes and ancestors above
//   an element, and parts, parameterOrder names, soap:body parts, headers and overloaded
//   operations are matched through indexes, so the work grows with the documents' size alone.
// - A type's derivation is followed 32 steps deep and an encoded array's item type is looked
//   for 8 levels below its restriction; past that the type reports varVariant.
// - The model holds at most 1,000,000 ports, operations and parts together; ports sharing a
//   binding each count its operations, operations sharing a message each count its parts. Past
//   that, Load fails with kTooLarge, as a document that describes more would take gigabytes.
#pragma once

#include "platform/Export.h"

#include "platform/Exception.h"
#include "platform/Variant.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

NARVO_PUBLIC_BEGIN
namespace narvo {

class ISoapMapper : public IInterface {
public:
  virtual std::u16string elementName() const = 0;
  virtual std::u16string partName() const = 0;
  virtual std::u16string elementType() const = 0;
  virtual int32_t isInput() const = 0;
  virtual int32_t callIndex() const = 0;
  virtual Variant comValue() const = 0;
  virtual std::u16string messageName() const = 0;
  virtual std::u16string xmlNameSpace() const = 0;
  virtual std::u16string schemaNamespace() const = 0;
  virtual int32_t parameterOrder() const = 0;
  virtual int32_t variantType() const = 0;
};

// Enumerators hand out one item per Next(1, ...): fetched is 1 with an item, 0 at the end.
// A count other than 1 fetches nothing. Reset goes back to the first item.
class IEnumSoapMappers : public IInterface {
public:
  virtual void Next(int32_t count, std::shared_ptr<ISoapMapper>& item, int32_t& fetched) = 0;
  virtual void Reset() = 0;
};

class IWSDLOperation : public IInterface {
public:
  virtual std::u16string name() const = 0;
  virtual std::u16string soapAction() const = 0;
  virtual std::u16string documentation() const = 0;
  virtual std::u16string objectProgId() const = 0;
  virtual std::u16string objectMethod() const = 0;
  virtual int32_t hasHeader() const = 0;
  virtual std::u16string style() const = 0;
  virtual std::u16string preferredEncoding() const = 0;
  virtual void GetOperationParts(std::shared_ptr<IEnumSoapMappers>& parts) = 0;
};

class IEnumWSDLOperations : public IInterface {
public:
  virtual void Next(int32_t count, std::shared_ptr<IWSDLOperation>& item, int32_t& fetched) = 0;
  virtual void Reset() = 0;
};

class IWSDLPort : public IInterface {
public:
  virtual std::u16string name() const = 0;
  virtual std::u16string address() const = 0;
  virtual std::u16string bindStyle() const = 0;
  virtual std::u16string transport() const = 0;
  virtual std::u16string documentation() const = 0;
  virtual void GetSoapOperations(std::shared_ptr<IEnumWSDLOperations>& operations) = 0;
  // 11 for a SOAP 1.1 binding, 12 for a SOAP 1.2 one (listed only when the reader's
  // "Soap12Ports" option asks for them).
  virtual int32_t soapVersion() const { return 11; }
};

class IEnumWSDLPorts : public IInterface {
public:
  virtual void Next(int32_t count, std::shared_ptr<IWSDLPort>& item, int32_t& fetched) = 0;
  virtual void Reset() = 0;
};

class IWSDLService : public IInterface {
public:
  virtual std::u16string name() const = 0;
  virtual std::u16string documentation() const = 0;
  virtual void GetSoapPorts(std::shared_ptr<IEnumWSDLPorts>& ports) = 0;
};

class IEnumWSDLService : public IInterface {
public:
  virtual void Next(int32_t count, std::shared_ptr<IWSDLService>& item, int32_t& fetched) = 0;
  virtual void Reset() = 0;
};

class IWSDLReader : public IInterface {
public:
  // Loads the WSDL document and, when wsmlLocation is not empty, the WSML document. On
  // failure raises EOleException (source "WSDLReader") with the cause; the reader then holds
  // no document. A later Load replaces what an earlier one loaded.
  virtual void Load(std::u16string_view wsdlLocation, std::u16string_view wsmlLocation) = 0;
  // The services of the loaded document; an empty enumeration before a successful Load.
  virtual void GetSoapServices(std::shared_ptr<IEnumWSDLService>& services) = 0;

  // Reader options, read at each Load; unknown names raise EOleException:
  //   "MaxDocumentSize"  bytes per document (default 32 MiB)
  //   "MaxTotalSize"     bytes over all documents of one Load (default 64 MiB)
  //   "MaxDocuments"     documents per Load, the root included (default 256)
  //   "Timeout"          milliseconds per download (default 30000)
  //   "RemoteImports"    "fetch" (default), "skip-schemas" or "none"; see above
  //   "Soap12Ports"      which SOAP 1.2 ports the services list besides the SOAP 1.1 ones:
  //                      "none" (default), "all", or "if-no-soap11" (all of them, when the
  //                      document has no SOAP 1.1 port at all)
  virtual Variant GetProperty(std::string_view name) const = 0;
  virtual void SetProperty(std::string_view name, const Variant& value) = 0;
};

std::shared_ptr<IWSDLReader> CreateWSDLReader();

namespace enumdetail {
// The item type of an enumerator, read off its Next; declared only, for decltype.
template <typename Enum, typename Item>
std::shared_ptr<Item> ItemOf(void (Enum::*)(int32_t, std::shared_ptr<Item>&, int32_t&));
} // namespace enumdetail

// Hands each item of an enumerator (services, ports, operations or mappers) to visit, as a
// non-null std::shared_ptr, from where the enumerator stands, and returns how many it handed
// out. It stops at the end (fetched 0), at an item that is not there, or after limit items: a
// caller that must stay bounded even against an enumerator that never ends passes a limit.
template <typename Enum, typename Visit>
size_t ForEach(Enum& items, Visit&& visit, size_t limit = std::numeric_limits<size_t>::max()) {
  using TItemPtr = decltype(enumdetail::ItemOf(&Enum::Next));
  size_t count = 0;
  while (count < limit) {
    TItemPtr item;
    int32_t fetched = 0;
    items.Next(1, item, fetched);
    if (fetched != 1 || !item) {
      break;
    }
    ++count;
    visit(static_cast<const TItemPtr&>(item));
  }
  return count;
}

// Status codes of the reader's failures.
namespace wsdlerror {
constexpr int32_t kUnreadable = static_cast<int32_t>(0x800A1580u); // cannot fetch or open
constexpr int32_t kTooLarge = static_cast<int32_t>(0x800A1581u);   // past a size limit
constexpr int32_t kMalformed = static_cast<int32_t>(0x800A1582u);  // not well-formed XML, DTD
constexpr int32_t kNotWsdl = static_cast<int32_t>(0x800A1583u);    // not a WSDL/XSD/WSML doc
constexpr int32_t kImport = static_cast<int32_t>(0x800A1584u);     // import cycle or refused
constexpr int32_t kReference = static_cast<int32_t>(0x800A1585u);  // undefined definition
} // namespace wsdlerror

} // namespace narvo
NARVO_PUBLIC_END
