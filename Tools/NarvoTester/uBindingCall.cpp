/*
 * Turns a WSDL operation, as the schema view describes it, into the tester's grid rows and into
 * SOAP calls. FindBindingCall picks a service, port and operation by name, ignoring case, and
 * copies what a call needs into a TBindingCall: the operation, address, type table, SOAP version
 * and addressing flag. BindingGridRows flattens the input members into dotted paths and adds one
 * "OUT" row per output. BeginBindingCall parses those paths back into element trees and hands them
 * to the processor, and ReadBindingOutputs turns the answer into log lines. StressSoapActionOf and
 * StressEndpointOf choose the action and address from the test's texts, falling back to the
 * binding.
 */
#include "uBindingCall.h"

#include "ProgramFiles.h"
#include "platform/Exception.h"
#include "platform/Strings.h"
#include "runtime/uSoapProcessor.h"
#include "toolkit/NameNotFound.h"
#include "toolkit/WSDLReader.h"

#include <algorithm>
#include <cctype>

namespace narvo {

namespace {

using wsdlschema::TMember;
using wsdlschema::TSchemaType;
using wsdlschema::TTypeRef;

// Nested values are offered in the grid this deep; deeper ones (and recursive types) are one
// row whose value is written as XML.
constexpr int MaxGridDepth = 6;
// A path in a test file is bounded the same way a hand-written one would be.
constexpr size_t MaxPathSteps = 64;

// rpc/encoded is the shape TesterShaped reports. Such calls get the tester's SOAPAction rule and
// the WSDL URI as their endpoint unless the test names others.
bool IsRpcEncoded(const wsdlschema::TOperation& Op) {
  return Op.Style == wsdlschema::TStyle::Rpc && Op.Use == wsdlschema::TUse::Encoded;
}

// Document style without a wrapper: each part is a whole top-level element of the body.
bool IsBare(const wsdlschema::TOperation& Op) {
  return Op.Style == wsdlschema::TStyle::Document && !Op.Wrapped;
}

// The top-level elements of one direction: the wrapper's children, or one per part.
std::vector<TMember> Roots(const TBindingCall& Call, bool Output) {
  // A wrapped document operation's roots are the wrapper element's children. Every other style
  // builds one root per part that goes in the asked direction.
  const wsdlschema::TOperation& op = Call.Operation;
  if (op.Style == wsdlschema::TStyle::Document && op.Wrapped) {
    return Output ? op.Output.Children : op.Input.Children;
  }
  std::vector<TMember> roots;
  for (const wsdlschema::TPart& part : op.Parts) {
    // Direction 0 makes a part output-only, -1 input-only, and any other value both. For example,
    // -1 gives in true and out false.
    const bool in = part.Direction != 0;
    const bool out = part.Direction != -1;
    if (Output ? !out : !in) {
      continue;
    }
    TMember m;
    // Only a bare operation's element parts take their element's local name and namespace. Type
    // parts and rpc parts keep the part name and no namespace.
    const bool element = IsBare(op) && part.IsElement;
    m.Name = element ? part.Local : part.Name;
    m.Namespace = element ? part.Namespace : std::string();
    m.Type = part.Type;
    m.Nillable = part.Nillable;
    roots.push_back(std::move(m));
  }
  return roots;
}

// The members of a defined complex type, its bases' first; empty for any other type.
std::vector<const TMember*> MembersOf(const TBindingCall& Call, const TTypeRef& Type) {
  // Walks Extends from the named type down to its bases. The walk stops at a reference that is not
  // a defined, in-range type, at a simple or simple-content type, at a type already seen (a
  // cycle), or after 64 steps.
  std::vector<const TSchemaType*> chain;
  TTypeRef at = Type;
  while (at.Kind == TTypeRef::Defined && at.Index >= 0 &&
         static_cast<size_t>(at.Index) < Call.Types.size() && chain.size() < MaxPathSteps) {
    const TSchemaType& t = Call.Types[static_cast<size_t>(at.Index)];
    if (t.Kind != TSchemaType::Complex || t.SimpleContent ||
        std::find(chain.begin(), chain.end(), &t) != chain.end()) {
      break;
    }
    chain.push_back(&t);
    at = t.Extends;
  }
  std::vector<const TMember*> members;
  // Walked in reverse so base members come first. For C extends B extends A, the chain is C,B,A
  // and the members come out A's, B's, C's. Wildcards and unnamed members are left out.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const TMember& m : (*it)->Members) {
      if (!m.Any && !m.Name.empty()) {
        members.push_back(&m);
      }
    }
  }
  return members;
}

