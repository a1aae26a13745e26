#include "uSoapIntfBuilder.h"

#include "platform/Strings.h"
#include "toolkit/HttpTransport.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

namespace narvo {

// The message reaches windows, terminals and logs, so a password in the location stays out.
ESoapInterfaceBuilderLoadError::ESoapInterfaceBuilderLoadError(const std::string& WSDL)
    : Exception("SoapInterfaceBuilder failed to Load \"" + http::ScrubCredentials(WSDL) + "\"") {}

std::string ESoapInterfaceBuilderLoadError::CauseMessage() const {
  if (!nested_ptr()) {
    return "";
  }
  try {
    std::rethrow_exception(nested_ptr());
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "";
  }
}

namespace {

struct TKindInfo {
  const char* TypeName;
  const char* InputSuffix;
  const char* OutputSuffix;
  bool ConstInput;
};

// One row per member of TSoapDataType, in enumeration order.
constexpr std::array<TKindInfo, TSoapDataTypeCount> kKinds = {{
    {"Variant", "Variant", "Variant", true},          // xsdAnyType
    {"WideString", "WideString", "WideString", true}, // xsdString
    {"Boolean", "Boolean", "Boolean", false},         // xsdBoolean
    {"Single", "Float", "Float", false},              // xsdFloat
    {"Double", "Float", "Float", false},              // xsdDouble
    {"Currency", "Currency", "Currency", true},       // xsdDecimal
    {"ShortInt", "Integer", "Integer", false},        // xsdByte
    {"SmallInt", "Integer", "Integer", false},        // xsdShort
    {"Integer", "Integer", "Integer", false},         // xsdInteger
    {"Int64", "Integer", "Int64", false},             // xsdLong
    {"Byte", "Integer", "Integer", false},            // xsdUnsignedByte
    {"Word", "Integer", "Integer", false},            // xsdUnsignedShort
    {"Cardinal", "Integer", "Integer", false},        // xsdUnsignedInt
    {"Int64", "Integer", "Int64", false},             // xsdUnsignedLong
    {"TDateTime", "DateTime", "DateTime", false},     // xsdDate
    {"TDateTime", "DateTime", "DateTime", false},     // xsdTime
    {"TDateTime", "DateTime", "DateTime", false},     // xsdTimeInstant
    {"Variant", "Variant", "Variant", true},          // xsdArrayOfString
    {"Variant", "Variant", "Variant", true},          // xsdArrayOfBoolean
    {"Variant", "Variant", "Variant", true},          // xsdArrayOfFloat
    {"Variant", "Variant", "Variant", true},          // xsdArrayOfDouble
    {"Variant", "Variant", "Variant", true},          // xsdArrayOfDecimal
    {"Variant", "Variant", "Variant", true},          // xsdArrayOfShort
    {"Variant", "Variant", "Variant", true},          // xsdArrayOfInt
    {"Variant", "Variant", "Variant", true},          // xsdArrayOfLong
    {"Variant", "Variant", "Variant", true},          // xsdBase64Binary
    {"Variant", "Variant", "Variant", true},          // xsdCustom
}};

const TKindInfo& KindOf(TSoapDataType t) {
  const auto i = static_cast<size_t>(t);
  return kKinds[i < kKinds.size() ? i : 0];
}

bool IsDateTimeKind(TSoapDataType t) {
  return TSoapDataTypeDateTime.Contains(t);
}

} // namespace

TSoapDataType SoapTypeFromXSDName(std::string_view XSDName) {
  static const std::map<std::string_view, TSoapDataType> kNames = {
      {"string", xsdString},
      {"boolean", xsdBoolean},
      {"float", xsdFloat},
      {"double", xsdDouble},
      {"decimal", xsdDecimal},
      {"byte", xsdByte},
      {"short", xsdShort},
      {"int", xsdInteger},
      {"long", xsdLong},
      {"unsignedByte", xsdUnsignedByte},
      {"unsignedShort", xsdUnsignedShort},
      {"unsignedInt", xsdUnsignedInt},
      {"unsignedLong", xsdUnsignedLong},
      {"date", xsdDate},
      {"time", xsdTime},
      {"dateTime", xsdTimeInstant},
      {"timeInstant", xsdTimeInstant},
      {"ArrayOfString", xsdArrayOfString},
      {"ArrayOfBoolean", xsdArrayOfBoolean},
      {"ArrayOfFloat", xsdArrayOfFloat},
      {"ArrayOfDouble", xsdArrayOfDouble},
      {"ArrayOfDecimal", xsdArrayOfDecimal},
      {"ArrayOfShort", xsdArrayOfShort},
      {"ArrayOfInt", xsdArrayOfInt},
      {"ArrayOfLong", xsdArrayOfLong},
      {"Base64Binary", xsdBase64Binary},
  };
  const auto it = kNames.find(XSDName);
  return it == kNames.end() ? xsdAnyType : it->second;
}

const char* TypeNameFor(TSoapDataType DataType) {
  return KindOf(DataType).TypeName;
}
const char* InputAccessorSuffix(TSoapDataType DataType) {
  return KindOf(DataType).InputSuffix;
}
const char* OutputAccessorSuffix(TSoapDataType DataType) {
  return KindOf(DataType).OutputSuffix;
}
bool IsConstInput(TSoapDataType DataType) {
  return KindOf(DataType).ConstInput;
}

std::string QuotedLiteral(std::string_view Text) {
  std::string out;
  bool open = false;
  for (const char c : Text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) {
      if (open) {
        out += '\'';
        open = false;
      }
      out += '#' + std::to_string(u);
      continue;
    }
    if (!open) {
      out += '\'';
      open = true;
    }
    out += c;
    if (c == '\'') {
      out += '\'';
    }
  }
  if (open) {
    out += '\'';
  }
  return out.empty() ? "''" : out;
}

