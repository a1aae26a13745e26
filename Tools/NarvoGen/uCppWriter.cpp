#include "uCppWriter.h"

#include "uUnitWriter.h"

#include "platform/Files.h"
#include "platform/Strings.h"
#include "toolkit/HttpTransport.h"
#include "toolkit/WellKnownUris.h"
#include "toolkit/XsdTypes.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace narvo {

namespace {

using wsdlschema::TMember;
using wsdlschema::TOperation;
using wsdlschema::TPart;
using wsdlschema::TSchemaType;
using wsdlschema::TSchemaView;
using wsdlschema::TTypeRef;

// Words a C++ identifier cannot be (keywords and alternative tokens), and macros the standard
// headers a proxy includes define; compared with case, as the compiler does.
constexpr std::string_view kCppWords[] = {
    "BUFSIZ",       "CHAR_BIT",     "CHAR_MAX",      "CHAR_MIN",
    "DOMAIN",       "EOF",          "EXIT_FAILURE",  "EXIT_SUCCESS",
    "FILENAME_MAX", "INT_MAX",      "INT_MIN",       "NULL",
    "OVERFLOW",     "PLOSS",        "RAND_MAX",      "SING",
    "TLOSS",        "UNDERFLOW",    "_Pragma",       "alignas",
    "alignof",      "and",          "and_eq",        "asm",
    "assert",       "auto",         "bitand",        "bitor",
    "bool",         "break",        "case",          "catch",
    "char",         "char16_t",     "char32_t",      "char8_t",
    "class",        "co_await",     "co_return",     "co_yield",
    "compl",        "concept",      "const",         "const_cast",
    "consteval",    "constexpr",    "constinit",     "continue",
    "decltype",     "default",      "delete",        "do",
    "double",       "dynamic_cast", "else",          "enum",
    "errno",        "explicit",     "export",        "extern",
    "false",        "float",        "for",           "friend",
    "goto",         "if",           "inline",        "int",
    "long",         "mutable",      "namespace",     "new",
    "noexcept",     "not",          "not_eq",        "nullptr",
    "operator",     "or",           "or_eq",         "private",
    "protected",    "public",       "register",      "reinterpret_cast",
    "requires",     "return",       "short",         "signed",
    "sizeof",       "static",       "static_assert", "static_cast",
    "stderr",       "stdin",        "stdout",        "struct",
    "switch",       "template",     "this",          "thread_local",
    "throw",        "true",         "try",           "typedef",
    "typeid",       "typename",     "union",         "unsigned",
    "using",        "virtual",      "void",          "volatile",
    "wchar_t",      "while",        "xor",           "xor_eq",
};

// Every macro the headers of a generated proxy define, in both dialects of the build's compiler
// (CppMacroNames.cmake writes the table at build time).
constexpr std::string_view kCppMacros[] = {
#include "CppMacroNames.inc"
};
static_assert(std::is_sorted(std::begin(kCppMacros), std::end(kCppMacros)));

static_assert(std::is_sorted(std::begin(kCppWords), std::end(kCppWords)));

bool IsCppWord(std::string_view id) {
  return std::binary_search(std::begin(kCppWords), std::end(kCppWords), id);
}

bool IsIdentChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}

// Identifiers the implementation reserves everywhere: "__" anywhere, "_" before a capital.
bool IsReservedForm(std::string_view id) {
  return id.find("__") != std::string_view::npos ||
         (id.size() > 1 && id[0] == '_' && IsUpper(id[1]));
}

void AppendHex(std::string& out, uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += kHex[(value >> shift) & 0xF];
  }
}

// The identifier the Pascal unit's rules give a name in this scope, made from its C++ base and
// without the "&" escape; a C++ word, a macro or a reserved form is claimed again, which numbers
// it as a second use of the name would be.
std::string Claim(TIdentifierScope& scope, std::string_view name) {
  std::string id = scope.Claim(CppIdentifierBase(name));
  for (;;) {
    if (!id.empty() && id[0] == '&') {
      id.erase(0, 1);
    }
    if (!IsTakenCppName(id)) {
      return id;
    }
    // Numbering a base that ends in "_" gives "__"; the cleaned base ends in a digit instead.
    id = scope.Claim(CppIdentifierBase(id));
  }
}

// Takes in scope every identifier of a C++ type's text that stands unqualified, so that a
// declaration of that name cannot hide the type ("TPerson TPerson" would).
void TakeTypeNames(TIdentifierScope& scope, std::string_view type) {
  for (size_t i = 0; i < type.size();) {
    if (!IsIdentChar(type[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < type.size() && IsIdentChar(type[i])) {
      ++i;
    }
    if (start < 2 || type.substr(start - 2, 2) != "::") {
      scope.Take(type.substr(start, i - start));
    }
  }
}

// Text as a C++ string literal; bytes outside printable ASCII as octal escapes, which take
// exactly three digits and so never run into the next character. A "?" after a "?" is escaped:
// "??" and a third character would be a trigraph, which -Wtrigraphs reports (and older dialects
// would replace).
void AppendLiteral(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '?' && out.back() == '?') {
      out += "\\?";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 32 || u >= 127) {
      const char oct[] = {'\\', static_cast<char>('0' + (u >> 6)),
                          static_cast<char>('0' + (u >> 3 & 7)), static_cast<char>('0' + (u & 7)),
                          0};
      out += oct;
    } else {
      out += c;
    }
  }
  out += '"';
}

std::string Literal(std::string_view text) {
  std::string out;
  AppendLiteral(out, text);
  return out;
}

// A piece of generated text that is written as a C++ string literal.
struct TLiteral {
  std::string_view Text;
};

void AppendPiece(std::string& out, std::string_view piece) {
  out += piece;
}
void AppendPiece(std::string& out, TLiteral piece) {
  AppendLiteral(out, piece.Text);
}

// Appends the pieces in turn: the generated text grows in place, with no temporary string for
// each line.
template <typename... TPieces> void Append(std::string& out, const TPieces&... pieces) {
  (AppendPiece(out, pieces), ...);
}

// A C++ type as the generated code uses it. Every parameter and member has one, so its texts
// are views: of literals, of the declarations' names, or of texts the generator keeps.
struct TCpp {
  std::string_view Name;      // the type ("int32_t", "TPerson", "std::vector<std::string>")
  std::string_view Codec;     // its codec in the source ("narvo::wire::KInt32")
  bool Scalar = false;        // passed by value
  std::string_view Why;       // a narvo::TSoapElement: why the type is not mapped
  std::string_view ItemXsd;   // a SOAP-encoded array: the items' type for SetAsArray
  std::string_view ItemCodec; // a SOAP-encoded array: the items' codec
  std::vector<int32_t> Decls; // the enums and structs its text names
};

TCpp Simple(std::string_view name, std::string_view codec, bool scalar = true) {
  TCpp c;
  c.Name = name;
  c.Codec = codec;
  c.Scalar = scalar;
  return c;
}

TCpp AsElement(std::string_view why) {
  TCpp c;
  c.Name = "narvo::TSoapElement";
  c.Codec = "narvo::wire::KElement";
  c.Why = why;
  return c;
}

TCpp BuiltInCpp(const TTypeRef& r) {
  if (r.Local == "Array" || r.Local == "Struct") {
    return AsElement("a SOAP-encoded value of any shape");
  }
  if (r.Local == "anySimpleType") {
    return Simple("std::string", "narvo::wire::KString", false);
  }
  const TXsdBuiltIn* b = FindXsdBuiltIn(r.Local);
  if (!b || !b->Kind) {
    return Simple("std::string", "narvo::wire::KString", false);
  }
  switch (*b->Kind) {
  case TXsdKind::AnyType: return AsElement("xsd:anyType, whose content can be anything");
  case TXsdKind::String: return Simple("std::string", "narvo::wire::KString", false);
  case TXsdKind::Boolean: return Simple("bool", "narvo::wire::KBool");
  case TXsdKind::Float: return Simple("float", "narvo::wire::KFloat");
  case TXsdKind::Double: return Simple("double", "narvo::wire::KDouble");
  case TXsdKind::Decimal: return Simple("narvo::Currency", "narvo::wire::KDecimal");
  case TXsdKind::Byte: return Simple("int8_t", "narvo::wire::KInt8");
  case TXsdKind::Short: return Simple("int16_t", "narvo::wire::KInt16");
  case TXsdKind::Int: return Simple("int32_t", "narvo::wire::KInt32");
  case TXsdKind::Long: return Simple("int64_t", "narvo::wire::KInt64");
  case TXsdKind::UByte: return Simple("uint8_t", "narvo::wire::KUInt8");
  case TXsdKind::UShort: return Simple("uint16_t", "narvo::wire::KUInt16");
  case TXsdKind::UInt: return Simple("uint32_t", "narvo::wire::KUInt32");
  case TXsdKind::ULong: return Simple("uint64_t", "narvo::wire::KUInt64");
  case TXsdKind::Date: return Simple("narvo::TDateTime", "narvo::wire::KDate");
  case TXsdKind::Time: return Simple("narvo::TDateTime", "narvo::wire::KTime");
  case TXsdKind::DateTime: return Simple("narvo::TDateTime", "narvo::wire::KDateTime");
  case TXsdKind::Base64: return Simple("std::vector<uint8_t>", "narvo::wire::KBase64", false);
  }
  return Simple("std::string", "narvo::wire::KString", false);
}

