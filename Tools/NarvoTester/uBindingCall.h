// Calls made the way a WSDL binding says: the grid rows of a document/literal or rpc/literal
// operation, read from the schema view, and the one piece of code that turns those rows into
// the binding's request and reads its answer by the binding's names. The stress run and the
// load run both call through here (MakeStressCall), so they send the same request.
//
// Grid rows of such an operation are paths into its inputs: "a", "person.name",
// "person.tags[0]", "values[1]". A path step names an element; "[k]" picks its k-th occurrence
// (0-based) where the element repeats. A value starting with "<" (after blanks) is taken as the
// XML content of a top-level input, for values no simple path describes.
//
// rpc/encoded operations are not shaped here: they keep the tester's own request, built from
// the texts alone.
#pragma once

#include "uStressRun.h"

#include "runtime/uSoapProcessor.h"
#include "toolkit/WsdlSchema.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace narvo {

// One operation of one port as the WSDL gives it, with the schema types its parts reach.
struct TBindingCall {
  wsdlschema::TOperation Operation;
  std::string Address; // the port's soap:address, "" when it has none
  std::vector<wsdlschema::TSchemaType> Types;
  // The port's binding: SOAP 1.1 or 1.2, and whether it asks for WS-Addressing headers.
  wsdlschema::TSoapVersion Soap = wsdlschema::TSoapVersion::Soap11;
  bool UsingAddressing = false;

  // rpc/encoded: the tester's own request and SOAPAction rule apply.
  bool TesterShaped() const;
};

// Reads the WSDL at URI into the schema view, its SOAP 1.2 ports listed beside the SOAP 1.1 ones
// (the reader's "Soap12Ports" is "all"), in document order.
wsdlschema::TSchemaView LoadTesterView(const std::string& URI);

// The operation named by the texts (letter case ignored, as the window's lists match). An
// Exception that names what was asked for when the service, port or operation is not there.
std::shared_ptr<const TBindingCall> FindBindingCall(const wsdlschema::TSchemaView& View,
                                                    std::string_view Service, std::string_view Port,
                                                    std::string_view Operation);

// The grid of an operation that is not tester-shaped: one row per simple input value (nested
// members as paths, a repeated element at [0]), then "OUT <name>" per output element.
std::vector<TGridRow> BindingGridRows(const TBindingCall& Call);

// The SOAPAction a test sends and where it posts, from its choices (see TStressTest).
std::string StressSoapActionOf(const TStressTest& Test);
std::string StressEndpointOf(const TStressTest& Test);

// The test's values for the keys of a test file: "spec" and "wsdl" name the two rules.
inline constexpr const char* SoapActionTesterRule = "spec";
inline constexpr const char* SoapActionFromWsdl = "wsdl";

// What every call of Call's port carries besides its shape: the SOAP version and, for SOAP 1.2
// or addressing, the operation's input action when the document gives one. Options keeps its
// shape (style, use, namespace).
void ApplyBindingVersion(const TBindingCall& Call, TSoapCallOptions& Options);

// Sends one call of a binding-shaped test, with WS-Addressing headers when the port asks for
// them. Raises as EndMethod does, and with a clear message
// for a row whose path is not well formed.
void MakeBindingCall(TSoapCallProcessor& Processor, const TStressTest& Test);
// The same up to EndMethod: the call begun and its inputs added, for a caller that sends it
// its own way (asynchronously).
void BeginBindingCall(TSoapCallProcessor& Processor, const TStressTest& Test);
// The output rows' log lines of the call just made ("name=value" without the leading blanks),
// read by the binding's names; a repeated output gives one line per element ("name[k]=...").
// Raises "Output Parameter "x" not found" when a required output is missing.
std::vector<std::string> ReadBindingOutputs(TSoapCallProcessor& Processor, const TStressTest& Test);

// The message of an error as the tester shows it: what() on one line, or for a SOAP fault
// without a fault string its fault code; never empty.
std::string StressErrorText(const std::exception& Error);

} // namespace narvo
