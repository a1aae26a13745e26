// A schema-aware view of a WSDL document for code generators: per operation how it travels
// (style, use, namespace, SOAPAction, its body parts, whether document/literal is wrapped) and
// the schema types its parts reach, as plain values.
//
// The view is built by the WSDL reader's own session (toolkit/wsdlreader/) from the records that
// session keeps of what it resolved while it built the reader's model: the same services, ports,
// bindings, operations, messages and parts, the same limits and options, the same namespace
// resolution and the same table of built-in types; it only goes further into the schemas than
// the reader's model does. Services, ports and operations come in the order IWSDLReader hands
// them out, so a generator that walks both sees the same items at the same places.
//
// Internal to the toolkit and its programs: not installed, not part of the public surface.
#pragma once

#include "toolkit/WSDLReader.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace narvo::wsdlschema {

enum class TStyle : uint8_t { Rpc, Document };
enum class TUse : uint8_t { Encoded, Literal };

// Where a part, member or array item finds its type.
struct TTypeRef {
  enum TKind : uint8_t {
    BuiltIn, // a type of XML Schema or of the SOAP encoding: Local is its name
    Defined, // a type of the document's schemas: Types[Index]
    Unknown, // a type whose declaration was not found (or not fetched)
  };
  TKind Kind = Unknown;
  std::string Namespace, Local; // the name as referred to; empty for an anonymous type
  int32_t Index = -1;
};

// An element in a content model: a member of a complex type or a child of a wrapper element.
struct TMember {
  std::string Name;      // the element's local name; empty for a wildcard
  std::string Namespace; // "" for an unqualified local element
  TTypeRef Type;
  bool Optional = false; // minOccurs="0", or one branch of a choice
  bool Nillable = false; // nillable="true"
  bool Repeated = false; // maxOccurs above 1 or "unbounded"
  bool Any = false;      // xsd:any: any element at all
};

struct TSchemaType {
  enum TKind : uint8_t {
    Simple,       // a simple type: Base, and Enumeration when it lists its values
    Complex,      // a complex type: Extends, Members
    EncodedArray, // a restriction of soapenc:Array: Item
  };
  TKind Kind = Complex;
  std::string Namespace; // the target namespace of the schema that declares it
  std::string Name;      // the type's name, or for an anonymous type the name of its element
  bool Anonymous = false;
  int32_t Parent = -1;           // for an anonymous type inside another type: that type
  bool ElementQualified = false; // its schema's elementFormDefault is "qualified"

  TTypeRef Base;                        // Simple: the restricted type (a list or union: string)
  std::vector<std::string> Enumeration; // Simple: the enumerated values, in document order

  TTypeRef Extends;             // Complex: a complexContent extension's base (Kind Unknown: none)
  std::vector<TMember> Members; // Complex: its own elements, in document order
  bool Mixed = false;           // Complex: mixed="true"
  bool SimpleContent = false;   // Complex: simpleContent (a value with attributes)
  bool HasAttributes = false;   // Complex: declares attributes, which the members leave out
  bool HasGroup = false;        // Complex: refers to a model group, which is not expanded

  TTypeRef Item; // EncodedArray: the item type (anyType when the array does not say)
};

// A body part of a message.
struct TPart {
  std::string Name;       // the part's name
  bool IsElement = false; // given by element= (else by type=)
  std::string Namespace;  // element=: the element's namespace; type=: the type's
  std::string Local;      // element=: the element's local name; type=: the type's
  TTypeRef Type;          // the part's type, or the element's
  bool Nillable = false;  // element=: the element is nillable
  int32_t Direction = -1; // as ISoapMapper::isInput: -1 in, 0 out, 1 in and out
  int32_t CallIndex = 0;  // as ISoapMapper::callIndex (-1: the return value)
};

// A header part of an operation's input or output (soap:header / soap12:header): its own message
// and part, which need not be the body's message.
struct THeaderPart {
  std::string Message; // the local name of the message that holds the part
  TPart Part;          // the part itself (Direction: -1 input, 0 output)
  TUse Use = TUse::Literal;
  std::string Namespace; // the soap:header's namespace attribute ("" when it has none)
};

// A declared fault (wsdl:fault of the portType operation, with its soap:fault use).
struct TFault {
  std::string Name;    // the fault's name
  std::string Message; // the local name of its message
  TPart Detail;        // the message's (first) part: the detail's element or type
  TUse Use = TUse::Literal;
  std::string Action; // its WS-Addressing action, "" when the document gives none
};

struct TWrapper {
  std::string Name, Namespace;   // the wrapper element
  bool ElementQualified = false; // its children are qualified
  std::vector<TMember> Children;
};

struct TOperation {
  std::string Name, SoapAction;
  TStyle Style = TStyle::Document;
  TUse Use = TUse::Literal;
  // rpc: the input soap:body's namespace; document: the namespace of the first element part.
  std::string Namespace;
  bool HasOutput = false; // the operation has an output message
  // The mappers of the operation, in the order and with the directions ISoapMapper gives.
  std::vector<TPart> Parts;
  // Document/literal wrapped: one input part, an element named as the operation whose type is
  // a sequence of elements; the output (when there is one) one element part of that shape.
  bool Wrapped = false;
  TWrapper Input, Output;
  // Header parts of the input, then of the output, each in binding order.
  std::vector<THeaderPart> InputHeaders, OutputHeaders;
  std::vector<TFault> Faults; // in portType order
  // The WS-Addressing actions of the input and output (wsaw:Action / wsam:Action on the
  // portType's input and output), "" when the document gives none.
  std::string InputAction, OutputAction;
};

enum class TSoapVersion : uint8_t { Soap11, Soap12 };

struct TPort {
  std::string Name, Address;
  std::vector<TOperation> Operations;
  TSoapVersion Soap = TSoapVersion::Soap11; // by the binding's soap:binding / soap12:binding
  std::string Binding, BindingNamespace;    // the binding's name and target namespace
  // The binding (or the port) says wsaw:UsingAddressing / wsam:Addressing, directly or
  // through a policy.
  bool UsingAddressing = false;
  // The binding's or port's policy (wsp:Policy, inline or by wsp:PolicyReference), or that of a
  // binding operation or its input, asks for an sp:UsernameToken. A reference to a policy the
  // documents do not hold is passed over.
  bool UsernameToken = false;
};

struct TService {
  std::string Name;
  std::vector<TPort> Ports;
};

struct TSchemaView {
  std::vector<TService> Services;
  // SOAP bindings (1.1 and 1.2) that no service's port names (device documents leave the
  // address to the device), in document order, whatever Soap12Ports says: Name is the
  // binding's name, Address is empty. A binding whose portType is missing keeps its operations
  // without parts; one whose messages are missing is left out.
  std::vector<TPort> UnboundBindings;
  std::vector<TSchemaType> Types; // the types the operations reach, named and anonymous
};

// Loads the WSDL document at location with the options (limits, RemoteImports, Soap12Ports)
// Reader is set to, and returns the view. Fails as IWSDLReader::Load does, with the same
// EOleException.
TSchemaView LoadSchemaView(std::string_view location, const IWSDLReader& Reader);

// Loads the WSDL document at location into Reader, as Reader.Load(location, u"") does, and
// returns the view of that same read: one read for both, and each operation of the view is
// Reader's operation of the port of the same name, with the same parts. Reader must be one that
// CreateWSDLReader made (else EOleException E_INVALIDARG). On failure Reader holds no document,
// as after a failed Load.
TSchemaView LoadWithSchemaView(std::string_view location, IWSDLReader& Reader);

} // namespace narvo::wsdlschema
