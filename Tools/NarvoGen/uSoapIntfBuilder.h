// The generator: loads one WSDL document through the toolkit's WSDL reader, walks its services,
// ports, operations and message parts, and writes one Object Pascal proxy unit. The same read
// gives the schema view (toolkit/WsdlSchema.h), in which the walk finds each operation by its
// service, port and name; operations whose binding is not rpc/encoded are written from it and
// call as their binding says (see TLiteralUnit in the source); a document whose operations are
// all rpc/encoded gives the unit it always gave. Per port the
// unit declares an interface (I + base), a factory (Co + base) whose Create hands out that
// interface for an endpoint, and in its implementation section a class (T + base) derived from
// TSoapObject whose methods make the calls through the call processor. Every identifier it
// writes is free in its scope, ignoring case (see TIdentifierScope in uUnitWriter.h): names
// that would clash are numbered, the names on the wire stay the document's own.
#pragma once

#include "uUnitWriter.h"

#include "platform/Exception.h"
#include "runtime/SoapDataTypes.h"
#include "toolkit/WSDLReader.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace narvo {

namespace wsdlschema {
struct TSchemaView;
struct TService;
struct TPort;
struct TOperation;
struct TFault;
} // namespace wsdlschema

// The document could not be loaded: "SoapInterfaceBuilder failed to Load "<WSDL>"", the location
// shown without the user:password@ of a URL. The reader's own error (usually an EOleException with
// the cause in words) stays reachable as the nested exception: std::rethrow_if_nested(e).
class ESoapInterfaceBuilderLoadError : public Exception, public std::nested_exception {
public:
  explicit ESoapInterfaceBuilderLoadError(const std::string& WSDL);
  // The nested error's message, "" when there is none.
  std::string CauseMessage() const;
};

// A method was called in a state its caller must have ruled out.
class EAssertionFailed : public Exception {
public:
  using Exception::Exception;
};

// XSD local type name (no prefix, exact case) to data kind; xsdAnyType for every other name.
TSoapDataType SoapTypeFromXSDName(std::string_view XSDName);
// The declared type of a data kind in parameter lists and results ("Integer", "WideString").
const char* TypeNameFor(TSoapDataType DataType);
// The suffix of the runtime accessor: "SetAs" + input suffix, "As" + output suffix.
const char* InputAccessorSuffix(TSoapDataType DataType);
const char* OutputAccessorSuffix(TSoapDataType DataType);
// Whether an input passed by value is declared "const ".
bool IsConstInput(TSoapDataType DataType);

// Text as a Pascal string literal: in single quotes with inner quotes doubled; control
// characters, which a literal cannot hold, are written as #nn outside the quotes.
std::string QuotedLiteral(std::string_view Text);

class TSoapInterfaceBuilder;
// Asked once per item in every walk; clearing Accept leaves the item and all below it out.
using TAcceptEvent =
    std::function<void(TSoapInterfaceBuilder& Sender, const std::string& Name, bool& Accept)>;
// Sets options of the toolkit's reader (RemoteImports, limits) before it loads.
using TReaderSetup = std::function<void(IWSDLReader& Reader)>;

// What a unit holds beyond what every document gets. By default a document whose ports are all
// SOAP 1.2 gets units for them (the reader's "Soap12Ports" is "if-no-soap11"); a document that
// declares input header parts gets a setter per header on its proxies; and a unit that changes
// for either reason also gets a class per declared fault. Every other document's unit stays as
// it always was.
struct TUnitOptions {
  bool AllSoap12Ports = false; // SOAP 1.2 ports besides SOAP 1.1 ones ("Soap12Ports" "all")
  bool DeclaredFaults = false; // fault classes in every unit whose operations declare faults
};

class TSoapInterfaceBuilder {
public:
  // Creates the toolkit's reader and loads WSDL (and WSML when not empty) together with its schema
  // view, in one read of the document (with a WSML, the view takes a read of its own). A failing
  // load raises ESoapInterfaceBuilderLoadError.
  // Options' reader setting is made before Setup runs, so Setup may still change it.
  TSoapInterfaceBuilder(const std::string& WSDL, const std::string& WSML,
                        const TReaderSetup& Setup = nullptr, const TUnitOptions& Options = {});
  ~TSoapInterfaceBuilder();
  TSoapInterfaceBuilder(const TSoapInterfaceBuilder&) = delete;
  TSoapInterfaceBuilder& operator=(const TSoapInterfaceBuilder&) = delete;