// Names are compared exactly, with case, unlike the service, port and operation lookups.
const TMember* FindMember(const std::vector<TMember>& Roots, std::string_view Name) {
  for (const TMember& m : Roots) {
    if (m.Name == Name) {
      return &m;
    }
  }
  return nullptr;
}

const TMember* FindMember(const std::vector<const TMember*>& Members, std::string_view Name) {
  for (const TMember* m : Members) {
    if (m->Name == Name) {
      return m;
    }
  }
  return nullptr;
}

// Depth-first: one row per leaf. A member becomes a single row when its type has no members, is
// already on Chain (recursion), or sits six levels deep. Chain holds the type indices of the
// enclosing members and is pushed and popped around the children.
void AddGridRows(const TBindingCall& Call, const TMember& Member, const std::string& Prefix,
                 int Depth, std::vector<int>& Chain, std::vector<TGridRow>& Rows) {
  // A repeated member offers only its first occurrence. For example, "item" under prefix "order."
  // gives "order.item[0]".
  const std::string path = Prefix + Member.Name + (Member.Repeated ? "[0]" : "");
  const std::vector<const TMember*> members = MembersOf(Call, Member.Type);
  const bool recursive = Member.Type.Kind == TTypeRef::Defined &&
                         std::find(Chain.begin(), Chain.end(), Member.Type.Index) != Chain.end();
  if (members.empty() || recursive || Depth >= MaxGridDepth) {
    Rows.push_back({path, ""});
    return;
  }
  Chain.push_back(Member.Type.Index);
  for (const TMember* m : members) {
    AddGridRows(Call, *m, path + ".", Depth + 1, Chain, Rows);
  }
  Chain.pop_back();
}

// One step of a row's path: an element name and the occurrence it picks.
struct TStep {
  std::string Name;
  size_t Index = 0;
};

// Splits "a.b[2].c" into the steps a(0), b(2), c(0). It throws on an empty name (".a", "a..b",
// "a."), a missing "]", a non-digit index, or text after an index such as "a[1]b".
std::vector<TStep> ParsePath(const std::string& Path) {
  const auto bad = [&](const char* Why) {
    return Exception("Parameter \"" + Path + "\": " + Why +
                     " (a path is element names joined by \".\", each with an optional [index])");
  };
  std::vector<TStep> steps;
  size_t i = 0;
  while (true) {
    // Checked before each step, so a path has at most 64 steps.
    if (steps.size() >= MaxPathSteps) {
      throw bad("too many steps");
    }
    TStep step;
    const size_t begin = i;
    while (i < Path.size() && Path[i] != '.' && Path[i] != '[') {
      ++i;
    }
    step.Name = Path.substr(begin, i - begin);
    if (step.Name.empty()) {
      throw bad("an element name is missing");
    }
    if (i < Path.size() && Path[i] == '[') {
      const size_t close = Path.find(']', i);
      const std::string digits =
          close == std::string::npos ? std::string() : Path.substr(i + 1, close - i - 1);
      // An index of at most six digits keeps stoul within range. A missing "]" leaves digits empty
      // and lands here too.
      if (digits.empty() || digits.size() > 6 ||
          !std::all_of(digits.begin(), digits.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        throw bad("the index is not a number");
      }
      step.Index = static_cast<size_t>(std::stoul(digits));
      i = close + 1;
    }
    steps.push_back(std::move(step));
    if (i == Path.size()) {
      return steps;
    }
    if (Path[i] != '.') {
      throw bad("unexpected text after an index");
    }
    ++i;
  }
}

// An input value being built: an element, its occurrence, and what it holds.
struct TNode {
  std::string Name, Namespace;
  size_t Index = 0;
  std::string Text;
  bool Xml = false;
  std::vector<TNode> Children;
};

// Returns the node with the same name and index, creating one if none exists. Only the first row
// to create a node sets its namespace.
TNode& NodeFor(std::vector<TNode>& Nodes, const TStep& Step, const std::string& Namespace) {
  for (TNode& n : Nodes) {
    if (n.Name == Step.Name && n.Index == Step.Index) {
      return n;
    }
  }
  // Occurrences of one element stay together and in index order, wherever the rows put them.
  auto at = Nodes.end();
  // With a[0], b[0], a[2] present, adding a[1] passes a[0], which sets the position after it, then
  // stops at a[2], which has the higher index. The result is a[0], b[0], a[1], a[2]. A new name
  // goes at the end.
  for (auto it = Nodes.begin(); it != Nodes.end(); ++it) {
    if (it->Name == Step.Name) {
      at = it->Index > Step.Index ? it : it + 1;
      if (it->Index > Step.Index) {
        break;
      }
    }
  }
  TNode node;
  node.Name = Step.Name;
  node.Namespace = Namespace;
  node.Index = Step.Index;
  return *Nodes.insert(at, std::move(node));
}

// Xml is not carried over: only one-step rows set it, so nested nodes hold only text or children.
TSoapElement ElementOf(const TNode& Node) {
  TSoapElement e;
  e.Name = Node.Name;
  e.Namespace = Node.Namespace;
  e.Text = Node.Text;
  for (const TNode& c : Node.Children) {
    e.Children.push_back(ElementOf(c));
  }
  return e;
}

// Leading blanks are skipped: "  <a/>" counts as XML, while "" and "   " do not.
bool LooksLikeXml(std::string_view Value) {
  const size_t first = Value.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && Value[first] == '<';
}

std::string ShownValue(const std::string& Value) {
  return Value.empty() ? std::string("[Empty return value]") : "\"" + Value + "\"";
}

} // namespace

