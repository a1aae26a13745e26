#include "uSoapIntfBuilder.h"

#include "platform/Strings.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

namespace narvo {

ESoapInterfaceBuilderLoadError::ESoapInterfaceBuilderLoadError(const std::string& WSDL)
    : Exception("SoapInterfaceBuilder failed to Load \"" + WSDL + "\"") {}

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

// Words the compiler reserves in Delphi mode; a name equal to one of them (in any case) cannot
// stand as an identifier without the "&" escape.
constexpr std::array<std::string_view, 66> kReservedWords = {
    "and",
    "array",
    "as",
    "asm",
    "begin",
    "case",
    "class",
    "const",
    "constructor",
    "destructor",
    "dispinterface",
    "div",
    "do",
    "downto",
    "else",
    "end",
    "except",
    "exports",
    "file",
    "finalization",
    "finally",
    "for",
    "function",
    "goto",
    "if",
    "implementation",
    "in",
    "inherited",
    "initialization",
    "inline",
    "interface",
    "is",
    "label",
    "library",
    "mod",
    "nil",
    "not",
    "object",
    "of",
    "operator",
    "or",
    "out",
    "packed",
    "procedure",
    "program",
    "property",
    "raise",
    "record",
    "repeat",
    "resourcestring",
    "set",
    "shl",
    "shr",
    "string",
    "then",
    "threadvar",
    "to",
    "try",
    "type",
    "unit",
    "until",
    "uses",
    "var",
    "while",
    "with",
    "xor",
};
static_assert(std::is_sorted(kReservedWords.begin(), kReservedWords.end()));

bool IsIdentChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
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

std::string PascalIdentifier(std::string_view Name) {
  std::string id(Name);
  std::replace_if(
      id.begin(), id.end(), [](char c) { return !IsIdentChar(c); }, '_');
  if (id.empty() || (id[0] >= '0' && id[0] <= '9')) {
    id.insert(0, "_");
  }
  if (id.size() >= 2 && id.size() <= 14) {
    const std::string lower = LowerCase(id);
    if (std::binary_search(kReservedWords.begin(), kReservedWords.end(), lower)) {
      return "&" + id;
    }
  }
  return id;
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
};

TPart ReadPart(const ISoapMapper& m) {
  return {Narrow(m.elementName()), SoapTypeFromXSDName(Narrow(m.elementType())), m.isInput(),
          m.callIndex()};
}

// Fetches the next part of an enumeration; false at its end.
bool NextPart(IEnumSoapMappers& parts, TPart& part) {
  std::shared_ptr<ISoapMapper> m;
  int32_t fetched = 0;
  parts.Next(1, m, fetched);
  if (fetched != 1 || !m) {
    return false;
  }
  part = ReadPart(*m);
  return true;
}

std::shared_ptr<IEnumSoapMappers> PartsOf(IWSDLOperation& op) {
  std::shared_ptr<IEnumSoapMappers> parts;
  op.GetOperationParts(parts);
  return parts;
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

std::string TSoapInterfaceBuilder::ParameterList(bool& HasResult) {
  if (!Operation) {
    throw EAssertionFailed("ParameterList needs a current operation");
  }
  std::string list;
  std::string resultType;
  HasResult = false;
  auto parts = PartsOf(*Operation);
  TPart p;
  while (parts && NextPart(*parts, p)) {
    const std::string type = TypeNameFor(p.Kind);
    std::string entry;
    if (p.Direction == 0 && p.CallIndex < 0) {
      // The return value; a later one replaces an earlier one.
      resultType = type;
      HasResult = true;
      continue;
    }
    const std::string name = PascalIdentifier(p.Name);
    if (p.Direction == 0) {
      entry = "out " + name + ": " + type;
    } else if (p.Direction == 1) {
      entry = "var " + name + ": " + type;
    } else {
      entry = (IsConstInput(p.Kind) ? "const " : "") + name + ": " + type;
    }
    list += list.empty() ? "(" : "; ";
    list += entry;
  }
  if (!list.empty()) {
    list += ")";
  }
  if (HasResult) {
    list += ": " + resultType;
  }
  return list;
}

void TSoapInterfaceBuilder::WriteDeclarations(TUnitWriter& Writer) {
  WalkOperations([&] {
    bool hasResult = false;
    const std::string params = ParameterList(hasResult);
    Writer.WriteFmt(hasResult ? "    function %s%s;\r\n" : "    procedure %s%s;\r\n",
                    {PascalIdentifier(Narrow(Operation->name())), params});
  });
}

void TSoapInterfaceBuilder::WriteMethodBody(TUnitWriter& Writer) {
  bool hasResult = false;
  const std::string params = ParameterList(hasResult);
  const std::string opName = Narrow(Operation->name());
  Writer.WriteFmt(hasResult ? "function %s.%s%s;" : "procedure %s.%s%s;",
                  {Writer.CurrentClass(), PascalIdentifier(opName), params});
  Writer.WriteLine("\r\nbegin");
  Writer.WriteFmt("   CallProcessor.BeginMethod(%s, %s);\r\n",
                  {QuotedLiteral(opName), QuotedLiteral(Narrow(Operation->soapAction()))});
  // One enumeration of the parts for the inputs and, after Reset, for the outputs.
  auto parts = PartsOf(*Operation);
  TPart p;
  // The declared result is the last return-value part; an earlier one would be assigned to a
  // result of another type (which does not compile) or be overwritten at once, so only the
  // last one is read.
  int index = 0;
  int resultIndex = -1;
  for (; parts && NextPart(*parts, p); ++index) {
    if (p.Direction == 0 && p.CallIndex < 0) {
      resultIndex = index;
    }
    if (p.Direction != -1 && p.Direction != 1) {
      continue;
    }
    const std::string id = PascalIdentifier(p.Name);
    std::string line = FormatText("   CallProcessor.AddInputParam(%s).SetAs%s",
                                  {QuotedLiteral(p.Name), InputAccessorSuffix(p.Kind)});
    if (IsDateTimeKind(p.Kind)) {
      line += FormatText("Ex(%s, %s);", {id, SoapDataTypeNames[p.Kind]});
    } else {
      line += FormatText("(%s);", {id});
    }
    Writer.WriteLine(line);
  }
  Writer.WriteLine("   CallProcessor.EndMethod;");
  if (parts) {
    parts->Reset();
  }
  for (index = 0; parts && NextPart(*parts, p); ++index) {
    if (p.Direction == 0 && p.CallIndex < 0) {
      if (index != resultIndex) {
        continue;
      }
      Writer.WriteFmt("   Result := CallProcessor.GetResult.As%s;\r\n",
                      {OutputAccessorSuffix(p.Kind)});
    } else if (p.Direction == 0 || p.Direction == 1) {
      Writer.WriteFmt(
          "   %s := CallProcessor.GetOutputParam(%s).As%s;\r\n",
          {PascalIdentifier(p.Name), QuotedLiteral(p.Name), OutputAccessorSuffix(p.Kind)});
    }
  }
  Writer.WriteLine("end;\r\n");
}

void TSoapInterfaceBuilder::GenerateUnit(const std::string& FileName) {
  TFileStream stream(FileName, TFileMode::Create);
  TUnitWriter writer(stream);

  writer.WriteFmt("unit %s;\r\n\r\ninterface\r\n\r\n", {UnitNameOf(FileName)});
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
    WalkOperations([&] { WriteMethodBody(writer); });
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