namespace {

std::string Narrow(const std::u16string& s) {
  return Utf16ToUtf8(s);
}

// What the unit needs of one message part.
struct TPart {
  std::string Name;
  TSoapDataType Kind;
  int32_t Direction;
  int32_t CallIndex;
  std::string Id; // the parameter's identifier; empty for the function result

  // An output part that parameterOrder leaves out, or the first output of an operation without
  // parameterOrder: the reader numbers it -1.
  bool IsReturnValue() const { return Direction == 0 && CallIndex < 0; }
};

// What the unit needs of one operation: its parts in the document's order, each parameter with
// an identifier of its own, and the parameter list followed by the result type.
struct TMethodShape {
  std::vector<TPart> Parts;
  int ResultIndex = -1;      // the part read into Result, -1 for a procedure
  bool ResultByName = false; // Result is read by its part's name, not as the first output
  std::string Params;
};

TMethodShape ShapeOf(IWSDLOperation& op) {
  TMethodShape shape;
  std::shared_ptr<IEnumSoapMappers> parts;
  op.GetOperationParts(parts);
  // Parameters share the method's scope with the result and with what the body refers to.
  std::shared_ptr<ISoapMapper> m;
  int32_t fetched = 0;
  size_t returnValues = 0;
  for (; parts; m.reset()) {
    parts->Next(1, m, fetched);
    if (fetched != 1 || !m) {
      break;
    }
    TPart p{Narrow(m->elementName()), SoapTypeFromXSDName(Narrow(m->elementType())), m->isInput(),
            m->callIndex(), ""};
    returnValues += p.IsReturnValue() ? 1 : 0;
    shape.Parts.push_back(std::move(p));
  }
  // A function has one result, but parameterOrder may leave several outputs out of the order,
  // and each of them must still reach the caller. The first in message order becomes the
  // result and the others out parameters after the listed ones. The response then holds
  // several elements the order does not place, so every one of them, the result too, is read
  // by its own name.
  shape.ResultByName = returnValues > 1;
  std::vector<size_t> unlisted; // return values beyond the result, in message order
  for (size_t i = 0; i < shape.Parts.size(); ++i) {
    if (!shape.Parts[i].IsReturnValue()) {
      continue;
    }
    if (shape.ResultIndex < 0) {
      shape.ResultIndex = static_cast<int>(i);
    } else {
      unlisted.push_back(i);
    }
  }

  // Parameters share the method's scope with the result and with what the body refers to.
  TIdentifierScope scope(MethodScopeNames());
  const auto add = [&](TPart& p) {
    const std::string type = TypeNameFor(p.Kind);
    p.Id = scope.Claim(p.Name);
    std::string entry;
    if (p.Direction == 0) {
      entry = "out " + p.Id + ": " + type;
    } else if (p.Direction == 1) {
      entry = "var " + p.Id + ": " + type;
    } else {
      entry = (IsConstInput(p.Kind) ? "const " : "") + p.Id + ": " + type;
    }
    shape.Params += shape.Params.empty() ? "(" : "; ";
    shape.Params += entry;
  };
  for (TPart& p : shape.Parts) {
    if (!p.IsReturnValue()) {
      add(p);
    }
  }
  for (const size_t i : unlisted) {
    add(shape.Parts[i]);
  }
  if (!shape.Params.empty()) {
    shape.Params += ")";
  }
  if (shape.ResultIndex >= 0) {
    shape.Params +=
        std::string(": ") + TypeNameFor(shape.Parts[static_cast<size_t>(shape.ResultIndex)].Kind);
  }
  return shape;
}

} // namespace