// A name from a document as the middle of an accessor's name: "session" in SetSessionHeader.
std::string AccessorBase(std::string_view name) {
  std::string base = CppIdentifierBase(name);
  if (!base.empty() && base[0] >= 'a' && base[0] <= 'z') {
    base[0] = static_cast<char>(base[0] - 'a' + 'A');
  }
  return base;
}

enum class TCard { One, Optional, Repeated };

TCard CardOf(const TMember& m) {
  return m.Repeated ? TCard::Repeated : (m.Optional || m.Nillable ? TCard::Optional : TCard::One);
}

void AppendWrapped(std::string& out, std::string_view type, TCard card) {
  switch (card) {
  case TCard::One: Append(out, type); return;
  case TCard::Optional: Append(out, "std::optional<", type, ">"); return;
  case TCard::Repeated: Append(out, "std::vector<", type, ">"); return;
  }
}

const char* CardSuffix(TCard card) {
  switch (card) {
  case TCard::One: return "One";
  case TCard::Optional: return "Optional";
  case TCard::Repeated: return "Repeated";
  }
  return "One";
}

// One enum or struct the header declares, by the index of its schema type.
struct TDecl {
  enum TKind : uint8_t { None, Enum, Struct } Kind = None;
  std::string Why; // a complex type passed as an element: why
  std::string Short, Full;
  std::string Codec;   // an enum's or a struct's codec in the source
  int32_t Parent = -1; // the struct it is declared in
  int Depth = 0;
  std::vector<int32_t> Nested;
  std::unique_ptr<TIdentifierScope> Scope;
  std::vector<const TMember*> Members; // a struct's members, its bases' first
  std::vector<std::string> MemberIds;
  std::vector<TCpp> MemberTypes;
  std::vector<std::string> EnumIds;
};

struct TParam {
  std::string Id, Wire, WireNs;
  TCpp Type;
  TCard Card = TCard::One;
  bool Nillable = false;
  int32_t Dir = -1; // -1 in, 0 out, 1 in and out
};

struct TMethod {
  std::string Id;
  const TOperation* Op = nullptr;
  std::vector<size_t> Headers; // the port's input headers this operation sends
  std::vector<size_t> Faults;  // the document's fault classes this operation declares
  enum TMode : uint8_t { Rpc, Wrapped, Bare } Mode = Rpc;
  std::vector<TParam> Params;
  std::optional<TParam> Result;
  bool ResultByName = false; // the result is read by its name, not as the first output
  std::string AsyncId;       // the asynchronous form's name
  std::string OutputsId;     // the struct its future carries, "" without out-parameters
};

// A header element of a port's inputs or outputs, kept once however many operations list it.
struct THeaderGen {
  std::string Wire, WireNs; // the element
  bool Qualified = false;   // WireNs is the element's own (else: any namespace)
  TCpp Type;
  std::string Base;               // its name as the accessors' names carry it
  std::string Set, Clear, Member; // input: the setter, the clearer, the kept entry
  std::string Get;                // output: the reader
};

// A declared fault's class, one per detail element in the document.
struct TFaultGen {
  std::string Id;
  std::string Wire, WireNs;
  bool Qualified = false;
  TCpp Type;
};

struct TPortGen {
  const wsdlschema::TPort* Port = nullptr;
  bool Unbound = false; // a binding no service names: no address to default to
  std::string Interface, Factory, Class;
  std::string Qualifier; // Class + "::", in front of each method's name in the source
  std::vector<TMethod> Methods;
  std::vector<THeaderGen> InHeaders, OutHeaders;
};

constexpr int kMaxNesting = 8;
constexpr int kMaxDerivation = 32;

class TCppGenerator {
public:
  TCppGenerator(const TSchemaView& view, std::string ns, std::string headerName, std::string origin,
                const TCppProxyOptions& options)
      : V(view), Ns(std::move(ns)), HeaderName(std::move(headerName)), Origin(std::move(origin)),
        Options(options), Writer(Stream), D(view.Types.size()) {}

  TCppProxyText Run(std::string_view unitName) {
    ClaimPorts(unitName);
    MarkUsed();
    CheckAnonymousDepth();
    ClaimTypes();
    NameMembers();
    ShapeFaults();
    ShapeMethods();
    OrderStructs();
    TCppProxyText out;
    out.Header = HeaderText();
    HeaderBytes = out.Header.size();
    out.Source = SourceText();
    return out;
  }

private:
  // -- names of ports, as the Pascal unit has them --
  void ClaimPorts(std::string_view unitName) {
    TIdentifierScope& scope = Writer.UnitScope();
    scope.Take(unitName);
    for (size_t start = 0, dot = 0; dot != std::string::npos; start = dot + 1) {
      dot = unitName.find('.', start);
      scope.Take(unitName.substr(start, dot - start));
    }
    for (const auto& service : V.Services) {
      for (const auto& port : service.Ports) {
        const TFactoryInfo& f = AddFactory(port);
        TPortGen& p = Ports.emplace_back();
        p.Port = &port;
        p.Interface = f.InterfaceName;
        p.Factory = f.FactoryName;
        p.Class = f.ClassName;
        p.Qualifier = p.Class + "::";
      }
    }
    // After the services' ports, so that theirs keep the names they had before.
    for (const auto& port : V.UnboundBindings) {
      const TFactoryInfo& f = AddFactory(port);
      TPortGen& p = Ports.emplace_back();
      p.Port = &port;
      p.Unbound = true;
      p.Interface = f.InterfaceName;
      p.Factory = f.FactoryName;
      p.Class = f.ClassName;
      p.Qualifier = p.Class + "::";
    }
    for (const char* fixed : {"ToText", "FromText", "ToElement", "FromElement"}) {
      scope.Take(fixed);
    }
  }

  // The unit writer names a port's factory, interface and class from one base, as the Pascal
  // unit does; the base is made from the port's C++ name, and a base whose names C++ cannot
  // take (a macro such as "INT32_MAX" for a port "NT32_MAX", or "__" from numbering "Foo_") is
  // claimed again, numbered.
  const TFactoryInfo& AddFactory(const wsdlschema::TPort& port) {
    std::string base = CleanPortName(CppIdentifierBase(port.Name));
    for (;;) {
      // A name the writer's own cleaning turns back into this base: it cuts a trailing "Port"
      // (or "SoapPort") when two characters stay in front of it.
      std::string name = base;
      if (base.size() >= 2) {
        name += base.ends_with("Soap") ? "SoapPort" : "Port";
      }
      const TFactoryInfo& f = Writer.AddFactory(name, port.Address);
      if (!IsTakenCppName(f.FactoryName) && !IsTakenCppName(f.InterfaceName) &&
          !IsTakenCppName(f.ClassName)) {
        return f;
      }
      base = CppIdentifierBase(f.ClassName.substr(1));
    }
  }

  // -- which types the operations reach --
  void MarkUsed() {
    std::vector<int32_t> work;
    const auto push = [&](const TTypeRef& r) {
      if (r.Kind == TTypeRef::Defined && r.Index >= 0 && !Used[static_cast<size_t>(r.Index)]) {
        Used[static_cast<size_t>(r.Index)] = true;
        work.push_back(r.Index);
      }
    };
    Used.assign(V.Types.size(), false);
    for (const TPortGen& port : Ports) {
      for (const TOperation& op : port.Port->Operations) {
        if (op.Wrapped) {
          for (const TMember& m : op.Input.Children) {
            push(m.Type);
          }
          for (const TMember& m : op.Output.Children) {
            push(m.Type);
          }
        } else {
          for (const TPart& p : op.Parts) {
            push(p.Type);
          }
        }
        // Header and fault detail values are typed as body values are.
        for (const auto* headers : {&op.InputHeaders, &op.OutputHeaders}) {
          for (const wsdlschema::THeaderPart& h : *headers) {
            push(h.Part.Type);
          }
        }
        for (const wsdlschema::TFault& f : op.Faults) {
          push(f.Detail.Type);
        }
      }
    }
    while (!work.empty()) {
      const TSchemaType& t = V.Types[static_cast<size_t>(work.back())];
      work.pop_back();
      push(t.Base);
      push(t.Extends);
      push(t.Item);
      for (const TMember& m : t.Members) {
        push(m.Type);
      }
    }
  }

