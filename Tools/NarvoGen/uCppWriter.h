// The C++ half of the generator: turns the schema view of a WSDL document (toolkit/WsdlSchema.h)
// into a typed C++ proxy, <name>_Narvo.h and <name>_Narvo.cpp, in namespace <name>_Narvo.
//
// Per port, in the shape of examples/CalcProxy: an interface I<base> with the port's operations,
// a factory Co<base> whose Create hands out that interface for an endpoint (the port's address
// by default), and a class T<base> derived from narvo::TSoapObject that performs each operation
// through its call processor with the operation's style, use and namespace. The identifiers are
// the ones the Pascal unit uses for the same document (TIdentifierScope, numbered the same way),
// made from each name's C++ base (CppIdentifierBase: other scripts spelled as code points, no
// reserved forms); a name C++ cannot take (a keyword, a macro of the included headers in either
// dialect) is numbered as a second use of it would be ("class_2", "errno_2"), and a name that
// would hide a type the declaration uses is numbered too. Types are named T + their
// schema name, in the order the operations first reach them; an anonymous type after its
// element, inside the struct that holds it.
//
// Types: XML Schema's simple types become natural C++ types (int: int32_t, long: int64_t,
// unsignedInt: uint32_t, boolean: bool, double and float: double and float, string and every
// other simple type: std::string, dateTime, date and time: narvo::TDateTime, base64Binary:
// std::vector<uint8_t>). decimal becomes narvo::Currency, as in the Pascal unit: the runtime
// reads and writes it digit by digit, so amounts stay exact (to four fraction digits) where a
// double would not hold 0.1. Enumerations become enum classes with ToText and FromText; complex
// types become structs (optional and nillable members std::optional, repeated ones std::vector,
// an extension's base members first, anonymous types nested structs) with ToElement and
// FromElement; SOAP-encoded arrays std::vector. What has no C++ shape (xsd:any, mixed content,
// simple content with attributes, a struct that would hold itself) is a narvo::TSoapElement, with
// a comment saying why.
//
// Document/literal wrapped operations are unwrapped: the request wrapper's children are the
// parameters, a single child of the response wrapper the result, several of them reference
// parameters (an output child named and typed as an input child makes that input in/out).
//
// Ports: every SOAP port of the services, 1.2 ones included (their calls use the 1.2 envelope),
// then every binding no service names, named after the binding, whose factory takes the address.
// Each interface derives from narvo::ISoapCallSettings (credentials, addressing, time-out,
// endpoint). A binding that uses WS-Addressing switches it on in the class's constructor, and a
// call passes its input's action when the document gives one. Header parts are values kept on
// the proxy (Set<Name>Header, Clear<Name>Header; <Name>ResponseHeader reads the last answer),
// sent by the operations whose binding lists them and by no other. Declared faults become one
// exception class per detail element (E<element>, derived from narvo::ESoapCallException, with
// the typed Detail); a method raises it when the fault's first detail element is one its
// operation declares, and the fault as it came otherwise.
//
// Beside each operation's method stands its asynchronous form, <method>Async, with the same
// inputs (an in/out parameter among them) and a std::future of the method's result, or, when the
// operation has out-parameters, of a struct <method>Outputs nested in the interface (Result and
// each output by its parameter's name). Both names are claimed in the class's scope after every
// other name, so they never change one the Pascal unit shares; a clash numbers them. The future
// raises what the method raises, typed fault classes included (narvo::TSoapObject::CallAsync).
#pragma once

#include "uSoapIntfBuilder.h"

#include "platform/Exception.h"
#include "toolkit/WsdlSchema.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace narvo {

// How a name from a document becomes the base of a C++ identifier, before the scope numbers it:
// a character outside ASCII becomes "u" and its code point in hex (four digits, six beyond the
// first plane; a byte that is not UTF-8 "x" and two digits), set off by "_" from what stands
// around it ("Straße" gives "Stra_u00DF_e"); any other character that cannot stand in an
// identifier becomes "_"; a run of "_" becomes one, and a "_" in front of a capital goes, since
// the implementation reserves both forms.
std::string CppIdentifierBase(std::string_view Name);

// Whether generated code must not use an identifier: a C++ keyword or alternative token, a macro
// the included headers define (in -std=c++20 or -std=gnu++20), or a reserved form ("__"
// anywhere, "_" before a capital).
bool IsTakenCppName(std::string_view Id);

// The macro names the generator keeps clear of, sorted: every macro the headers a generated
// proxy includes define, as this build's compiler listed them in both dialects.
std::span<const std::string_view> CppMacroNames();

// What one document may make the generator write. A real service's proxy stays far below both
// (in the test corpus anonymous types nest one level deep at most, and the largest proxy is
// 1.9 MB); past them a build that generates its proxy would stall in the compiler instead.
constexpr int kMaxCppAnonymousDepth = 64;
constexpr size_t kMaxCppProxyBytes = size_t{16} << 20;

// A document past one of those limits; nothing is written.
class ECppProxyLimit : public Exception {
public:
  using Exception::Exception;
};

struct TCppFiles {
  std::string Header, Source; // the paths of the two files
  std::string Namespace;      // the namespace everything is declared in
};

// Where the proxy for a WSDL location goes: the names of the Pascal unit (UnitFileName) with
// ".h" and ".cpp"; the namespace is the file's name, made an identifier that may stand at
// global scope (no leading "_": "_wsdl_Narvo.h" declares wsdl_Narvo, "_2go_Narvo.h" N2go_Narvo).
TCppFiles CppFileNames(std::string_view URI, std::string_view Directory);

// What a proxy holds beyond its operations' methods.
struct TCppProxyOptions {
  // The <method>Async forms and their <method>Outputs structs. Without them a proxy of many
  // operations compiles in about a quarter of the time and memory; the synchronous methods, and
  // every name, are the same either way.
  bool Async = true;
};

// The text of the two files for a view. HeaderName is how the source includes the header.
// ECppProxyLimit, naming Origin, when the view nests its used anonymous types deeper than
// kMaxCppAnonymousDepth or the text would pass kMaxCppProxyBytes.
struct TCppProxyText {
  std::string Header, Source;
};
TCppProxyText GenerateCppProxy(const wsdlschema::TSchemaView& View, const std::string& Namespace,
                               const std::string& HeaderName, const std::string& Origin,
                               const TCppProxyOptions& Options = {});

// Imports one WSDL document as C++: loads it (a failure raises ESoapInterfaceBuilderLoadError
// with the reader's error nested, before any file is touched), writes both files and returns
// their names.
TCppFiles ImportWSDLAsCpp(const std::string& URI, const std::string& Directory,
                          const TReaderSetup& Setup = nullptr,
                          const TCppProxyOptions& Options = {});

} // namespace narvo