bool TBindingCall::TesterShaped() const {
  return IsRpcEncoded(Operation);
}

// SOAP 1.2 ports are read as well, not only the SOAP 1.1 ones.
wsdlschema::TSchemaView LoadTesterView(const std::string& URI) {
  const auto reader = CreateWSDLReader();
  // SOAP 1.2 ports beside the SOAP 1.1 ones, in document order, as the window lists them.
  reader->SetProperty("Soap12Ports", Variant(u"all"));
  return wsdlschema::LoadSchemaView(URI, *reader);
}

// On a miss, the exception names the level and lists the names that do exist there.
std::shared_ptr<const TBindingCall> FindBindingCall(const wsdlschema::TSchemaView& View,
                                                    std::string_view Service, std::string_view Port,
                                                    std::string_view Operation) {
  // Worded as the WSDL model words its own lookups, naming what there is instead.
  const auto names = [](const auto& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
      out.push_back(item.Name);
    }
    return out;
  };
  const auto service = std::find_if(View.Services.begin(), View.Services.end(),
                                    [&](const auto& s) { return SameText(s.Name, Service); });
  if (service == View.Services.end()) {
    throw Exception(
        NameNotFoundText("Service", "services", Service, "", "the document", names(View.Services)));
  }
  const auto port = std::find_if(service->Ports.begin(), service->Ports.end(),
                                 [&](const auto& p) { return SameText(p.Name, Port); });
  if (port == service->Ports.end()) {
    throw Exception(NameNotFoundText("Port", "ports", Port, " in service \"" + service->Name + "\"",
                                     "it", names(service->Ports)));
  }
  const auto op = std::find_if(port->Operations.begin(), port->Operations.end(),
                               [&](const auto& o) { return SameText(o.Name, Operation); });
  if (op == port->Operations.end()) {
    throw Exception(NameNotFoundText("Operation", "operations", Operation,
                                     " in port \"" + port->Name + "\"", "it",
                                     names(port->Operations)));
  }
  auto call = std::make_shared<TBindingCall>();
  call->Operation = *op;
  call->Address = port->Address;
  // Type references are indices into this table, so the call keeps a whole copy and stays usable
  // without the view.
  call->Types = View.Types;
  call->Soap = port->Soap;
  call->UsingAddressing = port->UsingAddressing;
  return call;
}

// Input rows come first in root order. Outputs stay one unnested "OUT" row each, since they are
// read back as whole elements.
std::vector<TGridRow> BindingGridRows(const TBindingCall& Call) {
  std::vector<TGridRow> rows;
  std::vector<int> chain;
  for (const TMember& m : Roots(Call, false)) {
    AddGridRows(Call, m, "", 0, chain, rows);
  }
  for (const TMember& m : Roots(Call, true)) {
    rows.push_back({"OUT " + m.Name, ""});
  }
  return rows;
}