  // The view numbers an anonymous type after the type it lies in, so one pass finds each depth.
  void CheckAnonymousDepth() const {
    std::vector<int> depth(V.Types.size(), 0);
    for (size_t i = 0; i < V.Types.size(); ++i) {
      const TSchemaType& t = V.Types[i];
      if (t.Anonymous && t.Parent >= 0 && static_cast<size_t>(t.Parent) < i) {
        depth[i] = depth[static_cast<size_t>(t.Parent)] + 1;
      }
      if (Used[i] && depth[i] > kMaxCppAnonymousDepth) {
        throw ECppProxyLimit(Origin + " nests anonymous types deeper than " +
                             std::to_string(kMaxCppAnonymousDepth) + " levels");
      }
    }
  }

  // Checked as the text grows, so that a document that would pass the limit fails before the
  // generator has built all of it.
  void CheckSize(const std::string& text) const {
    if (HeaderBytes + text.size() > kMaxCppProxyBytes) {
      throw ECppProxyLimit(Origin + " would generate more than " +
                           std::to_string(kMaxCppProxyBytes >> 20) + " MB of C++");
    }
  }

  // Why a complex type has no struct, or "".
  std::string WhyNotStruct(int32_t index) const {
    int32_t i = index;
    for (int step = 0; i >= 0; ++step) {
      if (step > kMaxDerivation) {
        return "a derivation deeper than the generator follows";
      }
      const TSchemaType& t = V.Types[static_cast<size_t>(i)];
      if (t.Kind != TSchemaType::Complex) {
        return "an extension of a type that is not complex";
      }
      if (t.Mixed) {
        return "mixed content, text between the elements";
      }
      if (t.SimpleContent) {
        return "a simple value with attributes";
      }
      if (t.HasGroup) {
        return "a model group or base the generator does not expand";
      }
      if (t.Members.empty() && t.HasAttributes && t.Extends.Kind != TTypeRef::Defined) {
        return "attributes alone";
      }
      i = t.Extends.Kind == TTypeRef::Defined ? t.Extends.Index : -1;
      if (i == index) {
        return "a derivation from itself";
      }
    }
    return "";
  }

  void ClaimTypes() {
    // What each used type is declared as, and in which struct.
    for (size_t i = 0; i < V.Types.size(); ++i) {
      if (!Used[i]) {
        continue;
      }
      const TSchemaType& t = V.Types[i];
      TDecl& d = D[i];
      if (t.Kind == TSchemaType::Simple) {
        d.Kind = t.Enumeration.empty() ? TDecl::None : TDecl::Enum;
      } else if (t.Kind == TSchemaType::Complex) {
        d.Why = WhyNotStruct(static_cast<int32_t>(i));
        d.Kind = d.Why.empty() ? TDecl::Struct : TDecl::None;
      }
    }
    // Which struct each anonymous type is declared in; the view numbers a type after the type
    // it lies in, so the parent is settled first.
    for (size_t i = 0; i < V.Types.size(); ++i) {
      TDecl& d = D[i];
      const TSchemaType& t = V.Types[i];
      const int32_t parent = t.Parent;
      if (d.Kind != TDecl::None && t.Anonymous && parent >= 0 &&
          D[static_cast<size_t>(parent)].Kind == TDecl::Struct &&
          D[static_cast<size_t>(parent)].Depth < kMaxNesting) {
        d.Parent = parent;
        d.Depth = D[static_cast<size_t>(parent)].Depth + 1;
      }
    }
    // Names in the order the operations first reach the types: the namespace's first, so that
    // a nested name can keep clear of them (inside its struct it would hide one).
    for (size_t i = 0; i < V.Types.size(); ++i) {
      TDecl& d = D[i];
      if (d.Kind != TDecl::None && d.Parent < 0) {
        d.Short = Claim(Writer.UnitScope(), "T" + V.Types[i].Name);
        d.Full = d.Short;
        d.Scope = std::make_unique<TIdentifierScope>();
        d.Scope->Take(d.Short);
      }
    }
    for (size_t i = 0; i < V.Types.size(); ++i) {
      TDecl& d = D[i];
      if (d.Kind == TDecl::None || d.Parent < 0) {
        continue;
      }
      TDecl& p = D[static_cast<size_t>(d.Parent)];
      d.Short = Claim(*p.Scope, "T" + V.Types[i].Name);
      while (Writer.UnitScope().IsTaken(d.Short)) {
        d.Short = Claim(*p.Scope, d.Short);
      }
      d.Full = p.Full + "::" + d.Short;
      p.Nested.push_back(static_cast<int32_t>(i));
      d.Scope = std::make_unique<TIdentifierScope>();
      d.Scope->Take(d.Short);
    }
    for (TDecl& d : D) {
      if (d.Kind != TDecl::None) {
        d.Codec = (d.Kind == TDecl::Enum ? "narvo::wire::KEnum<" : "narvo::wire::KStruct<") +
                  d.Full + ">";
      }
    }
  }

  // Keeps a text the generator made for as long as the generator lives, for a TCpp to view.
  std::string_view Keep(std::string text) const { return Texts.emplace_back(std::move(text)); }

  TCpp Map(const TTypeRef& r, int depth = 0) const {
    if (r.Kind == TTypeRef::BuiltIn) {
      // Most parameters are of a few built-in types: each is looked up once.
      const auto known = BuiltIns.find(r.Local);
      return known != BuiltIns.end() ? known->second
                                     : BuiltIns.emplace(r.Local, BuiltInCpp(r)).first->second;
    }
    if (r.Kind != TTypeRef::Defined || r.Index < 0) {
      return AsElement("a type the loaded schemas do not declare");
    }
    const TSchemaType& t = V.Types[static_cast<size_t>(r.Index)];
    const TDecl& d = D[static_cast<size_t>(r.Index)];
    switch (t.Kind) {
    case TSchemaType::Simple: {
      if (d.Kind == TDecl::Enum) {
        TCpp c = Simple(d.Full, d.Codec);
        c.Decls.push_back(r.Index);
        return c;
      }
      if (depth > kMaxDerivation ||
          (t.Base.Kind == TTypeRef::Defined &&
           V.Types[static_cast<size_t>(t.Base.Index)].Kind != TSchemaType::Simple)) {
        return Simple("std::string", "narvo::wire::KString", false);
      }
      TCpp base = Map(t.Base, depth + 1);
      if (!base.Why.empty() || !base.ItemCodec.empty()) {
        return Simple("std::string", "narvo::wire::KString", false);
      }
      return base;
    }
    case TSchemaType::EncodedArray: {
      if (depth > kMaxNesting) {
        return AsElement("arrays nested deeper than the generator follows");
      }
      const TCpp item = Map(t.Item, depth + 1);
      TCpp c;
      c.Name = Keep("std::vector<" + std::string(item.Name) + ">");
      c.Codec = Keep("narvo::wire::KArray<" + std::string(item.Codec) + ">");
      c.ItemCodec = item.Codec;
      c.ItemXsd = Keep(ItemXsdType(t.Item));
      c.Decls = item.Decls;
      return c;
    }
    case TSchemaType::Complex:
      if (d.Kind == TDecl::Struct) {
        TCpp c = Simple(d.Full, d.Codec, false);
        c.Decls.push_back(r.Index);
        return c;
      }
      return AsElement(d.Why.empty() ? std::string_view("a type the generator does not map")
                                     : std::string_view(d.Why));
    }
    return AsElement("a type the generator does not map");
  }

  // How SetAsArray names an item type: "xsd:int", or "{namespace}name".
  std::string ItemXsdType(const TTypeRef& r) const {
    if (r.Kind == TTypeRef::BuiltIn) {
      return (r.Namespace == uris::kSoapEncoding ? "soapenc:" : "xsd:") + r.Local;
    }
    if (r.Kind == TTypeRef::Defined && r.Index >= 0) {
      const TSchemaType& t = V.Types[static_cast<size_t>(r.Index)];
      if (t.Kind == TSchemaType::Simple && t.Enumeration.empty() &&
          t.Base.Kind == TTypeRef::BuiltIn) {
        return ItemXsdType(t.Base);
      }
      if (!t.Anonymous) {
        return "{" + t.Namespace + "}" + t.Name;
      }
    }
    return "xsd:anyType";
  }