TSoapInterfaceBuilder::TSoapInterfaceBuilder(const std::string& WSDL, const std::string& WSML,
                                             const TReaderSetup& Setup) {
  Reader = CreateWSDLReader();
  if (Setup) {
    Setup(*Reader);
  }
  try {
    Reader->Load(Utf8ToUtf16(WSDL), Utf8ToUtf16(WSML));
  } catch (const Exception&) {
    // Thrown from inside the handler, so the reader's error is kept as the nested one.
    throw ESoapInterfaceBuilderLoadError(WSDL);
  }
}

bool TSoapInterfaceBuilder::Accept(const TAcceptEvent& Hook, const std::string& Name) {
  bool accept = true;
  if (Hook) {
    Hook(*this, Name, accept);
  }
  return accept;
}

void TSoapInterfaceBuilder::WalkServices(const std::function<void()>& PerPort) {
  std::shared_ptr<IEnumWSDLService> services;
  Reader->GetSoapServices(services);
  if (!services) {
    return;
  }
  int32_t fetched = 0;
  for (services->Next(1, Service, fetched); fetched == 1 && Service;
       services->Next(1, Service, fetched)) {
    if (Accept(OnAcceptService, Narrow(Service->name()))) {
      WalkPorts(PerPort);
    }
  }
  Service.reset();
}

void TSoapInterfaceBuilder::WalkPorts(const std::function<void()>& PerPort) {
  if (!Service) {
    return;
  }
  std::shared_ptr<IEnumWSDLPorts> ports;
  Service->GetSoapPorts(ports);
  if (!ports) {
    return;
  }
  int32_t fetched = 0;
  for (ports->Next(1, Port, fetched); fetched == 1 && Port; ports->Next(1, Port, fetched)) {
    if (Accept(OnAcceptPort, Narrow(Port->name()))) {
      PerPort();
    }
  }
  Port.reset();
}

void TSoapInterfaceBuilder::WalkOperations(const std::function<void()>& PerOperation) {
  if (!Port) {
    return;
  }
  std::shared_ptr<IEnumWSDLOperations> operations;
  Port->GetSoapOperations(operations);
  if (!operations) {
    return;
  }
  int32_t fetched = 0;
  for (operations->Next(1, Operation, fetched); fetched == 1 && Operation;
       operations->Next(1, Operation, fetched)) {
    if (Accept(OnAcceptOperation, Narrow(Operation->name()))) {
      PerOperation();
    }
  }
  Operation.reset();
}

void TSoapInterfaceBuilder::WalkMethods(
    const std::function<void(const std::string& MethodName)>& PerMethod) {
  // Every walk over a port's operations hands out the same identifiers in the same order, so
  // the interface, the class and the method bodies agree. Operations of one name (overloads)
  // and names the class inherits are numbered; the name on the wire stays the operation's own.
  TIdentifierScope scope(ClassScopeNames());
  WalkOperations([&] { PerMethod(scope.Claim(Narrow(Operation->name()))); });
}

std::string TSoapInterfaceBuilder::ParameterList(bool& HasResult) {
  if (!Operation) {
    throw EAssertionFailed("ParameterList needs a current operation");
  }
  TMethodShape shape = ShapeOf(*Operation);
  HasResult = shape.ResultIndex >= 0;
  return std::move(shape.Params);
}

void TSoapInterfaceBuilder::WriteDeclarations(TUnitWriter& Writer) {
  WalkMethods([&](const std::string& MethodName) {
    const TMethodShape shape = ShapeOf(*Operation);
    Writer.WriteFmt(shape.ResultIndex >= 0 ? "    function %s%s;\r\n" : "    procedure %s%s;\r\n",
                    {MethodName, shape.Params});
  });
}

