#include "uUnitWriter.h"

#include "platform/Exception.h"
#include "platform/Strings.h"
#include "toolkit/HttpTransport.h"

#include <algorithm>
#include <array>

namespace narvo {

TFactoryInfo::TFactoryInfo(std::string PortName, std::string FactoryName, std::string InterfaceName,
                           std::string ClassName, std::string Location)
    : FactoryName(std::move(FactoryName)), InterfaceName(std::move(InterfaceName)),
      ClassName(std::move(ClassName)), PortName(std::move(PortName)),
      Location(std::move(Location)) {}

namespace {

// Words the compiler reserves in Delphi mode (fpc -Mdelphi), and the parameter modifiers
// "constref" and "out", which it reads as such where a parameter's name would stand. A name equal
// to one of them, in any case, cannot stand as an identifier without the "&" escape. "inline"
// and "operator" are reserved in other modes only; escaping them does no harm and keeps the
// names they always had.
constexpr std::array<std::string_view, 69> kReservedWords = {
    "and",
    "array",
    "as",
    "asm",
    "begin",
    "bitpacked",
    "case",
    "class",
    "const",
    "constref",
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
    "otherwise",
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

constexpr std::string_view kUnitScopeNames[] = {
    // The implementation section's uses clause and the base class of every proxy class.
    "System", "Classes", "uSoapProcessor", "TSoapObject", "ISoapConnectorProperties",
    // The declared types of parameters and results: a class of that name declared in the
    // implementation section would stand for them in every declaration after it.
    "Variant", "WideString", "Boolean", "Single", "Double", "Currency", "ShortInt", "SmallInt",
    "Integer", "Int64", "Byte", "Word", "Cardinal", "TDateTime"};

constexpr std::string_view kClassScopeNames[] = {
    // TObject
    "Create", "Destroy", "NewInstance", "FreeInstance", "SafeCallException", "DefaultHandler",
    "Free", "InitInstance", "CleanupInstance", "ClassType", "ClassInfo", "ClassName", "ClassNameIs",
    "ClassParent", "InstanceSize", "InheritsFrom", "StringMessageTable", "MethodAddress",
    "MethodName", "FieldAddress", "AfterConstruction", "BeforeDestruction", "DefaultHandlerStr",
    "Dispatch", "DispatchStr", "GetInterface", "GetInterfaceByStr", "GetInterfaceWeak",
    "GetInterfaceEntry", "GetInterfaceEntryByStr", "GetInterfaceTable", "UnitName",
    "QualifiedClassName", "Equals", "GetHashCode", "ToString",
    // TInterfacedObject and IUnknown
    "FRefCount", "FDestroyCount", "QueryInterface", "_AddRef", "_Release", "RefCount",
    // TSoapObject and ISoapConnectorProperties
    "FHandle", "FCallProcessor", "GetPropValue", "SetPropValue", "AssignProperties",
    "WriteProperties", "ReadProperties", "CallProcessor",
    // ISoapCallSettings, which TSoapObject implements
    "SetCredentials", "ClearCredentials", "SetAddressing", "SetTimeout", "SetEndPointURL",
    "GetEndPointURL", "GetCallProcessor",
    // The data kind constants of date and time inputs.
    "xsdDate", "xsdTime", "xsdTimeInstant"};

constexpr std::string_view kMethodScopeNames[] = {"Result",  "Self",    "CallProcessor",
                                                  "xsdDate", "xsdTime", "xsdTimeInstant"};

bool IsIdentChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Characters outside letters, digits and "_" to "_", and "_" in front of a leading digit or of
// nothing.
std::string CleanIdentifier(std::string_view Name) {
  std::string id(Name);
  std::replace_if(
      id.begin(), id.end(), [](char c) { return !IsIdentChar(c); }, '_');
  if (id.empty() || IsDigit(id[0])) {
    id.insert(0, "_");
  }
  return id;
}

bool IsPlainIdentifier(std::string_view s) {
  return !s.empty() && !IsDigit(s[0]) && std::all_of(s.begin(), s.end(), IsIdentChar) &&
         !IsReservedWord(s);
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Removes suffix when s ends with it and at least two characters stay in front of it.
bool CutSuffix(std::string& s, std::string_view suffix) {
  if (s.size() >= suffix.size() + 2 && EndsWith(s, suffix)) {
    s.resize(s.size() - suffix.size());
    return true;
  }
  return false;
}

constexpr char kPathDelim = '/';

// The compiler takes a dotted unit name whose every segment is an identifier, and nothing else;
// such a name stays as it is, any other is cleaned into one identifier.
std::string ValidUnitName(std::string_view Name) {
  bool valid = true;
  for (size_t start = 0; valid;) {
    const size_t end = std::min(Name.find('.', start), Name.size());
    valid = IsPlainIdentifier(Name.substr(start, end - start));
    if (end == Name.size()) {
      break;
    }
    start = end + 1;
  }
  return valid ? std::string(Name) : CleanIdentifier(Name);
}

} // namespace

bool IsReservedWord(std::string_view Name) {
  if (Name.size() < 2 || Name.size() > 14) {
    return false;
  }
  return std::binary_search(kReservedWords.begin(), kReservedWords.end(), LowerCase(Name));
}

std::string PascalIdentifier(std::string_view Name) {
  std::string id = CleanIdentifier(Name);
  return IsReservedWord(id) ? "&" + id : id;
}

std::span<const std::string_view> UnitScopeNames() {
  return kUnitScopeNames;
}
std::span<const std::string_view> ClassScopeNames() {
  return kClassScopeNames;
}
std::span<const std::string_view> MethodScopeNames() {
  return kMethodScopeNames;
}

TIdentifierScope::TIdentifierScope(std::span<const std::string_view> Taken) : FFixed(Taken) {}

size_t TIdentifierScope::TNoCaseHash::operator()(std::string_view Name) const {
  size_t h = 14695981039346656037ull; // FNV-1a over the lower-case bytes
  for (const char c : Name) {
    h = (h ^ static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)) *
        1099511628211ull;
  }
  return h;
}

bool TIdentifierScope::TNoCaseEqual::operator()(std::string_view A, std::string_view B) const {
  return SameText(A, B);
}

void TIdentifierScope::Take(std::string_view Identifier) {
  // Most names a scope is given again (the types every signature names) are there already.
  if (FTaken.find(Identifier) == FTaken.end()) {
    FTaken.emplace(Identifier);
  }
}

bool TIdentifierScope::IsTaken(std::string_view Identifier) const {
  // The fixed names are few and compared in place: a scope is made per method, and copying them
  // into the set each time would cost more than the comparisons.
  return std::any_of(FFixed.begin(), FFixed.end(),
                     [&](std::string_view name) {
                       return name.size() == Identifier.size() && SameText(name, Identifier);
                     }) ||
         (!FTaken.empty() && FTaken.find(Identifier) != FTaken.end());
}

std::string TIdentifierScope::Number(std::string_view Base,
                                     std::initializer_list<std::string_view> Prefixes,
                                     bool ReservedIsTaken) {
  std::string name; // one buffer for every prefixed candidate
  auto taken = [&](const std::string& candidate) {
    return std::any_of(Prefixes.begin(), Prefixes.end(), [&](std::string_view prefix) {
      name.assign(prefix).append(candidate);
      return IsTaken(name) || (ReservedIsTaken && IsReservedWord(name));
    });
  };
  std::string candidate(Base);
  if (taken(candidate)) {
    // Names are only ever added, so every number below the last one handed out for this base
    // is still taken: the search goes on from there, and a document with thousands of
    // operations of one name costs no more than one with a few.
    std::string key;
    for (const std::string_view prefix : Prefixes) {
      key += LowerCase(prefix) + "|";
    }
    int& last = FLast[key + LowerCase(Base)];
    int n = std::max(last, 1);
    do {
      candidate = std::string(Base) + "_" + std::to_string(++n);
    } while (taken(candidate));
    last = n;
  }
  for (const std::string_view prefix : Prefixes) {
    Take(std::string(prefix) + candidate);
  }
  return candidate;
}

std::string TIdentifierScope::Claim(std::string_view Name) {
  const std::string id = Number(CleanIdentifier(Name), {""}, false);
  return IsReservedWord(id) ? "&" + id : id;
}

std::string TIdentifierScope::ClaimBase(std::string_view Base,
                                        std::initializer_list<std::string_view> Prefixes) {
  return Number(Base, Prefixes, true);
}

std::string CleanPortName(std::string_view PortName) {
  std::string base(PortName);
  if (!CutSuffix(base, "SoapPort")) {
    CutSuffix(base, "Port");
  }
  std::replace(base.begin(), base.end(), '-', '_');
  std::replace(base.begin(), base.end(), '.', '_');
  return base;
}

std::string UnitFileName(std::string_view Location, std::string_view Directory) {
  // A URL without a path would otherwise give its user and password as the name.
  const std::string scrubbed = http::ScrubCredentials(Location);
  const std::string_view URI = scrubbed;
  std::string_view name = URI;
  const size_t slash = URI.rfind('/');
  if (slash != std::string_view::npos) {
    name = URI.substr(slash + 1);
  } else {
    // A location without "/" is a local path written the Windows way ("C:\Services\Calc.wsdl").
    const size_t sep = URI.find_last_of("\\:");
    if (sep != std::string_view::npos) {
      name = URI.substr(sep + 1);
    }
  }
  std::string base(name);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && base.find_first_of("\\:", dot) == std::string::npos) {
    base.resize(dot);
  }
  if (base.empty()) {
    base = "Unspecified";
  }
  base = ValidUnitName(base + "_Narvo");
  std::string file;
  if (!Directory.empty()) {
    file = Directory;
    if (file.back() != kPathDelim) {
      file += kPathDelim;
    }
  }
  return file + base + ".pas";
}

std::string UnitNameOf(std::string_view FileName) {
  const size_t slash = FileName.rfind(kPathDelim);
  std::string_view name = slash == std::string_view::npos ? FileName : FileName.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    name = name.substr(0, dot);
  }
  return ValidUnitName(name);
}