  // -- struct members and enum values --
  void NameMembers() {
    for (size_t i = 0; i < V.Types.size(); ++i) {
      TDecl& d = D[i];
      const TSchemaType& t = V.Types[i];
      if (d.Kind == TDecl::Enum) {
        TIdentifierScope values;
        for (const std::string& v : t.Enumeration) {
          d.EnumIds.push_back(Claim(values, v));
        }
      } else if (d.Kind == TDecl::Struct) {
        // The bases' members first, from the root of the derivation down.
        std::vector<int32_t> chain;
        for (int32_t k = static_cast<int32_t>(i); k >= 0 && chain.size() <= kMaxDerivation;) {
          chain.push_back(k);
          const TSchemaType& kt = V.Types[static_cast<size_t>(k)];
          k = kt.Extends.Kind == TTypeRef::Defined ? kt.Extends.Index : -1;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
          for (const TMember& m : V.Types[static_cast<size_t>(*it)].Members) {
            d.Members.push_back(&m);
            d.MemberTypes.push_back(m.Any ? AsElement("xsd:any, any element at all") : Map(m.Type));
          }
        }
        for (const TCpp& c : d.MemberTypes) {
          TakeTypeNames(*d.Scope, c.Name);
        }
        for (const TMember* m : d.Members) {
          d.MemberIds.push_back(Claim(*d.Scope, m->Any ? std::string("Any") : m->Name));
        }
      }
    }
  }

  // -- operations --
  static void AppendDeclaration(std::string& out, const TParam& p) {
    if (p.Dir != -1) {
      AppendWrapped(out, p.Type.Name, p.Card);
      Append(out, "& ", p.Id);
    } else if (p.Type.Scalar && p.Card == TCard::One) {
      Append(out, p.Type.Name, " ", p.Id);
    } else {
      Append(out, "const ");
      AppendWrapped(out, p.Type.Name, p.Card);
      Append(out, "& ", p.Id);
    }
  }

  static void AppendResultType(std::string& out, const TMethod& m) {
    if (m.Result) {
      AppendWrapped(out, m.Result->Type.Name, m.Result->Card);
    } else {
      Append(out, "void");
    }
  }

  // What the asynchronous form's future carries: the outputs struct (qualified as the source's
  // definition needs it), else the synchronous form's result.
  static void AppendAsyncSignature(std::string& out, const TMethod& m, std::string_view qualifier) {
    Append(out, "std::future<");
    if (!m.OutputsId.empty()) {
      Append(out, qualifier, m.OutputsId);
    } else {
      AppendResultType(out, m);
    }
    Append(out, "> ", qualifier, m.AsyncId, "(");
    bool first = true;
    for (const TParam& p : m.Params) {
      if (p.Dir == 0) {
        continue;
      }
      Append(out, first ? "" : ", ");
      first = false;
      // An in/out value is an input here: its new value comes in the outputs struct.
      TParam in = p;
      in.Dir = -1;
      AppendDeclaration(out, in);
    }
    Append(out, ")");
  }

  static void AppendSignature(std::string& out, const TMethod& m, std::string_view qualifier) {
    AppendResultType(out, m);
    Append(out, " ", qualifier, m.Id, "(");
    for (size_t i = 0; i < m.Params.size(); ++i) {
      Append(out, i ? ", " : "");
      AppendDeclaration(out, m.Params[i]);
    }
    Append(out, ")");
  }

  TParam ParamOfMember(const TMember& m, int32_t dir) const {
    TParam p;
    p.Wire = m.Name;
    p.WireNs = m.Namespace;
    p.Type = Map(m.Type);
    p.Card = CardOf(m);
    p.Nillable = m.Nillable;
    p.Dir = dir;
    return p;
  }

  TMethod Shape(const TOperation& op) const {
    TMethod m;
    m.Op = &op;
    if (op.Wrapped) {
      m.Mode = TMethod::Wrapped;
      for (const TMember& in : op.Input.Children) {
        m.Params.push_back(ParamOfMember(in, -1));
      }
      std::vector<const TMember*> outs;
      for (const TMember& out : op.Output.Children) {
        bool inOut = false;
        for (size_t k = 0; k < op.Input.Children.size() && !inOut; ++k) {
          const TMember& in = op.Input.Children[k];
          if (in.Name == out.Name && in.Type.Kind == out.Type.Kind &&
              in.Type.Index == out.Type.Index && in.Type.Local == out.Type.Local &&
              CardOf(in) == CardOf(out) && m.Params[k].Dir == -1) {
            m.Params[k].Dir = 1;
            inOut = true;
          }
        }
        if (!inOut) {
          outs.push_back(&out);
        }
      }
      if (outs.size() == 1) {
        m.Result = ParamOfMember(*outs[0], 0);
      } else {
        for (const TMember* out : outs) {
          m.Params.push_back(ParamOfMember(*out, 0));
        }
      }
      return m;
    }
    m.Mode = op.Style == wsdlschema::TStyle::Rpc ? TMethod::Rpc : TMethod::Bare;
    // Output parts that parameterOrder leaves out all come as the return value (-1). One of them
    // is the result; with several, the first in message order is, the others are reference
    // parameters, and each is read by its own name: a positional read would take the first
    // element of the response for every one of them.
    size_t unlisted = 0;
    for (const TPart& part : op.Parts) {
      unlisted += part.Direction == 0 && part.CallIndex < 0 ? 1 : 0;
    }
    m.ResultByName = unlisted > 1;
    for (const TPart& part : op.Parts) {
      TParam p;
      const bool bareElement = m.Mode == TMethod::Bare && part.IsElement;
      p.Wire = bareElement ? part.Local : part.Name;
      p.WireNs = bareElement ? part.Namespace : std::string();
      p.Type = Map(part.Type);
      p.Dir = part.Direction;
      if (part.Direction == 0 && part.CallIndex < 0 && !m.Result) {
        m.Result = std::move(p);
      } else {
        m.Params.push_back(std::move(p));
      }
    }
    return m;
  }

  // The element a header or fault part stands for: an element part's own, else one named as
  // the part, in the namespace the binding gives (any namespace, for a fault).
  static void WireOf(const TPart& part, const std::string& ns, std::string& wire,
                     std::string& wireNs, bool& qualified) {
    qualified = part.IsElement;
    wire = part.IsElement ? part.Local : part.Name;
    wireNs = part.IsElement ? part.Namespace : ns;
  }

  // One exception class per detail element the document's faults declare, named after it.
  void ShapeFaults() {
    for (const TPortGen& port : Ports) {
      for (const TOperation& op : port.Port->Operations) {
        for (const wsdlschema::TFault& f : op.Faults) {
          TFaultGen g;
          WireOf(f.Detail, "", g.Wire, g.WireNs, g.Qualified);
          if (g.Wire.empty()) {
            continue; // a fault message without a part: nothing to tell it by
          }
          g.WireNs = g.Qualified ? g.WireNs : "";
          const auto [at, added] =
              FaultIndex.try_emplace(FaultKey(g.Qualified, g.WireNs, g.Wire), Faults.size());
          if (!added) {
            continue;
          }
          g.Type = Map(f.Detail.Type);
          g.Id = Claim(Writer.UnitScope(), "E" + AccessorBase(g.Wire));
          Faults.push_back(std::move(g));
        }
      }
    }
  }

  static std::string FaultKey(bool qualified, const std::string& ns, const std::string& wire) {
    return (qualified ? "{" + ns + "}" : std::string()) + wire;
  }

  // The port's header element of a header part, added when it is the first to name it.
  size_t HeaderOf(std::vector<THeaderGen>& list, std::unordered_map<std::string, size_t>& index,
                  const wsdlschema::THeaderPart& h) const {
    THeaderGen g;
    WireOf(h.Part, h.Namespace, g.Wire, g.WireNs, g.Qualified);
    const auto [at, added] = index.try_emplace(FaultKey(true, g.WireNs, g.Wire), list.size());
    if (added) {
      g.Type = Map(h.Part.Type);
      g.Base = AccessorBase(g.Wire);
      list.push_back(std::move(g));
    }
    return at->second;
  }

  void ShapeHeadersAndFaults(TPortGen& port) {
    std::unordered_map<std::string, size_t> in, out;
    std::vector<size_t> listedBy; // per input header: the last method that listed it, plus one
    for (size_t i = 0; i < port.Methods.size(); ++i) {
      TMethod& m = port.Methods[i];
      for (const wsdlschema::THeaderPart& h : m.Op->InputHeaders) {
        const size_t k = HeaderOf(port.InHeaders, in, h);
        listedBy.resize(port.InHeaders.size(), 0);
        if (listedBy[k] != i + 1) {
          listedBy[k] = i + 1;
          m.Headers.push_back(k);
        }
      }
      for (const wsdlschema::THeaderPart& h : m.Op->OutputHeaders) {
        HeaderOf(port.OutHeaders, out, h);
      }
      for (const wsdlschema::TFault& f : m.Op->Faults) {
        std::string wire, ns;
        bool qualified = false;
        WireOf(f.Detail, "", wire, ns, qualified);
        const auto it = FaultIndex.find(FaultKey(qualified, qualified ? ns : "", wire));
        if (it != FaultIndex.end() &&
            std::find(m.Faults.begin(), m.Faults.end(), it->second) == m.Faults.end()) {
          m.Faults.push_back(it->second);
        }
      }
    }
  }