void TSoapInterfaceBuilder::WriteMethodBody(TUnitWriter& Writer, const std::string& MethodName) {
  const TMethodShape shape = ShapeOf(*Operation);
  const bool hasResult = shape.ResultIndex >= 0;
  Writer.WriteFmt(hasResult ? "function %s.%s%s;" : "procedure %s.%s%s;",
                  {Writer.CurrentClass(), MethodName, shape.Params});
  Writer.WriteLine("\r\nbegin");
  Writer.WriteFmt(
      "   CallProcessor.BeginMethod(%s, %s);\r\n",
      {QuotedLiteral(Narrow(Operation->name())), QuotedLiteral(Narrow(Operation->soapAction()))});
  for (const TPart& p : shape.Parts) {
    if (p.Direction != -1 && p.Direction != 1) {
      continue;
    }
    std::string line = FormatText("   CallProcessor.AddInputParam(%s).SetAs%s",
                                  {QuotedLiteral(p.Name), InputAccessorSuffix(p.Kind)});
    if (IsDateTimeKind(p.Kind)) {
      line += FormatText("Ex(%s, %s);", {p.Id, SoapDataTypeNames[p.Kind]});
    } else {
      line += FormatText("(%s);", {p.Id});
    }
    Writer.WriteLine(line);
  }
  Writer.WriteLine("   CallProcessor.EndMethod;");
  for (size_t index = 0; index < shape.Parts.size(); ++index) {
    const TPart& p = shape.Parts[index];
    if (static_cast<int>(index) == shape.ResultIndex) {
      if (shape.ResultByName) {
        Writer.WriteFmt("   Result := CallProcessor.GetOutputParam(%s).As%s;\r\n",
                        {QuotedLiteral(p.Name), OutputAccessorSuffix(p.Kind)});
      } else {
        Writer.WriteFmt("   Result := CallProcessor.GetResult.As%s;\r\n",
                        {OutputAccessorSuffix(p.Kind)});
      }
    } else if (p.Direction == 0 || p.Direction == 1) {
      Writer.WriteFmt("   %s := CallProcessor.GetOutputParam(%s).As%s;\r\n",
                      {p.Id, QuotedLiteral(p.Name), OutputAccessorSuffix(p.Kind)});
    }
  }
  Writer.WriteLine("end;\r\n");
}

void TSoapInterfaceBuilder::GenerateUnit(const std::string& FileName) {
  TFileStream stream(FileName, TFileMode::Create);
  TUnitWriter writer(stream);

  const std::string unitName = UnitNameOf(FileName);
  // A declaration of the unit's own name, or of a segment of a dotted one, would clash with it.
  writer.UnitScope().Take(unitName);
  for (size_t start = 0, dot = 0; dot != std::string::npos; start = dot + 1) {
    dot = unitName.find('.', start);
    writer.UnitScope().Take(unitName.substr(start, dot - start));
  }
  writer.WriteFmt("unit %s;\r\n\r\ninterface\r\n\r\n", {unitName});
  // A "type" keyword with no declaration after it does not compile, so a document without
  // ports gives a unit without it.
  bool typeWritten = false;

  // Interface pass: one interface per port, then the factories.
  WalkServices([&] {
    if (!typeWritten) {
      writer.Write("type \r\n\r\n");
      typeWritten = true;
    }
    const TFactoryInfo& f = writer.AddFactory(Narrow(Port->name()), Narrow(Port->address()));
    writer.WriteFmt("  %s = interface \r\n", {f.InterfaceName});
    WriteDeclarations(writer);
    writer.WriteLine("  end;\r\n");
  });
  for (int i = 0; i < writer.FactoryCount(); ++i) {
    const TFactoryInfo& f = writer.Factory(i);
    writer.WriteFmt("  %s = class\r\n    class function Create(const URI: String = %s):%s;\r\n"
                    "  end;\r\n\r\n",
                    {f.FactoryName, QuotedLiteral(f.Location), f.InterfaceName});
  }

  writer.Write("implementation\r\nuses Classes, uSoapProcessor;\r\n\r\n");

  // Implementation pass over a second walk. Ports that share a name each take their own record,
  // in the order the interface pass added them.
  std::map<std::string, int> seen;
  WalkServices([&] {
    const std::string portName = Narrow(Port->name());
    writer.SelectFactory(portName, seen[portName]++);
    writer.WriteFmt("type\r\n %s = class(TSoapObject, %s)\r\n",
                    {writer.CurrentClass(), writer.CurrentInterface()});
    WriteDeclarations(writer);
    writer.WriteLine(" end;");
    writer.WriteLine();
    writer.WriteFmt("{%s}\r\n", {writer.CurrentClass()});
    WalkMethods([&](const std::string& MethodName) { WriteMethodBody(writer, MethodName); });
  });

  for (int i = 0; i < writer.FactoryCount(); ++i) {
    const TFactoryInfo& f = writer.Factory(i);
    writer.WriteFmt("class function %s.Create(const URI: String):%s;\r\nbegin\r\n"
                    "  Result := %s.Create(URI);\r\nend;\r\n\r\n",
                    {f.FactoryName, f.InterfaceName, f.ClassName});
  }
  writer.WriteLine("end.");
  // A write the file system refuses may only show when the last buffered bytes go out; it must
  // not pass for success.
  stream.Flush();
}

std::string ImportWSDL(const std::string& URI, const std::string& Directory,
                       const TReaderSetup& Setup) {
  const std::string fileName = UnitFileName(URI, Directory);
  TSoapInterfaceBuilder builder(URI, "", Setup);
  builder.GenerateUnit(fileName);
  return fileName;
}

} // namespace narvo