// The marker SoapActionFromWsdl, or an empty text with a binding that is not tester-shaped,
// selects the WSDL's action. An empty text otherwise, or the tester-rule marker, applies
// StressSoapAction. Any other text is sent as typed. For example, an empty text with an
// rpc/encoded binding gives the tester rule.
std::string StressSoapActionOf(const TStressTest& Test) {
  const bool fromWsdl = Test.SoapAction == SoapActionFromWsdl ||
                        (Test.SoapAction.empty() && Test.Binding && !Test.Binding->TesterShaped());
  if (fromWsdl) {
    if (!Test.Binding) {
      throw Exception("The SOAPAction is to come from the WSDL, but operation \"" + Test.Operation +
                      "\" was not read from it");
    }
    return Test.Binding->Operation.SoapAction;
  }
  if (Test.SoapAction.empty() || Test.SoapAction == SoapActionTesterRule) {
    return StressSoapAction(Test.Port, Test.Operation);
  }
  return Test.SoapAction;
}

// Typed text wins. Otherwise a non-tester-shaped binding with an address gives the port's address,
// and anything else, including no binding, gives the WSDL URI.
std::string StressEndpointOf(const TStressTest& Test) {
  if (!Test.Endpoint.empty()) {
    return Test.Endpoint;
  }
  if (Test.Binding && !Test.Binding->TesterShaped() && !Test.Binding->Address.empty()) {
    return Test.Binding->Address;
  }
  return Test.URI;
}

void ApplyBindingVersion(const TBindingCall& Call, TSoapCallOptions& Options) {
  const bool soap12 = Call.Soap == wsdlschema::TSoapVersion::Soap12;
  Options.Version = soap12 ? TSoapVersion::Soap12 : TSoapVersion::Soap11;
  // A SOAP 1.1 call without addressing has no use for it and is sent as it always was. Empty
  // when the document names no action: the processor then sends the SOAPAction.
  if (soap12 || Call.UsingAddressing) {
    Options.Action = Call.Operation.InputAction;
  }
}

// Test.Binding must be set, since it is dereferenced. A wrapped operation sends the wrapper
// element's name and namespace as the method, qualified as the wrapper says. A bare one qualifies
// every parameter.
void BeginBindingCall(TSoapCallProcessor& Processor, const TStressTest& Test) {
  const TBindingCall& call = *Test.Binding;
  const wsdlschema::TOperation& op = call.Operation;
  TSoapCallOptions options;
  std::string method = op.Name;
  options.Namespace = op.Namespace;
  options.Style = op.Style == wsdlschema::TStyle::Rpc ? TSoapStyle::Rpc : TSoapStyle::Document;
  options.Use = op.Use == wsdlschema::TUse::Encoded ? TSoapUse::Encoded : TSoapUse::Literal;
  if (op.Style == wsdlschema::TStyle::Document && op.Wrapped) {
    method = op.Input.Name;
    options.Namespace = op.Input.Namespace;
    options.QualifiedParameters = op.Input.ElementQualified;
  } else if (IsBare(op)) {
    options.QualifiedParameters = true;
    options.Bare = true;
  }
  ApplyBindingVersion(call, options);

  // The rows become element trees before anything is sent, so a malformed path sends nothing.
  const std::vector<TMember> roots = Roots(call, false);
  // Only a wrapped, qualified operation gives its top-level nodes a namespace here. Deeper nodes
  // take their member's namespace.
  const std::string qualified =
      op.Style == wsdlschema::TStyle::Document && op.Wrapped && op.Input.ElementQualified
          ? op.Input.Namespace
          : std::string();
  std::vector<TNode> nodes;
  for (const TGridRow& row : Test.Rows) {
    if (IsOutputRow(row.Name) || Trim(row.Name).empty()) {
      continue;
    }
    const std::vector<TStep> steps = ParsePath(row.Name);
    // Follow the schema along the path: each element's namespace, and whether it may be left
    // out, which an empty value then does.
    const TMember* member = FindMember(roots, steps.front().Name);
    bool optional = member && (member->Optional || member->Repeated);
    std::vector<TNode>* level = &nodes;
    TNode* node = nullptr;
    std::vector<const TMember*> found;
    for (size_t k = 0; k < steps.size(); ++k) {
      if (k > 0) {
        member = member ? FindMember(MembersOf(call, member->Type), steps[k].Name) : nullptr;
        optional = member && (member->Optional || member->Repeated);
      }
      found.push_back(member);
    }
    // For example, with "a.b" where b is optional, an empty value skips the row. If only a is
    // optional, the row is sent as an empty b.
    if (row.Value.empty() && optional) {
      continue;
    }
    for (size_t k = 0; k < steps.size(); ++k) {
      // A step the schema does not know inherits its parent node's namespace.
      const std::string ns = k == 0     ? qualified
                             : found[k] ? found[k]->Namespace
                                        : (node ? node->Namespace : std::string());
      node = &NodeFor(*level, steps[k], ns);
      level = &node->Children;
    }
    // When two rows name the same path, the later one's text and Xml flag win.
    node->Text = row.Value;
    node->Xml = steps.size() == 1 && LooksLikeXml(row.Value);
  }

  // The binding decides, on every call, so the runs that make the processors need not know.
  Processor.SetAddressing(call.UsingAddressing ? TWsaVersion::W3C2005 : TWsaVersion::None);
  Processor.BeginMethod(method, StressSoapActionOf(Test), options);
  // Parameters go out in the order nodes were first created, with occurrences of one name kept
  // together.
  for (const TNode& node : nodes) {
    TSoapInputParameter& param = Processor.AddInputParam(node.Name);
    if (node.Xml) {
      param.SetAsXML(Utf8ToUtf16(node.Text));
    } else if (node.Children.empty()) {
      param.SetAsWideString(Utf8ToUtf16(node.Text));
    } else {
      param.SetAsElement(ElementOf(node));
    }
  }
}