  void ShapeMethods() {
    for (TPortGen& port : Ports) {
      for (const TOperation& op : port.Port->Operations) {
        port.Methods.push_back(Shape(op));
      }
      ShapeHeadersAndFaults(port);
      // Method names as the Pascal unit's, clear of the types the signatures name and of what
      // the class inherits.
      TIdentifierScope scope(ClassScopeNames());
      for (const char* inherited :
           {"TSoapObject", "IInterface", "TInterfacedObject", "ISoapConnectorProperties",
            "ISoapCallSettings", "SetCredentials", "ClearCredentials", "SetAddressing",
            "SetTimeout", "SetEndPointURL", "GetEndPointURL", "shared_from_this",
            "weak_from_this"}) {
        scope.Take(inherited);
      }
      scope.Take(port.Interface);
      scope.Take(port.Class);
      // The signatures name few distinct types, each taken once.
      std::unordered_set<std::string_view> named;
      const auto takeType = [&](std::string_view type) {
        if (named.insert(type).second) {
          TakeTypeNames(scope, type);
        }
      };
      for (const TMethod& m : port.Methods) {
        for (const TParam& p : m.Params) {
          takeType(p.Type.Name);
        }
        if (m.Result) {
          takeType(m.Result->Type.Name);
        }
      }
      for (const auto* headers : {&port.InHeaders, &port.OutHeaders}) {
        for (const THeaderGen& h : *headers) {
          takeType(h.Type.Name);
        }
      }
      for (TMethod& m : port.Methods) {
        m.Id = Claim(scope, m.Op->Name);
        TIdentifierScope params(MethodScopeNames());
        params.Take("Proc");
        if (!m.Faults.empty()) {
          params.Take("Fault");
        }
        for (const TParam& p : m.Params) {
          TakeTypeNames(params, p.Type.Name);
        }
        if (m.Result) {
          TakeTypeNames(params, m.Result->Type.Name);
        }
        for (TParam& p : m.Params) {
          p.Id = Claim(params, p.Wire);
        }
      }
      // The header accessors after the operations, which keep the Pascal unit's names.
      for (THeaderGen& h : port.InHeaders) {
        h.Set = Claim(scope, "Set" + h.Base + "Header");
        h.Clear = Claim(scope, "Clear" + h.Base + "Header");
        h.Member = Claim(scope, h.Base + "HeaderEntry");
      }
      for (THeaderGen& h : port.OutHeaders) {
        h.Get = Claim(scope, h.Base + "ResponseHeader");
      }
      // The asynchronous forms last, so that every name above stays as it was before them.
      for (TMethod& m : port.Methods) {
        m.AsyncId = Claim(scope, m.Id + "Async");
        const bool outputs = std::any_of(m.Params.begin(), m.Params.end(),
                                         [](const TParam& p) { return p.Dir != -1; });
        if (!outputs) {
          continue;
        }
        // A member cannot be named as its struct.
        const auto isMember = [&](const std::string& id) {
          return std::any_of(m.Params.begin(), m.Params.end(),
                             [&](const TParam& p) { return p.Id == id; });
        };
        m.OutputsId = Claim(scope, m.Id + "Outputs");
        while (isMember(m.OutputsId)) {
          m.OutputsId = Claim(scope, m.OutputsId);
        }
      }
    }
  }

  // -- the order of the structs --
  int32_t TopOf(int32_t i) const {
    while (D[static_cast<size_t>(i)].Parent >= 0) {
      i = D[static_cast<size_t>(i)].Parent;
    }
    return i;
  }

  bool IsWithin(int32_t inner, int32_t outer) const {
    for (int32_t i = inner; i >= 0; i = D[static_cast<size_t>(i)].Parent) {
      if (i == outer) {
        return true;
      }
    }
    return false;
  }

  // A struct is declared after every struct its members (and its nested structs' members) hold.
  // A member that would hold a struct still being declared cannot be written; a vector of a
  // top-level one can (its type is declared ahead), anything else becomes an element.
  void OrderStructs() {
    std::vector<uint8_t> state(V.Types.size(), 0); // 0 not yet, 1 being declared, 2 declared
    struct TEdge {
      int32_t Target, Owner;
      size_t Member;
    };
    struct TFrame {
      int32_t Top;
      std::vector<TEdge> Edges;
      size_t Next = 0;
    };
    const auto edgesOf = [&](int32_t top) {
      std::vector<TEdge> edges;
      std::vector<int32_t> owners{top};
      for (size_t k = 0; k < owners.size(); ++k) {
        const TDecl& o = D[static_cast<size_t>(owners[k])];
        for (const int32_t n : o.Nested) {
          if (D[static_cast<size_t>(n)].Kind == TDecl::Struct) {
            owners.push_back(n);
          }
        }
        for (size_t m = 0; m < o.MemberTypes.size(); ++m) {
          for (const int32_t x : o.MemberTypes[m].Decls) {
            edges.push_back({x, owners[k], m});
          }
        }
      }
      return edges;
    };
    for (size_t i = 0; i < V.Types.size(); ++i) {
      if (D[i].Kind != TDecl::Struct || D[i].Parent >= 0 || state[i] != 0) {
        continue;
      }
      std::vector<TFrame> stack;
      state[i] = 1;
      stack.push_back({static_cast<int32_t>(i), edgesOf(static_cast<int32_t>(i))});
      while (!stack.empty()) {
        TFrame& f = stack.back();
        if (f.Next == f.Edges.size()) {
          state[static_cast<size_t>(f.Top)] = 2;
          Order.push_back(f.Top);
          stack.pop_back();
          continue;
        }
        const TEdge e = f.Edges[f.Next++];
        const TDecl& target = D[static_cast<size_t>(e.Target)];
        if (target.Kind == TDecl::Enum && target.Parent < 0) {
          continue; // enums come first
        }
        const int32_t top = TopOf(e.Target);
        const TMember& member = *D[static_cast<size_t>(e.Owner)].Members[e.Member];
        const bool vectorOfTop =
            member.Repeated && target.Parent < 0 &&
            D[static_cast<size_t>(e.Owner)].MemberTypes[e.Member].ItemCodec.empty();
        if (top == f.Top) {
          if (IsWithin(e.Owner, e.Target) && !vectorOfTop) {
            Degrade(e.Owner, e.Member);
          }
          continue;
        }
        if (state[static_cast<size_t>(top)] == 1) {
          if (!vectorOfTop) {
            Degrade(e.Owner, e.Member);
          }
        } else if (state[static_cast<size_t>(top)] == 0) {
          state[static_cast<size_t>(top)] = 1;
          stack.push_back({top, edgesOf(top)});
        }
      }
    }
  }

  void Degrade(int32_t owner, size_t member) {
    TCpp& c = D[static_cast<size_t>(owner)].MemberTypes[member];
    c = AsElement("refers back to a struct that holds this one, which C++ cannot nest");
  }

  // -- the header --
  static std::string Comment(std::string_view why) {
    return "// " + std::string(why) + ": passed as the element itself.\n";
  }

  void EnumText(std::string& out, int32_t i, const std::string& indent) const {
    const TDecl& d = D[static_cast<size_t>(i)];
    out += indent + "enum class " + d.Short + " {\n";
    for (const std::string& id : d.EnumIds) {
      out += indent + "  " + id + ",\n";
      CheckSize(out);
    }
    out += indent + "};\n";
  }

  void StructText(std::string& out, int32_t i, const std::string& indent) const {
    const TDecl& d = D[static_cast<size_t>(i)];
    out += indent + "struct " + d.Short + " {\n";
    for (const int32_t n : d.Nested) {
      if (D[static_cast<size_t>(n)].Kind == TDecl::Enum) {
        EnumText(out, n, indent + "  ");
      } else {
        StructText(out, n, indent + "  ");
      }
    }
    for (size_t m = 0; m < d.Members.size(); ++m) {
      const TCpp& c = d.MemberTypes[m];
      const TCard card = CardOf(*d.Members[m]);
      if (!c.Why.empty()) {
        out += indent + "  " + Comment(c.Why);
      }
      const bool scalar = c.Scalar && card == TCard::One;
      Append(out, indent, "  ");
      AppendWrapped(out, c.Name, card);
      Append(out, " ", d.MemberIds[m], scalar ? "{}" : "", ";\n");
      CheckSize(out);
    }
    out += indent + "};\n";
  }