std::string FormatText(std::string_view Format, std::initializer_list<std::string_view> Args) {
  const std::vector<std::string_view> args(Args);
  std::string out;
  out.reserve(Format.size() + 64);
  size_t next = 0;
  auto invalid = [&]() {
    return EConvertError("Format '" + std::string(Format) +
                         "' invalid or incompatible with argument");
  };
  for (size_t i = 0; i < Format.size(); ++i) {
    const char c = Format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= Format.size()) {
      throw invalid();
    }
    if (Format[i] == '%') {
      out += '%';
      continue;
    }
    // An explicit index "%N:s" moves the argument pointer to N.
    size_t j = i;
    size_t index = 0;
    while (j < Format.size() && Format[j] >= '0' && Format[j] <= '9' && j - i < 9) {
      index = index * 10 + static_cast<size_t>(Format[j] - '0');
      ++j;
    }
    if (j > i && j < Format.size() && Format[j] == ':') {
      next = index;
      i = j + 1;
    }
    if (i >= Format.size() || (Format[i] != 's' && Format[i] != 'S') || next >= args.size()) {
      throw invalid();
    }
    out += args[next++];
  }
  return out;
}

TUnitWriter::TUnitWriter(TStream& Stream) : Stream(Stream), FScope(UnitScopeNames()) {}

