#include "uSoapIntfBuilder.h"

#include "platform/Strings.h"
#include "toolkit/HttpTransport.h"
#include "toolkit/WsdlSchema.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_map>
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
  size_t returnValues = 0;
  const auto addPart = [&](const std::shared_ptr<ISoapMapper>& m) {
    TPart p{Narrow(m->elementName()), SoapTypeFromXSDName(Narrow(m->elementType())), m->isInput(),
            m->callIndex(), ""};
    returnValues += p.IsReturnValue() ? 1 : 0;
    shape.Parts.push_back(std::move(p));
  };
  if (parts) {
    ForEach(*parts, addPart);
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

// Operations that are not rpc/encoded, written from the schema view. The choices, which the
// unit's head comment repeats for its reader:
// - a wrapped document/literal operation takes the wrapper's children as its parameters and
//   returns its response wrapper's only child (several become out parameters), as the C++
//   proxies do; bare document and rpc/literal operations take their parts;
// - a complex type of plain elements becomes a record of the same name with a field per element;
//   a repeated element becomes a dynamic array (T<item>Array); an optional element is left out
//   of a request while it holds its type's default (empty text, 0, False), and an output the
//   response lacks reads as that default;
// - simple types become the Pascal type of their built-in base (enumerations are text), and
//   whatever no record can hold (recursion, mixed content, extensions, wildcards, encoded
//   arrays, anyType) travels as a TSoapElement tree: a caller's input stays the caller's, an
//   output is the caller's to free.
struct TSoapInterfaceBuilder::TLiteralUnit {
  using TView = wsdlschema::TSchemaView;
  enum class TCard : uint8_t { One, Optional, Repeated };
  struct TType {
    enum TKind : uint8_t { Scalar, Record, Element } Kind = Element;
    TSoapDataType Scalar_ = xsdString;
    int32_t Index = -1; // Record: the view's type
  };
  struct TRecord {
    std::string Name, ToElement, FromElement;
    std::vector<std::string> FieldIds;
    bool Declared = false;
  };
  struct TParam {
    std::string Wire, Id;
    TType Type;
    TCard Card = TCard::One;
    int32_t Dir = -1;
  };
  enum class TMode : uint8_t { Rpc, Wrapped, Bare };
  struct TShape {
    TMode Mode = TMode::Rpc;
    std::vector<TParam> Params;
    bool HasResult = false;
    TParam Result;
    std::string Signature, Outputs, Element, Index, Fault;
  };

  explicit TLiteralUnit(const TView& view) : View(view) {}

  const TView& View;
  TIdentifierScope Listing; // ParameterList's stand-in for the unit's scope
  std::map<int32_t, TRecord> Records;
  std::vector<int32_t> Order;   // records in declaration order: each after the records it holds
  std::map<int32_t, int> State; // 1 being checked, 2 a record, 3 not one
  std::map<std::string, std::string> Arrays; // item type -> array type
  std::vector<std::string> TypeNames;        // every type the unit declares, for the scopes
  std::string TypeText;                      // the declarations, in order

  static bool IsLiteral(const wsdlschema::TOperation& op) {
    return !(op.Style == wsdlschema::TStyle::Rpc && op.Use == wsdlschema::TUse::Encoded);
  }

  static TSoapDataType BuiltIn(const std::string& local) {
    const TSoapDataType k = SoapTypeFromXSDName(local);
    return k >= xsdString && k <= xsdTimeInstant ? k : xsdString;
  }

  TType Map(const wsdlschema::TTypeRef& ref) {
    using wsdlschema::TTypeRef;
    TType t;
    if (ref.Kind == TTypeRef::BuiltIn) {
      if (ref.Local == "anyType") {
        return t;
      }
      t.Kind = TType::Scalar;
      t.Scalar_ = BuiltIn(ref.Local);
      return t;
    }
    if (ref.Kind != TTypeRef::Defined || ref.Index < 0 ||
        static_cast<size_t>(ref.Index) >= View.Types.size()) {
      return t;
    }
    const wsdlschema::TSchemaType& st = View.Types[static_cast<size_t>(ref.Index)];
    if (st.Kind == wsdlschema::TSchemaType::Simple) {
      wsdlschema::TTypeRef base = st.Base;
      for (int step = 0; step < 32 && base.Kind == TTypeRef::Defined && base.Index >= 0 &&
                         static_cast<size_t>(base.Index) < View.Types.size();
           ++step) {
        base = View.Types[static_cast<size_t>(base.Index)].Base;
      }
      t.Kind = TType::Scalar;
      t.Scalar_ = base.Kind == TTypeRef::BuiltIn ? BuiltIn(base.Local) : xsdString;
      return t;
    }
    if (st.Kind == wsdlschema::TSchemaType::Complex && IsRecord(ref.Index)) {
      t.Kind = TType::Record;
      t.Index = ref.Index;
    }
    return t;
  }

  // Nesting beyond a few levels is rare and keeps the generated helpers shallow.
  bool IsRecord(int32_t index, int depth = 0) {
    int& state = State[index];
    if (state == 2 || state == 3) {
      return state == 2;
    }
    if (state == 1 || depth > 8) {
      return false; // recursion: the type cannot be a record
    }
    state = 1;
    const wsdlschema::TSchemaType& t = View.Types[static_cast<size_t>(index)];
    bool ok = !t.Mixed && !t.SimpleContent && !t.HasGroup &&
              t.Extends.Kind == wsdlschema::TTypeRef::Unknown;
    for (const wsdlschema::TMember& m : t.Members) {
      if (!ok) {
        break;
      }
      ok = !m.Any && !m.Name.empty();
      if (ok) {
        const TType mt = Map(m.Type);
        ok =
            mt.Kind == TType::Scalar || (mt.Kind == TType::Record && IsRecord(mt.Index, depth + 1));
      }
    }
    State[index] = ok ? 2 : 3;
    return ok;
  }

  static TCard CardOf(const wsdlschema::TMember& m) {
    return m.Repeated ? TCard::Repeated : m.Optional ? TCard::Optional : TCard::One;
  }

  // Declares the record (and what it holds) before anything that uses it; claims its names.
  void DeclareRecord(int32_t index, TIdentifierScope& unit) {
    TRecord& r = Records[index];
    if (r.Declared) {
      return;
    }
    r.Declared = true;
    const wsdlschema::TSchemaType& t = View.Types[static_cast<size_t>(index)];
    for (const wsdlschema::TMember& m : t.Members) {
      const TType mt = Map(m.Type);
      if (mt.Kind == TType::Record) {
        DeclareRecord(mt.Index, unit);
      }
    }
    const std::string base = PascalIdentifier(t.Name);
    r.Name = unit.Claim("T" + (base[0] == '&' ? base.substr(1) : base));
    r.ToElement = unit.Claim(r.Name.substr(1) + "ToElement");
    r.FromElement = unit.Claim(r.Name.substr(1) + "FromElement");
    TypeNames.push_back(r.Name);
    TIdentifierScope fields;
    std::string body;
    for (const wsdlschema::TMember& m : t.Members) {
      const TType mt = Map(m.Type);
      std::string type = TypeName(mt);
      if (m.Repeated) {
        type = ArrayOf(type, unit);
      }
      r.FieldIds.push_back(fields.Claim(m.Name));
      body += "    " + r.FieldIds.back() + ": " + type + ";\r\n";
    }
    TypeText += "  " + r.Name + " = record\r\n" + body + "  end;\r\n\r\n";
    Order.push_back(index);
  }

  std::string TypeName(const TType& t) const {
    switch (t.Kind) {
    case TType::Scalar: return TypeNameFor(t.Scalar_);
    case TType::Record: return Records.at(t.Index).Name;
    default: return "TSoapElement";
    }
  }

  std::string ArrayOf(const std::string& item, TIdentifierScope& unit) {
    if (item == "TSoapElement") {
      return "TSoapElementArray";
    }
    auto it = Arrays.find(item);
    if (it == Arrays.end()) {
      const std::string base =
          item[0] == 'T' && Records.size() && item.size() > 1 &&
                  std::any_of(Records.begin(), Records.end(),
                              [&](const auto& r) { return r.second.Name == item; })
              ? item.substr(1)
              : item;
      const std::string name = unit.Claim("T" + base + "Array");
      it = Arrays.emplace(item, name).first;
      TypeNames.push_back(name);
      TypeText += "  " + name + " = array of " + item + ";\r\n\r\n";
    }
    return it->second;
  }

  std::string FullType(const TParam& p, TIdentifierScope& unit) {
    const std::string t = TypeName(p.Type);
    return p.Card == TCard::Repeated ? ArrayOf(t, unit) : t;
  }

  TParam ParamOf(const wsdlschema::TMember& m, int32_t dir) {
    TParam p;
    p.Wire = m.Name;
    p.Type = Map(m.Type);
    p.Card = CardOf(m);
    p.Dir = dir;
    return p;
  }

  // The method's shape, as the C++ proxies unwrap it.
  TShape Shape(const wsdlschema::TOperation& op) {
    TShape s;
    std::vector<TParam> outs;
    if (op.Wrapped) {
      s.Mode = TMode::Wrapped;
      for (const wsdlschema::TMember& in : op.Input.Children) {
        s.Params.push_back(ParamOf(in, -1));
      }
      for (const wsdlschema::TMember& out : op.Output.Children) {
        bool inOut = false;
        for (size_t k = 0; k < op.Input.Children.size() && !inOut; ++k) {
          const wsdlschema::TMember& in = op.Input.Children[k];
          if (in.Name == out.Name && in.Type.Kind == out.Type.Kind &&
              in.Type.Index == out.Type.Index && in.Type.Local == out.Type.Local &&
              CardOf(in) == CardOf(out) && s.Params[k].Dir == -1) {
            s.Params[k].Dir = 1;
            inOut = true;
          }
        }
        if (!inOut) {
          outs.push_back(ParamOf(out, 0));
        }
      }
    } else {
      s.Mode = op.Style == wsdlschema::TStyle::Rpc ? TMode::Rpc : TMode::Bare;
      for (const wsdlschema::TPart& part : op.Parts) {
        TParam p;
        const bool bare = s.Mode == TMode::Bare && part.IsElement;
        p.Wire = bare ? part.Local : part.Name;
        if (bare && part.Direction == 0 && !part.Namespace.empty()) {
          p.Wire = "{" + part.Namespace + "}" + part.Local;
        }
        p.Type = Map(part.Type);
        p.Dir = part.Direction;
        if (part.Direction == 0) {
          outs.push_back(std::move(p));
        } else {
          s.Params.push_back(std::move(p));
        }
      }
    }
    if (outs.size() == 1) {
      s.HasResult = true;
      s.Result = std::move(outs[0]);
    } else {
      for (TParam& p : outs) {
        s.Params.push_back(std::move(p));
      }
    }
    return s;
  }

  // The parameters, then the result when there is one.
  static std::vector<TParam*> All(TShape& s) {
    std::vector<TParam*> all;
    for (TParam& p : s.Params) {
      all.push_back(&p);
    }
    if (s.HasResult) {
      all.push_back(&s.Result);
    }
    return all;
  }

  // Identifiers and the parameter list; the method's own locals are claimed after them.
  void Name(TShape& s, TIdentifierScope& unit) {
    TIdentifierScope scope(MethodScopeNames());
    for (const std::string& t : TypeNames) {
      scope.Take(t);
    }
    for (const char* fixed : {"TSoapElement", "TSoapElementArray", "SoapCallOptions", "ssRpc",
                              "ssDocument", "suEncoded", "suLiteral", "Default", "SetLength",
                              "High", "svSoap11", "svSoap12", "ESoapCallException"}) {
      scope.Take(fixed);
    }
    for (TParam& p : s.Params) {
      p.Id = scope.Claim(p.Wire.substr(p.Wire.find('}') + 1));
      const std::string type = FullType(p, unit);
      const bool constIn = p.Card == TCard::Repeated || p.Type.Kind == TType::Record ||
                           (p.Type.Kind == TType::Scalar && IsConstInput(p.Type.Scalar_));
      std::string entry = p.Dir == 0   ? "out " + p.Id + ": " + type
                          : p.Dir == 1 ? "var " + p.Id + ": " + type
                                       : (constIn ? "const " : "") + p.Id + ": " + type;
      s.Signature += (s.Signature.empty() ? "(" : "; ") + entry;
    }
    if (!s.Signature.empty()) {
      s.Signature += ")";
    }
    if (s.HasResult) {
      s.Signature += ": " + FullType(s.Result, unit);
    }
    s.Outputs = scope.Claim("Outputs");
    s.Element = scope.Claim("E");
    s.Index = scope.Claim("I");
    s.Fault = scope.Claim("Fault");
  }

  static std::string SetterOf(TSoapDataType k, const std::string& value) {
    if (TSoapDataTypeDateTime.Contains(k)) {
      return FormatText("SetAsDateTime(%s, %s)", {value, SoapDataTypeNames[k]});
    }
    if (k == xsdString) {
      return "SetAsWideString(" + value + ")";
    }
    return std::string("SetAs") + InputAccessorSuffix(k) + "(" + value + ")";
  }

  std::string ReadOf(const TType& t, const std::string& e) const {
    if (t.Kind == TType::Record) {
      return Records.at(t.Index).FromElement + "(" + e + ")";
    }
    const TSoapDataType k = t.Scalar_;
    if (TSoapDataTypeDateTime.Contains(k)) {
      return e + ".AsDateTime(" + SoapDataTypeNames[k] + ")";
    }
    if (k == xsdString) {
      return e + ".AsWideString";
    }
    if (k == xsdUnsignedInt) {
      return e + ".AsInt64";
    }
    return e + ".As" + OutputAccessorSuffix(k);
  }

  static std::string NonDefault(TSoapDataType k, const std::string& v) {
    if (k == xsdString) {
      return v + " <> ''";
    }
    if (k == xsdBoolean) {
      return v;
    }
    return v + " <> 0";
  }

  // The helpers that turn records into trees and back.
  std::string Helpers() {
    std::string s;
    for (const int32_t index : Order) {
      const TRecord& r = Records.at(index);
      const wsdlschema::TSchemaType& t = View.Types[static_cast<size_t>(index)];
      s += "function " + r.ToElement + "(const Value: " + r.Name +
           "; const Name, Namespace: String): TSoapElement;\r\nvar\r\n  I: Integer;\r\nbegin\r\n"
           "  Result := TSoapElement.Create(Name, Namespace);\r\n  try\r\n";
      std::string from = "function " + r.FromElement + "(E: TSoapElement): " + r.Name +
                         ";\r\nvar\r\n  C: TSoapElement;\r\n  L: TSoapElementArray;\r\n"
                         "  I: Integer;\r\nbegin\r\n  Result := Default(" +
                         r.Name + ");\r\n";
      for (size_t k = 0; k < t.Members.size(); ++k) {
        const wsdlschema::TMember& m = t.Members[k];
        const TType mt = Map(m.Type);
        const std::string field = "Value." + r.FieldIds[k];
        const std::string args = QuotedLiteral(m.Name) + ", " + QuotedLiteral(m.Namespace);
        const auto put = [&](const std::string& v) {
          return mt.Kind == TType::Record
                     ? "Result.Add(" + Records.at(mt.Index).ToElement + "(" + v + ", " + args + "))"
                     : "Result.AddChild(" + args + ")." + SetterOf(mt.Scalar_, v);
        };
        if (m.Repeated) {
          s += "    for I := 0 to High(" + field + ") do\r\n      " + put(field + "[I]") + ";\r\n";
          from += "  L := E.ChildrenNamed(" + QuotedLiteral(m.Name) + ");\r\n  SetLength(Result." +
                  r.FieldIds[k] + ", Length(L));\r\n  for I := 0 to High(L) do\r\n    Result." +
                  r.FieldIds[k] + "[I] := " + ReadOf(mt, "L[I]") + ";\r\n";
        } else {
          if (m.Optional && mt.Kind == TType::Scalar) {
            s += "    if " + NonDefault(mt.Scalar_, field) + " then\r\n  ";
          }
          s += "    " + put(field) + ";\r\n";
          from += "  C := E.Child(" + QuotedLiteral(m.Name) +
                  ");\r\n  if C <> nil then\r\n    Result." + r.FieldIds[k] +
                  " := " + ReadOf(mt, "C") + ";\r\n";
        }
      }
      s += "  except\r\n    Result.Free;\r\n    raise;\r\n  end;\r\nend;\r\n\r\n";
      s += from + "end;\r\n\r\n";
    }
    return s;
  }
};

TSoapInterfaceBuilder::~TSoapInterfaceBuilder() = default;

const wsdlschema::TOperation* TSoapInterfaceBuilder::LiteralOperation() const {
  return FLiteral && FViewOperation && FromView(*FViewOperation) ? FViewOperation : nullptr;
}

bool TSoapInterfaceBuilder::FromView(const wsdlschema::TOperation& Op) const {
  return TLiteralUnit::IsLiteral(Op) ||
         (FViewPort && FViewPort->Soap == wsdlschema::TSoapVersion::Soap12) ||
         !Op.InputHeaders.empty() || (!Op.Faults.empty() && FaultsWritten());
}

bool TSoapInterfaceBuilder::FaultsWritten() const {
  if (FFaults < 0) {
    bool changes = FOptions.DeclaredFaults;
    for (const auto& service : FView->Services) {
      for (const auto& port : service.Ports) {
        changes = changes || port.Soap == wsdlschema::TSoapVersion::Soap12;
        for (const auto& op : port.Operations) {
          changes = changes || !op.InputHeaders.empty();
        }
      }
    }
    FFaults = changes ? 1 : 0;
  }
  return FFaults == 1;
}

std::string TSoapInterfaceBuilder::FaultKey(const wsdlschema::TFault& Fault) {
  return Fault.Detail.IsElement ? "{" + Fault.Detail.Namespace + "}" + Fault.Detail.Local
                                : Fault.Detail.Name;
}

void TSoapInterfaceBuilder::PreparePortHeaders() {
  FHeaders.clear();
  FHeaderByKey.clear();
  if (!FLiteral || !FViewPort) {
    return;
  }
  TIdentifierScope scope(ClassScopeNames());
  for (const std::string& t : FLiteral->TypeNames) {
    scope.Take(t);
  }
  for (const wsdlschema::TOperation& op : FViewPort->Operations) {
    for (const wsdlschema::THeaderPart& h : op.InputHeaders) {
      std::string key = h.Message + "\n" + h.Part.Name;
      if (!FHeaderByKey.try_emplace(key, FHeaders.size()).second) {
        continue;
      }
      THeaderSlot slot;
      slot.Key = key;
      std::string base = PascalIdentifier(h.Part.Name);
      base = base[0] == '&' ? base.substr(1) : base;
      slot.Setter = scope.Claim("Set" + base + "Header");
      slot.Field = scope.Claim("F" + base + "Header");
      slot.Name = h.Part.IsElement ? h.Part.Local : h.Part.Name;
      slot.Namespace = h.Part.IsElement ? h.Part.Namespace : h.Namespace;
      const TLiteralUnit::TType t = FLiteral->Map(h.Part.Type);
      if (t.Kind == TLiteralUnit::TType::Scalar) {
        slot.Kind = 0;
        slot.Build = TLiteralUnit::SetterOf(t.Scalar_, "Value");
      } else if (t.Kind == TLiteralUnit::TType::Record && FLiteral->Records.count(t.Index) &&
                 FLiteral->Records.at(t.Index).Declared) {
        slot.Kind = 1;
        slot.Build = FLiteral->Records.at(t.Index).ToElement;
      } else {
        slot.Kind = 2;
      }
      slot.Type = slot.Kind == 2 ? "TSoapElement" : FLiteral->TypeName(t);
      FHeaders.push_back(std::move(slot));
    }
  }
}

namespace {

// The view's items that stand for the reader's, as the reader hands its items out: the one of
// the same name, or for the second item of a name the second of that name, and so on. nullptr
// where the view has none, so that the item is written as the reader has it. Indexed once, as a
// port may hold thousands of operations of one name.
template <typename T> class TByName {
public:
  explicit TByName(const std::vector<T>* Items) {
    if (Items) {
      for (const T& item : *Items) {
        items_[item.Name].Items.push_back(&item);
      }
    }
  }
  const T* Next(const std::string& Name) {
    const auto found = items_.find(Name);
    if (found == items_.end()) {
      return nullptr;
    }
    TNamed& named = found->second;
    return named.Seen < named.Items.size() ? named.Items[named.Seen++] : nullptr;
  }

private:
  struct TNamed {
    std::vector<const T*> Items;
    size_t Seen = 0; // the reader's items of this name so far
  };
  std::unordered_map<std::string, TNamed> items_;
};

} // namespace

TSoapInterfaceBuilder::TSoapInterfaceBuilder(const std::string& WSDL, const std::string& WSML,
                                             const TReaderSetup& Setup, const TUnitOptions& Options)
    : FWSDL(WSDL), FOptions(Options) {
  Reader = CreateWSDLReader();
  Reader->SetProperty("Soap12Ports", Variant(Options.AllSoap12Ports ? "all" : "if-no-soap11"));
  if (Setup) {
    Setup(*Reader);
  }
  try {
    if (WSML.empty()) {
      FView =
          std::make_unique<wsdlschema::TSchemaView>(wsdlschema::LoadWithSchemaView(WSDL, *Reader));
    } else {
      // The reader's read that also gives the view takes no WSML, so with one the view comes
      // from a read of its own.
      Reader->Load(Utf8ToUtf16(WSDL), Utf8ToUtf16(WSML));
      FView = std::make_unique<wsdlschema::TSchemaView>(wsdlschema::LoadSchemaView(WSDL, *Reader));
    }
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
  TByName<wsdlschema::TService> viewServices(&FView->Services);
  ForEach(*services, [&](const std::shared_ptr<IWSDLService>& service) {
    Service = service;
    const std::string name = Narrow(Service->name());
    FViewService = viewServices.Next(name);
    if (Accept(OnAcceptService, name)) {
      WalkPorts(PerPort);
    }
  });
  Service.reset();
  FViewService = nullptr;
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
  TByName<wsdlschema::TPort> viewPorts(FViewService ? &FViewService->Ports : nullptr);
  ForEach(*ports, [&](const std::shared_ptr<IWSDLPort>& port) {
    Port = port;
    const std::string name = Narrow(Port->name());
    FViewPort = viewPorts.Next(name);
    if (Accept(OnAcceptPort, name)) {
      PerPort();
    }
  });
  Port.reset();
  FViewPort = nullptr;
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
  TByName<wsdlschema::TOperation> viewOperations(FViewPort ? &FViewPort->Operations : nullptr);
  ForEach(*operations, [&](const std::shared_ptr<IWSDLOperation>& operation) {
    Operation = operation;
    const std::string name = Narrow(Operation->name());
    FViewOperation = viewOperations.Next(name);
    if (Accept(OnAcceptOperation, name)) {
      PerOperation();
    }
  });
  Operation.reset();
  FViewOperation = nullptr;
}

void TSoapInterfaceBuilder::WalkMethods(
    const std::function<void(const std::string& MethodName)>& PerMethod) {
  // Every walk over a port's operations hands out the same identifiers in the same order, so
  // the interface, the class and the method bodies agree. Operations of one name (overloads)
  // and names the class inherits are numbered; the name on the wire stays the operation's own.
  TIdentifierScope scope(ClassScopeNames());
  if (FLiteral) {
    // What the bodies of such operations refer to, and the types their signatures name.
    for (const std::string& t : FLiteral->TypeNames) {
      scope.Take(t);
    }
    for (const char* fixed :
         {"TSoapElement", "TSoapElementArray", "SoapCallOptions", "ssRpc", "ssDocument",
          "suEncoded", "suLiteral", "Default", "svSoap11", "svSoap12", "ESoapCallException"}) {
      scope.Take(fixed);
    }
    for (const THeaderSlot& slot : FHeaders) {
      scope.Take(slot.Setter);
      scope.Take(slot.Field);
    }
  }
  WalkOperations([&] { PerMethod(scope.Claim(Narrow(Operation->name()))); });
}

std::string TSoapInterfaceBuilder::ParameterList(bool& HasResult) {
  if (!Operation) {
    throw EAssertionFailed("ParameterList needs a current operation");
  }
  if (FViewOperation && FromView(*FViewOperation)) {
    if (!FListing) {
      FListing = std::make_unique<TLiteralUnit>(*FView);
    }
    TLiteralUnit& l = *FListing;
    TLiteralUnit::TShape shape = l.Shape(*FViewOperation);
    for (TLiteralUnit::TParam* p : l.All(shape)) {
      if (p->Type.Kind == TLiteralUnit::TType::Record) {
        l.DeclareRecord(p->Type.Index, l.Listing);
      }
    }
    l.Name(shape, l.Listing);
    HasResult = shape.HasResult;
    return std::move(shape.Signature);
  }
  TMethodShape shape = ShapeOf(*Operation);
  HasResult = shape.ResultIndex >= 0;
  return std::move(shape.Params);
}

void TSoapInterfaceBuilder::WriteDeclarations(TUnitWriter& Writer) {
  WalkMethods([&](const std::string& MethodName) {
    if (const wsdlschema::TOperation* op = LiteralOperation()) {
      TLiteralUnit::TShape shape = FLiteral->Shape(*op);
      FLiteral->Name(shape, Writer.UnitScope());
      Writer.WriteFmt(shape.HasResult ? "    function %s%s;\r\n" : "    procedure %s%s;\r\n",
                      {MethodName, shape.Signature});
      return;
    }
    const TMethodShape shape = ShapeOf(*Operation);
    Writer.WriteFmt(shape.ResultIndex >= 0 ? "    function %s%s;\r\n" : "    procedure %s%s;\r\n",
                    {MethodName, shape.Params});
  });
  for (const THeaderSlot& slot : FHeaders) {
    Writer.WriteFmt("    procedure %s(const Value: %s);\r\n", {slot.Setter, slot.Type});
  }
}

void TSoapInterfaceBuilder::WriteMethodBody(TUnitWriter& Writer, const std::string& MethodName) {
  if (const wsdlschema::TOperation* op = LiteralOperation()) {
    using L = TLiteralUnit;
    L::TShape shape = FLiteral->Shape(*op);
    FLiteral->Name(shape, Writer.UnitScope());
    Writer.WriteFmt(shape.HasResult ? "function %s.%s%s;" : "procedure %s.%s%s;",
                    {Writer.CurrentClass(), MethodName, shape.Signature});
    Writer.WriteFmt("\r\nvar\r\n  %s: TSoapElement;\r\n  %s: TSoapElement;\r\n  %s: Integer;"
                    "\r\nbegin\r\n",
                    {shape.Outputs, shape.Element, shape.Index});
    std::string method = op->Name, ns = op->Namespace;
    bool qualified = false;
    if (shape.Mode == L::TMode::Wrapped) {
      method = op->Input.Name;
      ns = op->Input.Namespace;
      qualified = op->Input.ElementQualified;
    } else if (shape.Mode == L::TMode::Bare) {
      qualified = true;
    }
    // The proxy's header values replace the processor's headers on every call of a port that
    // has any, so that a header goes only with the operations that declare it. A call takes
    // the headers set when it begins.
    if (!FHeaders.empty()) {
      Writer.WriteLine("   CallProcessor.ClearRequestHeaders;");
    }
    for (const wsdlschema::THeaderPart& h : op->InputHeaders) {
      const auto found = FHeaderByKey.find(h.Message + "\n" + h.Part.Name);
      if (found != FHeaderByKey.end()) {
        const THeaderSlot& slot = FHeaders[found->second];
        Writer.WriteFmt("   if %s <> nil then\r\n     CallProcessor.AddRequestHeader(%s);\r\n",
                        {slot.Field, slot.Field});
      }
    }
    // A SOAP 1.2 port's calls name the version, and the WS-Addressing action the document
    // gives the input, for a processor that sends addressing headers.
    const std::string version = FViewPort && FViewPort->Soap == wsdlschema::TSoapVersion::Soap12
                                    ? ",\r\n       svSoap12, " + QuotedLiteral(op->InputAction)
                                    : "";
    Writer.WriteFmt(
        "   CallProcessor.BeginMethod(%s, %s,\r\n     SoapCallOptions(%s, %s, %s, %s, %s%s));\r\n",
        {QuotedLiteral(method), QuotedLiteral(op->SoapAction), QuotedLiteral(ns),
         op->Style == wsdlschema::TStyle::Rpc ? "ssRpc" : "ssDocument",
         op->Use == wsdlschema::TUse::Encoded ? "suEncoded" : "suLiteral",
         qualified ? "True" : "False", shape.Mode == L::TMode::Bare ? "True" : "False", version});
    for (const L::TParam& p : shape.Params) {
      if (p.Dir == 0) {
        continue;
      }
      const bool repeated = p.Card == L::TCard::Repeated;
      const std::string v = repeated ? p.Id + "[" + shape.Index + "]" : p.Id;
      const std::string add = "CallProcessor.AddInputParam(" + QuotedLiteral(p.Wire) + ")";
      std::string write;
      if (p.Type.Kind == L::TType::Scalar) {
        const TSoapDataType k = p.Type.Scalar_;
        write =
            add + ".SetAs" + InputAccessorSuffix(k) +
            (IsDateTimeKind(k) ? "Ex(" + v + ", " + SoapDataTypeNames[k] + ");" : "(" + v + ");");
      } else if (p.Type.Kind == L::TType::Record) {
        write = shape.Element + " := " + FLiteral->Records.at(p.Type.Index).ToElement + "(" + v +
                ", '', '');\r\n" + (repeated ? "     " : "   ") + "try\r\n" +
                (repeated ? "       " : "     ") + add + ".SetAsElement(" + shape.Element +
                ");\r\n" + (repeated ? "     " : "   ") + "finally\r\n" +
                (repeated ? "       " : "     ") + shape.Element + ".Free;\r\n" +
                (repeated ? "     " : "   ") + "end;";
      } else {
        write = add + ".SetAsElement(" + v + ");";
      }
      if (repeated) {
        Writer.WriteFmt("   for %s := 0 to High(%s) do\r\n   begin\r\n     %s\r\n   end;\r\n",
                        {shape.Index, p.Id, write});
      } else {
        Writer.WriteLine("   " + write);
      }
    }
    std::vector<const TFaultClass*> faults;
    if (FaultsWritten()) {
      for (const wsdlschema::TFault& f : op->Faults) {
        const auto found = FFaultClasses.find(FaultKey(f));
        if (found != FFaultClasses.end() &&
            std::find(faults.begin(), faults.end(), &found->second) == faults.end()) {
          faults.push_back(&found->second);
        }
      }
    }
    if (faults.empty()) {
      Writer.WriteLine("   CallProcessor.EndMethod;");
    } else {
      // A fault whose detail holds a declared fault's element is raised as that fault's class.
      Writer.WriteFmt("   try\r\n     CallProcessor.EndMethod;\r\n   except\r\n"
                      "     on %s: ESoapCallException do\r\n     begin\r\n",
                      {shape.Fault});
      for (const TFaultClass* f : faults) {
        Writer.WriteFmt("       if %s.FindDetail(%s, %s) <> nil then\r\n"
                        "         raise %s.CreateFrom(%s);\r\n",
                        {shape.Fault, QuotedLiteral(f->Local), QuotedLiteral(f->Namespace), f->Name,
                         shape.Fault});
      }
      Writer.WriteLine("       raise;\r\n     end;\r\n   end;");
    }
    const auto read = [&](const L::TParam& p, const std::string& target) {
      Writer.WriteFmt("   %s := CallProcessor.GetOutputElements(%s);\r\n   try\r\n",
                      {shape.Outputs, QuotedLiteral(p.Wire)});
      const bool element = p.Type.Kind == L::TType::Element;
      if (p.Card == L::TCard::Repeated) {
        const std::string item = shape.Outputs + "[" + shape.Index + "]";
        Writer.WriteFmt("     SetLength(%s, %s.Count);\r\n     for %s := 0 to %s.Count - 1 do\r\n"
                        "       %s[%s] := %s;\r\n",
                        {target, shape.Outputs, shape.Index, shape.Outputs, target, shape.Index,
                         element ? shape.Outputs + ".Extract(" + shape.Index + ")"
                                 : FLiteral->ReadOf(p.Type, item)});
      } else {
        Writer.WriteFmt(
            "     if %s.Count > 0 then\r\n       %s := %s\r\n     else\r\n"
            "       %s := %s;\r\n",
            {shape.Outputs, target,
             element ? shape.Outputs + ".Extract(0)"
                     : FLiteral->ReadOf(p.Type, shape.Outputs + "[0]"),
             target, element ? std::string("nil") : "Default(" + FLiteral->TypeName(p.Type) + ")"});
      }
      Writer.WriteFmt("   finally\r\n     %s.Free;\r\n   end;\r\n", {shape.Outputs});
    };
    if (shape.HasResult) {
      read(shape.Result, "Result");
    }
    for (const L::TParam& p : shape.Params) {
      if (p.Dir != -1) {
        read(p, p.Id);
      }
    }
    Writer.WriteLine("end;\r\n");
    return;
  }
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
  // Operations that are not rpc/encoded are written from the schema view; a document without
  // any gives the unit it always gave.
  FLiteral.reset();
  FFaultClasses.clear();
  bool soap12 = false, headers = false, faults = false;
  for (const auto& service : FView->Services) {
    for (const auto& port : service.Ports) {
      soap12 = soap12 || port.Soap == wsdlschema::TSoapVersion::Soap12;
      for (const auto& op : port.Operations) {
        headers = headers || !op.InputHeaders.empty();
        faults = faults || (!op.Faults.empty() && FaultsWritten());
        if (!FLiteral && (TLiteralUnit::IsLiteral(op) || soap12 || headers || faults)) {
          FLiteral = std::make_unique<TLiteralUnit>(*FView);
        }
      }
    }
  }
  writer.WriteFmt("unit %s;\r\n\r\n", {unitName});
  if (FLiteral) {
    writer.Write(
        "{ Written by NarvoGen. Operations whose binding is not rpc/encoded call as the binding\r\n"
        "  says (style, use, namespace, qualification). A wrapped document/literal operation\r\n"
        "  takes its wrapper's children as parameters and returns its response wrapper's only\r\n"
        "  child (several come back as out parameters). A complex type of plain elements is a\r\n"
        "  record with a field per element; a repeated element is a dynamic array; an optional\r\n"
        "  element is left out of a request while it holds its type's default (empty text, 0,\r\n"
        "  False), and an output the response lacks reads as that default. Enumerations are\r\n"
        "  text. Values no record can hold travel as TSoapElement trees: an input stays the\r\n"
        "  caller's, an output is the caller's to free. }\r\n\r\n");
  }
  if (soap12 || headers || faults) {
    writer.Write(
        "{ A SOAP 1.2 port's operations call with the SOAP 1.2 envelope. A header part the\r\n"
        "  document declares is set once on the proxy (Set<part>Header; an element tree stays\r\n"
        "  the caller's) and goes with every later call of an operation that declares it; such\r\n"
        "  a port's calls replace the request headers of the proxy's processor with them. A\r\n"
        "  declared fault is raised as its own class, derived from ESoapCallException, when\r\n"
        "  the fault's detail holds its element (FindDetail gives it). Credentials, addressing\r\n"
        "  and the response headers: (Proxy as ISoapCallSettings). }\r\n\r\n");
  }
  writer.Write("interface\r\n\r\n");
  if (FLiteral) {
    writer.Write("uses Classes, uSoapProcessor;\r\n\r\n");
    // Every record and array the literal operations reach, declared before the interfaces.
    WalkServices([&] {
      WalkOperations([&] {
        if (const wsdlschema::TOperation* op = LiteralOperation()) {
          TLiteralUnit::TShape shape = FLiteral->Shape(*op);
          for (TLiteralUnit::TParam* p : FLiteral->All(shape)) {
            if (p->Type.Kind == TLiteralUnit::TType::Record) {
              FLiteral->DeclareRecord(p->Type.Index, writer.UnitScope());
            }
            FLiteral->FullType(*p, writer.UnitScope());
          }
          for (const wsdlschema::THeaderPart& h : op->InputHeaders) {
            const TLiteralUnit::TType t = FLiteral->Map(h.Part.Type);
            if (t.Kind == TLiteralUnit::TType::Record) {
              FLiteral->DeclareRecord(t.Index, writer.UnitScope());
            }
          }
          for (const wsdlschema::TFault& f :
               FaultsWritten() ? op->Faults : std::vector<wsdlschema::TFault>{}) {
            const std::string key = FaultKey(f);
            if (FFaultClasses.count(key)) {
              continue;
            }
            std::string base = PascalIdentifier(f.Name.empty() ? f.Detail.Name : f.Name);
            base = base[0] == '&' ? base.substr(1) : base;
            TFaultClass c;
            c.Name = writer.UnitScope().Claim("E" + base);
            c.Local = f.Detail.IsElement ? f.Detail.Local : f.Detail.Name;
            c.Namespace = f.Detail.IsElement ? f.Detail.Namespace : "";
            FLiteral->TypeNames.push_back(c.Name);
            FFaultClasses.emplace(key, std::move(c));
          }
        }
      });
    });
  }
  // A "type" keyword with no declaration after it does not compile, so a document without
  // ports gives a unit without it.
  bool typeWritten = false;

  // Interface pass: one interface per port, then the factories.
  WalkServices([&] {
    if (!typeWritten) {
      writer.Write("type \r\n\r\n");
      if (FLiteral) {
        writer.Write(FLiteral->TypeText);
      }
      // In the order the operations first declare them.
      std::vector<const TFaultClass*> classes;
      for (const auto& [key, c] : FFaultClasses) {
        classes.push_back(&c);
      }
      std::sort(classes.begin(), classes.end(), [&](const TFaultClass* a, const TFaultClass* b) {
        return std::find(FLiteral->TypeNames.begin(), FLiteral->TypeNames.end(), a->Name) <
               std::find(FLiteral->TypeNames.begin(), FLiteral->TypeNames.end(), b->Name);
      });
      for (const TFaultClass* c : classes) {
        writer.WriteFmt("  %s = class(ESoapCallException)\r\n  end;\r\n\r\n", {c->Name});
      }
      typeWritten = true;
    }
    PreparePortHeaders();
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

  writer.Write(FLiteral ? "implementation\r\n\r\n"
                        : "implementation\r\nuses Classes, uSoapProcessor;\r\n\r\n");
  if (FLiteral) {
    writer.Write(FLiteral->Helpers());
  }

  // Implementation pass over a second walk. Ports that share a name each take their own record,
  // in the order the interface pass added them.
  std::map<std::string, int> seen;
  WalkServices([&] {
    const std::string portName = Narrow(Port->name());
    writer.SelectFactory(portName, seen[portName]++);
    writer.WriteFmt("type\r\n %s = class(TSoapObject, %s)\r\n",
                    {writer.CurrentClass(), writer.CurrentInterface()});
    PreparePortHeaders();
    if (!FHeaders.empty()) {
      writer.WriteLine(" private");
      for (const THeaderSlot& slot : FHeaders) {
        writer.WriteFmt("    %s: TSoapElement;\r\n", {slot.Field});
      }
      writer.WriteLine(" public");
      writer.WriteLine("    destructor Destroy; override;");
    }
    WriteDeclarations(writer);
    writer.WriteLine(" end;");
    writer.WriteLine();
    writer.WriteFmt("{%s}\r\n", {writer.CurrentClass()});
    WalkMethods([&](const std::string& MethodName) { WriteMethodBody(writer, MethodName); });
    if (!FHeaders.empty()) {
      writer.WriteFmt("destructor %s.Destroy;\r\nbegin\r\n", {writer.CurrentClass()});
      for (const THeaderSlot& slot : FHeaders) {
        writer.WriteFmt("  %s.Free;\r\n", {slot.Field});
      }
      writer.WriteLine("  inherited Destroy;\r\nend;\r\n");
    }
    for (const THeaderSlot& slot : FHeaders) {
      writer.WriteFmt("procedure %s.%s(const Value: %s);\r\nbegin\r\n  %s.Free;\r\n"
                      "  %s := nil;\r\n",
                      {writer.CurrentClass(), slot.Setter, slot.Type, slot.Field, slot.Field});
      const std::string name = QuotedLiteral(slot.Name), ns = QuotedLiteral(slot.Namespace);
      if (slot.Kind == 0) {
        writer.WriteFmt("  %s := TSoapElement.Create(%s, %s);\r\n  %s.%s;\r\n",
                        {slot.Field, name, ns, slot.Field, slot.Build});
      } else if (slot.Kind == 1) {
        writer.WriteFmt("  %s := %s(Value, %s, %s);\r\n", {slot.Field, slot.Build, name, ns});
      } else {
        // nil leaves the header out of later calls.
        writer.WriteFmt("  if Value <> nil then\r\n  begin\r\n    %s := Value.Clone;\r\n"
                        "    %s.Name := %s;\r\n    %s.Namespace := %s;\r\n  end;\r\n",
                        {slot.Field, slot.Field, name, slot.Field, ns});
      }
      writer.WriteLine("end;\r\n");
    }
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
                       const TReaderSetup& Setup, const TUnitOptions& Options) {
  const std::string fileName = UnitFileName(URI, Directory);
  TSoapInterfaceBuilder builder(URI, "", Setup, Options);
  builder.GenerateUnit(fileName);
  return fileName;
}

} // namespace narvo