  std::string HeaderText() const {
    std::string h;
    h += "// The proxy for " + Origin + ", written by NarvoGen. Do not edit: generate it again.\n";
    h += "#pragma once\n\n#include <narvo/uSoapProcessor.h>\n\n";
    h += "#include <cstdint>\n#include <future>\n#include <memory>\n#include <optional>\n"
         "#include <string>\n#include <string_view>\n#include <vector>\n\n";
    h += "namespace " + Ns + " {\n\n";
    bool any = false;
    for (const int32_t i : Order) {
      h += "struct " + D[static_cast<size_t>(i)].Short + ";\n";
      any = true;
    }
    if (any) {
      h += "\n";
    }
    for (size_t i = 0; i < V.Types.size(); ++i) {
      if (D[i].Kind == TDecl::Enum && D[i].Parent < 0) {
        EnumText(h, static_cast<int32_t>(i), "");
        h += "\n";
      }
    }
    for (const int32_t i : Order) {
      StructText(h, i, "");
      h += "\n";
    }
    // Conversions, for the proxy and for code that handles the values itself.
    const size_t conversions = h.size();
    for (size_t i = 0; i < V.Types.size(); ++i) {
      const TDecl& d = D[i];
      if (d.Kind == TDecl::Enum) {
        h += "std::string ToText(" + d.Full + " value);\n";
        h += "// Raises narvo::EConvertError for text that is none of the values.\n";
        h += "void FromText(std::string_view text, " + d.Full + "& value);\n";
      } else if (d.Kind == TDecl::Struct) {
        h += "narvo::TSoapElement ToElement(const " + d.Full +
             "& value, const std::string& name, const std::string& ns = {});\n";
        h += "void FromElement(const narvo::TSoapElement& element, " + d.Full + "& value);\n";
        h += "void FromElement(narvo::TSoapElementView element, " + d.Full + "& value);\n";
      }
    }
    if (h.size() > conversions) {
      h += "\n";
    }
    // Declared faults: a method raises the class of the first detail element, when it is one
    // its operation declares.
    for (const TFaultGen& f : Faults) {
      Append(h, "class ", f.Id, " : public narvo::ESoapCallException {\npublic:\n");
      Append(h, "  // The fault with its detail read; narvo::EConvertError when the detail does "
                "not read as one.\n");
      Append(h, "  explicit ", f.Id, "(const narvo::ESoapCallException& fault);\n");
      if (!f.Type.Why.empty()) {
        Append(h, "  ", Comment(f.Type.Why));
      }
      Append(h, "  const ", f.Type.Name, " Detail;\n};\n\n");
      CheckSize(h);
    }
    for (const TPortGen& p : Ports) {
      h += "class " + p.Interface + " : public virtual narvo::ISoapCallSettings {\npublic:\n";
      if (p.Port->UsernameToken) {
        h += "  // The service's policy asks for a WS-Security UsernameToken: SetCredentials.\n";
      }
      for (const TMethod& m : p.Methods) {
        if (Options.Async) {
          OutputsStruct(h, m);
        }
        Append(h, "  virtual ");
        AppendSignature(h, m, "");
        Append(h, " = 0;\n");
        if (Options.Async) {
          Append(h, "  virtual ");
          AppendAsyncSignature(h, m, "");
          Append(h, " = 0;\n");
        }
        CheckSize(h);
      }
      if (!p.InHeaders.empty() || !p.OutHeaders.empty()) {
        h += "\n  // Header values: a set one goes with every later call of the operations that "
             "list it;\n  // a response header is read from the last answer.\n";
      }
      HeaderAccessors(h, p, "virtual ", " = 0");
      h += "};\n\nclass " + p.Factory + " {\npublic:\n";
      h += "  static std::shared_ptr<" + p.Interface + "> Create(const std::string& uri";
      if (!p.Unbound) {
        h += " = " + Literal(p.Port->Address);
      }
      h += ");\n};\n\n";
      h += "class " + p.Class + " : public narvo::TSoapObject, public " + p.Interface +
           " {\npublic:\n";
      if (p.Port->UsingAddressing) {
        // The binding uses WS-Addressing: every call carries its headers.
        h += "  explicit " + p.Class +
             "(const std::string& uri) : narvo::TSoapObject(uri) {\n"
             "    narvo::TSoapObject::SetAddressing(narvo::TWsaVersion::W3C2005);\n  }\n\n";
      } else {
        h += "  using narvo::TSoapObject::TSoapObject;\n\n";
      }
      for (const TMethod& m : p.Methods) {
        Append(h, "  ");
        AppendSignature(h, m, "");
        Append(h, " override;\n");
        if (Options.Async) {
          Append(h, "  ");
          AppendAsyncSignature(h, m, "");
          Append(h, " override;\n");
        }
        CheckSize(h);
      }
      HeaderAccessors(h, p, "", " override");
      if (!p.InHeaders.empty()) {
        h += "\nprivate:\n";
        for (const THeaderGen& x : p.InHeaders) {
          Append(h, "  std::optional<narvo::TSoapHeader> ", x.Member, ";\n");
        }
        CheckSize(h);
      }
      h += "};\n\n";
    }
    h += "} // namespace " + Ns + "\n";
    return h;
  }

  // The struct an asynchronous form's future carries when the operation has out-parameters:
  // the result, then each output in the order of the synchronous form's parameters.
  static void OutputsStruct(std::string& h, const TMethod& m) {
    if (m.OutputsId.empty()) {
      return;
    }
    Append(h, "  // What ", m.AsyncId, " gives: ", m.Result ? "the result and " : "", "the values ",
           m.Id, " returns through its parameters.\n  struct ", m.OutputsId, " {\n");
    const auto member = [&](const TParam& p, std::string_view id) {
      const bool scalar = p.Type.Scalar && p.Card == TCard::One;
      Append(h, "    ");
      AppendWrapped(h, p.Type.Name, p.Card);
      Append(h, " ", id, scalar ? "{}" : "", ";\n");
    };
    if (m.Result) {
      member(*m.Result, "Result");
    }
    for (const TParam& p : m.Params) {
      if (p.Dir != -1) {
        member(p, p.Id);
      }
    }
    Append(h, "  };\n");
  }

  static void AppendValueParam(std::string& out, const TCpp& type) {
    if (type.Scalar) {
      Append(out, type.Name, " value");
    } else {
      Append(out, "const ", type.Name, "& value");
    }
  }

  // The interface's declarations (lead "virtual ", tail " = 0") or the class's (tail
  // " override").
  static void HeaderAccessors(std::string& h, const TPortGen& p, std::string_view lead,
                              std::string_view tail) {
    for (const THeaderGen& x : p.InHeaders) {
      Append(h, "  ", lead, "void ", x.Set, "(");
      AppendValueParam(h, x.Type);
      Append(h, ", bool mustUnderstand = false)", tail, ";\n");
      Append(h, "  ", lead, "void ", x.Clear, "()", tail, ";\n");
    }
    for (const THeaderGen& x : p.OutHeaders) {
      Append(h, "  ", lead, "std::optional<", x.Type.Name, "> ", x.Get, "() const", tail, ";\n");
    }
  }

  // -- the source --
  void EnumBodies(std::string& s, const TDecl& d, const TSchemaType& t) const {
    s += "std::string ToText(" + d.Full + " value) {\n  switch (value) {\n";
    for (size_t k = 0; k < d.EnumIds.size(); ++k) {
      s += "  case " + d.Full + "::" + d.EnumIds[k] + ": return " + Literal(t.Enumeration[k]) +
           ";\n";
    }
    s += "  }\n  throw narvo::EConvertError(\"Not a value of " + d.Full + "\");\n}\n\n";
    s += "void FromText(std::string_view text, " + d.Full + "& value) {\n";
    for (size_t k = 0; k < d.EnumIds.size(); ++k) {
      s += "  if (text == " + Literal(t.Enumeration[k]) + ") {\n    value = " + d.Full +
           "::" + d.EnumIds[k] + ";\n    return;\n  }\n";
    }
    s += "  throw narvo::EConvertError(\"\\\"\" + std::string(text) + \"\\\" is not a value of " +
         d.Full + "\");\n}\n\n";
  }