void MakeBindingCall(TSoapCallProcessor& Processor, const TStressTest& Test) {
  BeginBindingCall(Processor, Test);
  Processor.EndMethod();
}

// Output rows missing from the answer throw unless the schema marks them optional, repeated or
// nillable. A row whose name the schema lacks counts as required, single and unqualified.
std::vector<std::string> ReadBindingOutputs(TSoapCallProcessor& Processor,
                                            const TStressTest& Test) {
  const TBindingCall& call = *Test.Binding;
  const std::vector<TMember> roots = Roots(call, true);
  std::vector<std::string> lines;
  for (const TGridRow& row : Test.Rows) {
    if (!IsOutputRow(row.Name)) {
      continue;
    }
    const std::string name = OutputName(row.Name);
    const TMember* member = FindMember(roots, name);
    // A bare operation's namespaced output is asked for as "{namespace}name".
    const std::string wire = IsBare(call.Operation) && member && !member->Namespace.empty()
                                 ? "{" + member->Namespace + "}" + name
                                 : name;
    const std::vector<TSoapElement> found = Processor.GetOutputElements(wire);
    const bool optional = member && (member->Optional || member->Repeated || member->Nillable);
    if (found.empty() && !optional) {
      throw Exception("Output Parameter \"" + name + "\" not found");
    }
    const auto shown = [](const TSoapElement& e) {
      // Nil and empty values show as "[Empty return value]". An element with children shows as its
      // XML, and any other element as its quoted text.
      return ShownValue(e.Nil ? std::string() : e.Children.empty() ? e.Text : e.Xml());
    };
    // Each occurrence gets its own line. For example, two found "item" elements give item[0]="x"
    // and item[1]="y".
    if (member && member->Repeated) {
      for (size_t k = 0; k < found.size(); ++k) {
        lines.push_back(name + "[" + std::to_string(k) + "]=" + shown(found[k]));
      }
      if (found.empty()) {
        lines.push_back(name + "=" + ShownValue(""));
      }
    } else {
      lines.push_back(name + "=" + (found.empty() ? ShownValue("") : shown(found.front())));
    }
  }
  return lines;
}

// A blank message is replaced by one built from the SOAP fault's code, or by a general text when
// there is no fault.
std::string StressErrorText(const std::exception& Error) {
  std::string text = Error.what();
  if (Trim(text).empty()) {
    const auto* fault = dynamic_cast<const ESoapCallException*>(&Error);
    if (fault && !Trim(fault->FaultCode).empty()) {
      text = "SOAP fault " + fault->FaultCode + " (the fault has no fault string)";
    } else if (fault) {
      text = "SOAP fault without a fault code or fault string";
    } else {
      text = "The call failed and gave no reason";
    }
  }
  // Line breaks become spaces so one error stays one log line.
  for (char& c : text) {
    if (c == '\r' || c == '\n') {
      c = ' ';
    }
  }
  return text;
}

} // namespace narvo