void TUnitWriter::Write(std::string_view Text) {
  if (!Text.empty()) {
    Stream.WriteBuffer(Text.data(), Text.size());
  }
}

void TUnitWriter::WriteFmt(std::string_view Format, std::initializer_list<std::string_view> Args) {
  Write(FormatText(Format, Args));
}

void TUnitWriter::WriteLine(std::string_view Text) {
  Write(Text);
  Write("\r\n");
}

const TFactoryInfo& TUnitWriter::AddFactory(std::string_view PortName, std::string_view Location) {
  // The base becomes part of declarations and of a comment, so a character that cannot stand
  // in an identifier would let the port's name rewrite the unit's code; it becomes "_" too.
  std::string clean = CleanPortName(PortName);
  std::replace_if(
      clean.begin(), clean.end(), [](char c) { return !IsIdentChar(c); }, '_');
  // A later port whose names are taken (two ports of one base, or bases that differ only in
  // case) or would be reserved words gets a numbered base; the first one keeps its names.
  const std::string base = FScope.ClaimBase(clean, {"Co", "I", "T"});
  Factories.push_back(std::make_unique<TFactoryInfo>(std::string(PortName), "Co" + base, "I" + base,
                                                     "T" + base, std::string(Location)));
  return *Factories.back();
}

const TFactoryInfo& TUnitWriter::Factory(int Index) const {
  if (Index < 0 || Index >= FactoryCount()) {
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  }
  return *Factories[static_cast<size_t>(Index)];
}

void TUnitWriter::SelectFactory(std::string_view PortName, int Occurrence) {
  FCurrentClass.clear();
  for (const auto& f : Factories) {
    if (f->PortName == PortName && Occurrence-- == 0) {
      FCurrentClass = f->ClassName;
      FCurrentInterface = f->InterfaceName;
      return;
    }
  }
}

} // namespace narvo