  // Writes the whole unit into FileName, creating the file or emptying an existing one first.
  // A failure after the file was created leaves the text written so far in it.
  void GenerateUnit(const std::string& FileName);

  // The parameter list of the current operation, with the identifiers its parameters get in the
  // unit, followed by ": <result type>" when it has a result; HasResult tells which. An operation
  // that is not rpc/encoded lists the parameters its method takes (a wrapped one its wrapper's
  // children); the names of record and array types may be numbered differently in a unit whose
  // other declarations clash with them. EAssertionFailed without a current operation.
  std::string ParameterList(bool& HasResult);

  TAcceptEvent OnAcceptOperation;
  TAcceptEvent OnAcceptPort;
  TAcceptEvent OnAcceptService;

  // The toolkit objects; the current ones are set only while a walk is on them.
  std::shared_ptr<IWSDLReader> Reader;
  std::shared_ptr<IWSDLService> Service;
  std::shared_ptr<IWSDLPort> Port;
  std::shared_ptr<IWSDLOperation> Operation;

private:
  struct TLiteralUnit;
  // An input header part of the current port: the proxy keeps its value in Field, set through
  // Setter, and every operation that declares the part sends it.
  struct THeaderSlot {
    std::string Key; // the part's message and name
    std::string Setter, Field, Type, Name, Namespace;
    int Kind = 0;      // 0 a simple value, 1 a record, 2 an element tree
    std::string Build; // a simple value's setter call, or a record's helper
  };
  // A class per declared fault, keyed by the detail element it is raised for.
  struct TFaultClass {
    std::string Name, Local, Namespace;
  };

  void WalkServices(const std::function<void()>& PerPort);
  void WalkPorts(const std::function<void()>& PerPort);
  void WalkOperations(const std::function<void()>& PerOperation);
  // WalkOperations with the method's identifier, unique in the class.
  void WalkMethods(const std::function<void(const std::string& MethodName)>& PerMethod);
  bool Accept(const TAcceptEvent& Hook, const std::string& Name);
  void WriteDeclarations(TUnitWriter& Writer);
  void WriteMethodBody(TUnitWriter& Writer, const std::string& MethodName);
  // The schema view's operation the walk stands on, when it is written from the view (not
  // rpc/encoded, or on a SOAP 1.2 port, or with headers or declared faults); else nullptr.
  const wsdlschema::TOperation* LiteralOperation() const;
  bool FromView(const wsdlschema::TOperation& Op) const;
  // Whether the unit gets fault classes: asked for, or the unit changes anyway (SOAP 1.2 ports,
  // header parts). Decided once per builder.
  bool FaultsWritten() const;
  // The current port's header slots, named in a class scope of their own.
  void PreparePortHeaders();
  static std::string FaultKey(const wsdlschema::TFault& Fault);

  std::string FWSDL;
  std::unique_ptr<wsdlschema::TSchemaView> FView;
  std::unique_ptr<TLiteralUnit> FLiteral; // while GenerateUnit writes a unit with such operations
  std::unique_ptr<TLiteralUnit> FListing; // the types ParameterList names
  // The view's items the walk stands on, found by name; nullptr where the view has none.
  const wsdlschema::TService* FViewService = nullptr;
  const wsdlschema::TPort* FViewPort = nullptr;
  const wsdlschema::TOperation* FViewOperation = nullptr;
  TUnitOptions FOptions;
  mutable int FFaults = -1; // FaultsWritten, once known
  std::vector<THeaderSlot> FHeaders;
  // FHeaders' index by key: a port may declare tens of thousands of header parts.
  std::map<std::string, size_t> FHeaderByKey;
  std::map<std::string, TFaultClass> FFaultClasses;
};

// Imports one WSDL document: writes its unit into Directory under the name UnitFileName gives
// and returns that file name. The document is loaded before the file is touched, so a document
// that cannot be loaded leaves an existing unit as it was. Errors pass to the caller.
std::string ImportWSDL(const std::string& URI, const std::string& Directory,
                       const TReaderSetup& Setup = nullptr, const TUnitOptions& Options = {});

} // namespace narvo