  void StructBodies(std::string& s, const TDecl& d, const TSchemaType& t) const {
    s += "narvo::TSoapElement ToElement(const " + d.Full +
         "& value, const std::string& name, const std::string& ns) {\n";
    s += "  narvo::TSoapElement element;\n  element.Name = name;\n  element.Namespace = ns;\n";
    if (!t.Anonymous) {
      s += "  element.XsiType = " + Literal("{" + t.Namespace + "}" + t.Name) + ";\n";
    }
    std::string named; // the members' names, which an xsd:any member leaves to them
    for (const TMember* m : d.Members) {
      if (!m->Any) {
        named += (named.empty() ? "" : ", ") + Literal(m->Name);
      }
    }
    for (size_t k = 0; k < d.Members.size(); ++k) {
      CheckSize(s);
      const TMember& m = *d.Members[k];
      const TCard card = CardOf(m);
      const std::string& id = d.MemberIds[k];
      if (m.Any) {
        s += std::string("  narvo::wire::PutAny") + CardSuffix(card) + "(element.Children, value." +
             id + ");\n";
        continue;
      }
      Append(s, "  narvo::wire::Put", CardSuffix(card), "<", d.MemberTypes[k].Codec,
             ">(element.Children, value.", id, ", ", TLiteral{m.Name}, ", ", TLiteral{m.Namespace},
             card == TCard::Optional ? (m.Nillable ? ", true" : ", false") : "", ");\n");
    }
    if (d.Members.empty()) {
      s += "  (void)value;\n";
    }
    s += "  return element;\n}\n\n";
    // A tree is read as a view of itself, so the members are read by one body.
    s += "void FromElement(const narvo::TSoapElement& element, " + d.Full +
         "& value) {\n  FromElement(narvo::TSoapElementView(element), value);\n}\n\n";
    s += "void FromElement(narvo::TSoapElementView element, " + d.Full + "& value) {\n";
    if (d.Members.empty()) {
      s += "  (void)element;\n  (void)value;\n";
    }
    for (size_t k = 0; k < d.Members.size(); ++k) {
      CheckSize(s);
      const TMember& m = *d.Members[k];
      const TCard card = CardOf(m);
      const std::string& id = d.MemberIds[k];
      if (m.Any) {
        s += std::string("  narvo::wire::GetAny") + CardSuffix(card) + "(element, {" + named +
             "}, value." + id + ");\n";
        continue;
      }
      Append(s, "  narvo::wire::Get", CardSuffix(card), "<", d.MemberTypes[k].Codec, ">(element, ",
             TLiteral{m.Name}, ", value.", id, ");\n");
    }
    s += "}\n\n";
  }

  // The request of one call on Proc, each line after in: the header entries, BeginMethod with
  // the operation's shape, the inputs.
  void RequestLines(std::string& s, const TPortGen& port, const TMethod& m,
                    std::string_view in) const {
    const TOperation& op = *m.Op;
    if (!port.InHeaders.empty()) {
      Append(s, in, "narvo::wire::SendHeaders(Proc, {");
      for (size_t k = 0; k < port.InHeaders.size(); ++k) {
        const THeaderGen& h = port.InHeaders[k];
        Append(s, k ? ", {" : "{", TLiteral{h.WireNs}, ", ", TLiteral{h.Wire}, "}");
      }
      Append(s, "}, {");
      for (size_t k = 0; k < m.Headers.size(); ++k) {
        Append(s, k ? ", &this->" : "&this->", port.InHeaders[m.Headers[k]].Member);
      }
      Append(s, "});\n");
    }
    const char* style = op.Style == wsdlschema::TStyle::Rpc ? "narvo::TSoapStyle::Rpc"
                                                            : "narvo::TSoapStyle::Document";
    const char* use = op.Use == wsdlschema::TUse::Encoded ? "narvo::TSoapUse::Encoded"
                                                          : "narvo::TSoapUse::Literal";
    std::string_view method = op.Name, ns = op.Namespace;
    bool qualified = false;
    if (m.Mode == TMethod::Wrapped) {
      method = op.Input.Name;
      ns = op.Input.Namespace;
      qualified = op.Input.ElementQualified;
    } else if (m.Mode == TMethod::Bare) {
      qualified = true;
    }
    // The call's shape by name, in the order the struct declares its members; a member at its
    // default is left out.
    Append(s, in, "Proc.BeginMethod(", TLiteral{method}, ", ", TLiteral{op.SoapAction},
           ", narvo::TSoapCallOptions{.Namespace = ", TLiteral{ns}, ", .Style = ", style,
           ", .Use = ", use);
    if (qualified) {
      Append(s, ", .QualifiedParameters = true");
    }
    if (m.Mode == TMethod::Bare) {
      Append(s, ", .Bare = true");
    }
    if (port.Port->Soap == wsdlschema::TSoapVersion::Soap12) {
      Append(s, ", .Version = narvo::TSoapVersion::Soap12");
    }
    if (!op.InputAction.empty()) {
      Append(s, ", .Action = ", TLiteral{op.InputAction});
    }
    Append(s, "});\n");
    for (const TParam& p : m.Params) {
      if (p.Dir == 0) {
        continue;
      }
      if (op.Use == wsdlschema::TUse::Encoded && !p.Type.ItemCodec.empty() &&
          p.Card == TCard::One) {
        Append(s, in, "narvo::wire::AddArray<", p.Type.ItemCodec, ">(Proc, ", TLiteral{p.Wire},
               ", ", p.Id, ", ", TLiteral{p.Type.ItemXsd}, ");\n");
        continue;
      }
      Append(s, in, "narvo::wire::Add", CardSuffix(p.Card), "<", p.Type.Codec, ">(Proc, ",
             TLiteral{p.Wire}, ", ", TLiteral{p.WireNs}, ", ", p.Id,
             p.Card == TCard::Optional ? (p.Nillable ? ", true" : ", false") : "", ");\n");
    }
  }

  // A fault of Fault raised as the class of its detail element, when the operation declares it.
  void FaultLines(std::string& s, const TMethod& m, std::string_view in) const {
    for (const size_t k : m.Faults) {
      const TFaultGen& f = Faults[k];
      // Qualified from the global namespace: no member or parameter name can hide the class.
      Append(s, in, "narvo::wire::RethrowTyped<::", Ns, "::", f.Id, ">(Fault, ", TLiteral{f.Wire},
             ", ");
      if (f.Qualified) {
        Append(s, TLiteral{f.WireNs});
      } else {
        Append(s, "nullptr");
      }
      Append(s, ");\n");
    }
  }

  // Reads an output of Proc into target (the result when result is set).
  static void ReadLine(std::string& s, const TMethod& m, const TParam& p, std::string_view target,
                       bool result, std::string_view in) {
    if (m.Mode == TMethod::Rpc && p.Card == TCard::One) {
      Append(s, in, target, " = narvo::wire::ReadOne<", p.Type.Codec, ">(");
      if (result && !m.ResultByName) {
        Append(s, "Proc.GetResult()");
      } else {
        Append(s, "Proc.GetOutputParam(", TLiteral{p.Wire}, ")");
      }
      Append(s, ");\n");
      return;
    }
    Append(s, in, "narvo::wire::Take", CardSuffix(p.Card), "<", p.Type.Codec,
           ">(Proc.GetOutputElements(");
    if (m.Mode == TMethod::Bare && !p.WireNs.empty()) {
      AppendLiteral(s, "{" + p.WireNs + "}" + p.Wire);
    } else {
      AppendLiteral(s, p.Wire);
    }
    Append(s, "), ", target, ");\n");
  }

  void MethodBody(std::string& s, const TPortGen& port, const TMethod& m) const {
    AppendSignature(s, m, port.Qualifier);
    Append(s, " {\n  narvo::TSoapCallProcessor& Proc = CallProcessor();\n");
    RequestLines(s, port, m, "  ");
    if (m.Faults.empty()) {
      Append(s, "  Proc.EndMethod();\n");
    } else {
      Append(
          s,
          "  try {\n    Proc.EndMethod();\n  } catch (const narvo::ESoapCallException& Fault) {\n");
      FaultLines(s, m, "    ");
      Append(s, "    throw;\n  }\n");
    }
    if (m.Result) {
      Append(s, "  ");
      AppendResultType(s, m);
      Append(s, " Result{};\n");
      ReadLine(s, m, *m.Result, "Result", true, "  ");
    }
    for (const TParam& p : m.Params) {
      if (p.Dir != -1) {
        ReadLine(s, m, p, p.Id, false, "  ");
      }
    }
    if (m.Result) {
      Append(s, "  return Result;\n");
    }
    Append(s, "}\n\n");
  }

  // The asynchronous form: the same request, written on a processor of the proxy's pool before
  // this returns; the outputs read on the loop's thread into the future, a declared fault raised
  // there as its class.
  void AsyncBody(std::string& s, const TPortGen& port, const TMethod& m) const {
    AppendAsyncSignature(s, m, port.Qualifier);
    Append(s, " {\n  return narvo::TSoapObject::CallAsync<");
    if (!m.OutputsId.empty()) {
      Append(s, m.OutputsId);
    } else {
      AppendResultType(s, m);
    }
    Append(s, ">(\n      [&](narvo::TSoapCallProcessor& Proc) {\n");
    RequestLines(s, port, m, "        ");
    Append(s, "      },\n");
    if (!m.OutputsId.empty()) {
      Append(s, "      [](narvo::TSoapCallProcessor& Proc) {\n        ", m.OutputsId,
             " Result{};\n");
      if (m.Result) {
        ReadLine(s, m, *m.Result, "Result.Result", true, "        ");
      }
      for (const TParam& p : m.Params) {
        if (p.Dir != -1) {
          ReadLine(s, m, p, "Result." + p.Id, false, "        ");
        }
      }
      Append(s, "        return Result;\n      }");
    } else if (m.Result) {
      Append(s, "      [](narvo::TSoapCallProcessor& Proc) {\n        ");
      AppendResultType(s, m);
      Append(s, " Result{};\n");
      ReadLine(s, m, *m.Result, "Result", true, "        ");
      Append(s, "        return Result;\n      }");
    } else {
      Append(s, "      [](narvo::TSoapCallProcessor&) {}");
    }
    if (!m.Faults.empty()) {
      Append(s, ",\n      [](const narvo::ESoapCallException& Fault) {\n");
      FaultLines(s, m, "        ");
      Append(s, "      }");
    }
    Append(s, ");\n}\n\n");
  }

  std::string SourceText() const {
    std::string s;
    s += "// The proxy for " + Origin + ", written by NarvoGen. Do not edit: generate it again.\n";
    s += "#include " + Literal(HeaderName) + "\n\n";
    // The codecs the bodies below put values through are the runtime's.
    s += "#include <narvo/SoapWire.h>\n\n";
    s += "namespace " + Ns + " {\n\n";
    for (size_t i = 0; i < V.Types.size(); ++i) {
      if (D[i].Kind == TDecl::Enum) {
        EnumBodies(s, D[i], V.Types[i]);
        CheckSize(s);
      }
    }
    for (size_t i = 0; i < V.Types.size(); ++i) {
      if (D[i].Kind == TDecl::Struct) {
        StructBodies(s, D[i], V.Types[i]);
      }
    }
    for (const TFaultGen& f : Faults) {
      Append(s, f.Id, "::", f.Id, "(const narvo::ESoapCallException& fault)\n",
             "    : narvo::ESoapCallException(fault), Detail(narvo::wire::FaultDetail<",
             f.Type.Codec, ">(fault)) {}\n\n");
      CheckSize(s);
    }
    for (const TPortGen& p : Ports) {
      s += "std::shared_ptr<" + p.Interface + "> " + p.Factory +
           "::Create(const std::string& uri) {\n  return std::make_shared<" + p.Class +
           ">(uri);\n}\n\n";
      for (const THeaderGen& h : p.InHeaders) {
        Append(s, "void ", p.Qualifier, h.Set, "(");
        AppendValueParam(s, h.Type);
        Append(s, ", bool mustUnderstand) {\n  this->", h.Member, " = narvo::wire::HeaderOf<",
               h.Type.Codec, ">(value, ", TLiteral{h.Wire}, ", ", TLiteral{h.WireNs},
               ", mustUnderstand);\n}\n\n");
        Append(s, "void ", p.Qualifier, h.Clear, "() {\n  this->", h.Member, ".reset();\n}\n\n");
        CheckSize(s);
      }
      for (const THeaderGen& h : p.OutHeaders) {
        Append(s, "std::optional<", h.Type.Name, "> ", p.Qualifier, h.Get,
               "() const {\n  return narvo::wire::ResponseHeader<", h.Type.Codec,
               ">(CallProcessor(), ");
        AppendLiteral(s, h.Qualified ? "{" + h.WireNs + "}" + h.Wire : h.Wire);
        Append(s, ");\n}\n\n");
        CheckSize(s);
      }
      for (const TMethod& m : p.Methods) {
        MethodBody(s, p, m);
        if (Options.Async) {
          AsyncBody(s, p, m);
        }
        CheckSize(s);
      }
    }
    s += "} // namespace " + Ns + "\n";
    return s;
  }

  const TSchemaView& V;
  std::string Ns, HeaderName, Origin;
  TCppProxyOptions Options;
  TMemoryStream Stream; // the unit writer's, which only names the ports here
  TUnitWriter Writer;
  std::vector<TDecl> D;
  std::vector<bool> Used;
  std::vector<TPortGen> Ports;
  std::vector<TFaultGen> Faults;
  std::unordered_map<std::string, size_t> FaultIndex; // by FaultKey
  std::vector<int32_t> Order;                         // top-level structs in declaration order
  mutable std::deque<std::string> Texts;              // the texts Keep made
  mutable std::unordered_map<std::string_view, TCpp> BuiltIns; // Map's, by the types' names
  size_t HeaderBytes = 0; // the header's, once written: the source's size counts on from it
};

std::string FileStem(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The document's file name as a comment can hold it.
std::string OriginOf(std::string_view location) {
  // The header comment travels with the generated files into users' repositories: a password in
  // the location must not.
  const std::string uri = http::ScrubCredentials(location);
  const size_t slash = uri.find_last_of("/\\");
  std::string name(slash == std::string::npos ? uri : uri.substr(slash + 1));
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) {
      c = '_';
    }
  }
  return name.empty() ? std::string("a WSDL document") : name;
}

} // namespace

std::string CppIdentifierBase(std::string_view Name) {
  std::string id;
  id.reserve(Name.size());
  bool transliterated = false; // the last thing written stands for a non-ASCII character
  for (size_t i = 0; i < Name.size();) {
    const auto u = static_cast<unsigned char>(Name[i]);
    if (u < 0x80) {
      const char c = IsIdentChar(Name[i]) ? Name[i] : '_';
      if (transliterated && c != '_') {
        id += '_';
      }
      if (c != '_' || id.empty() || id.back() != '_') {
        id += c;
      }
      transliterated = false;
      ++i;
      continue;
    }
    if (!id.empty() && id.back() != '_') {
      id += '_'; // after a letter, a digit or the last character's code
    }
    char32_t cp = 0;
    if (const size_t length = Utf8Sequence(Name, i, cp)) {
      id += 'u';
      AppendHex(id, cp, cp > 0xFFFF ? 6 : 4);
      i += length;
    } else {
      id += 'x';
      AppendHex(id, u, 2);
      ++i;
    }
    transliterated = true;
  }
  while (id.size() > 1 && id[0] == '_' && IsUpper(id[1])) {
    id.erase(0, 1);
  }
  return id;
}

bool IsTakenCppName(std::string_view Id) {
  // Every name a document gives is checked, and the macros are thousands: one hashed look-up
  // instead of a dozen comparisons.
  static const std::unordered_set<std::string_view> macros(
      std::begin(kCppMacros), std::end(kCppMacros), std::size(kCppMacros));
  return IsCppWord(Id) || IsReservedForm(Id) || macros.count(Id) != 0;
}

std::span<const std::string_view> CppMacroNames() {
  return kCppMacros;
}

TCppFiles CppFileNames(std::string_view URI, std::string_view Directory) {
  const std::string unit = UnitFileName(URI, Directory);
  const std::string base = unit.substr(0, unit.size() - 4); // without ".pas"
  TCppFiles f;
  f.Header = base + ".h";
  f.Source = base + ".cpp";
  // The namespace stands at global scope, where a leading "_" is reserved too.
  f.Namespace = CppIdentifierBase(FileStem(unit));
  f.Namespace.erase(0, f.Namespace.find_first_not_of('_'));
  if (f.Namespace.empty() || (f.Namespace[0] >= '0' && f.Namespace[0] <= '9')) {
    f.Namespace.insert(0, "N");
  }
  return f;
}

TCppProxyText GenerateCppProxy(const TSchemaView& View, const std::string& Namespace,
                               const std::string& HeaderName, const std::string& Origin,
                               const TCppProxyOptions& Options) {
  TCppGenerator g(View, Namespace, HeaderName, Origin, Options);
  return g.Run(FileStem(HeaderName));
}

TCppFiles ImportWSDLAsCpp(const std::string& URI, const std::string& Directory,
                          const TReaderSetup& Setup, const TCppProxyOptions& Options) {
  const TCppFiles files = CppFileNames(URI, Directory);
  TSchemaView view;
  {
    const auto reader = CreateWSDLReader();
    // A C++ proxy takes every SOAP port, 1.2 ones included, each with classes of its own.
    reader->SetProperty("Soap12Ports", Variant("all"));
    if (Setup) {
      Setup(*reader);
    }
    try {
      view = wsdlschema::LoadSchemaView(URI, *reader);
    } catch (const Exception&) {
      // Thrown from inside the handler, so the reader's error is kept as the nested one.
      throw ESoapInterfaceBuilderLoadError(URI);
    }
  }
  const std::string headerName = files.Header.substr(files.Header.rfind('/') + 1);
  const TCppProxyText text =
      GenerateCppProxy(view, files.Namespace, headerName, OriginOf(URI), Options);
  ReplaceFileContent(files.Header, text.Header);
  ReplaceFileContent(files.Source, text.Source);
  return files;
}

} // namespace narvo
