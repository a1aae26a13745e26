// The helpers every generated C++ proxy source carries, in its namespace Wire: one codec per
// kind of value (its text, its element, its typed writer and reader where the processor has
// one) and the few templates that put members, inputs and outputs through them. Generated code
// names them qualified (Wire::AddOne<Wire::KInt32>), so no name from the document can hide them.
// Everything here is a template or defined in a class, hence inline: unused ones cost nothing
// and draw no warning.
#pragma once

namespace narvo {

// Text pasted into every generated C++ source. ElementOf and ValueOf prefer a codec's Element and
// FromElem and otherwise build or read the element from Text, Parse and XsiType. AddOne and
// ReadOne prefer the typed Set and Get and otherwise pass the whole element. A nil child leaves a
// plain value as it was, resets an optional, and becomes a default value in a repeated member or
// array. Integer parsing reads through the 64-bit type and throws EConvertError outside T's range,
// so "300" read as xsd:byte throws. The raw string ends only at the closing parenthesis followed
// by cpp.
inline constexpr const char* kCppWireHelpers = R"cpp(namespace Wire {

template <class K>
narvo::TSoapElement ElementOf(const typename K::Type& v, const std::string& name,
                              const std::string& ns) {
  if constexpr (requires(const typename K::Type& w, const std::string& s) {
                  K::Element(w, s, s);
                }) {
    return K::Element(v, name, ns);
  } else {
    narvo::TSoapElement e;
    e.Name = name;
    e.Namespace = ns;
    e.Text = K::Text(v);
    e.XsiType = K::XsiType;
    return e;
  }
}

template <class K> typename K::Type ValueOf(const narvo::TSoapElement& e) {
  if constexpr (requires(const narvo::TSoapElement& x) { K::FromElem(x); }) {
    return K::FromElem(e);
  } else {
    return K::Parse(e.Text);
  }
}

struct KString {
  using Type = std::string;
  static constexpr const char* XsiType = "xsd:string";
  static std::string Text(const Type& v) { return v; }
  static Type Parse(const std::string& t) { return t; }
  static void Set(narvo::TSoapInputParameter& p, const Type& v) { p.SetAsString(v); }
  static Type Get(narvo::TSoapOutputParameter& p) { return p.AsString(); }
};

struct KBool {
  using Type = bool;
  static constexpr const char* XsiType = "xsd:boolean";
  static std::string Text(bool v) { return narvo::SoapText(v); }
  static bool Parse(const std::string& t) { return narvo::SoapTextToBool(t); }
  static void Set(narvo::TSoapInputParameter& p, bool v) { p.SetAsBoolean(v); }
  static bool Get(narvo::TSoapOutputParameter& p) { return Parse(p.AsString()); }
};

// Integers of every width: written as their decimal value, read with a range check.
template <class T, const char* Name> struct KInteger {
  using Type = T;
  static constexpr const char* XsiType = Name;
  using Wide = std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>;
  static std::string Text(T v) { return narvo::SoapText(static_cast<Wide>(v)); }
  static T Parse(const std::string& t) {
    if constexpr (std::is_signed_v<T>) {
      const int64_t v = narvo::SoapTextToInt64(t);
      if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
        throw narvo::EConvertError("\"" + t + "\" is out of range for " + Name);
      }
      return static_cast<T>(v);
    } else {
      const uint64_t v = narvo::SoapTextToUInt64(t);
      if (v > std::numeric_limits<T>::max()) {
        throw narvo::EConvertError("\"" + t + "\" is out of range for " + Name);
      }
      return static_cast<T>(v);
    }
  }
  static void Set(narvo::TSoapInputParameter& p, T v) { p.SetAsInteger(static_cast<Wide>(v)); }
  static T Get(narvo::TSoapOutputParameter& p) { return Parse(p.AsString()); }
};
inline constexpr char kByte[] = "xsd:byte";
inline constexpr char kShort[] = "xsd:short";
inline constexpr char kInt[] = "xsd:int";
inline constexpr char kLong[] = "xsd:long";
inline constexpr char kUnsignedByte[] = "xsd:unsignedByte";
inline constexpr char kUnsignedShort[] = "xsd:unsignedShort";
inline constexpr char kUnsignedInt[] = "xsd:unsignedInt";
inline constexpr char kUnsignedLong[] = "xsd:unsignedLong";
using KInt8 = KInteger<int8_t, kByte>;
using KInt16 = KInteger<int16_t, kShort>;
using KInt32 = KInteger<int32_t, kInt>;
using KInt64 = KInteger<int64_t, kLong>;
using KUInt8 = KInteger<uint8_t, kUnsignedByte>;
using KUInt16 = KInteger<uint16_t, kUnsignedShort>;
using KUInt32 = KInteger<uint32_t, kUnsignedInt>;
using KUInt64 = KInteger<uint64_t, kUnsignedLong>;

template <class T> struct KReal {
  using Type = T;
  static constexpr const char* XsiType =
      std::is_same_v<T, float> ? "xsd:float" : "xsd:double";
  static std::string Text(T v) { return narvo::SoapText(static_cast<double>(v)); }
  static T Parse(const std::string& t) { return static_cast<T>(narvo::SoapTextToDouble(t)); }
  static void Set(narvo::TSoapInputParameter& p, T v) { p.SetAsFloat(static_cast<double>(v)); }
  static T Get(narvo::TSoapOutputParameter& p) { return Parse(p.AsString()); }
};
using KFloat = KReal<float>;
using KDouble = KReal<double>;

struct KDecimal {
  using Type = narvo::Currency;
  static constexpr const char* XsiType = "xsd:decimal";
  static std::string Text(Type v) { return narvo::CurrencyToStr(v); }
  static Type Parse(const std::string& t) {
    const std::optional<narvo::Currency> v = narvo::TextToCurrency(t);
    if (!v) {
      throw narvo::EConvertError("\"" + t + "\" is not a decimal in the currency range");
    }
    return *v;
  }
  static void Set(narvo::TSoapInputParameter& p, Type v) { p.SetAsCurrency(v); }
  static Type Get(narvo::TSoapOutputParameter& p) { return p.AsCurrency(); }
};

// Dates and times as the typed writers write them: no zone, whole seconds; read back with an
// optional fraction and zone, which are dropped as the typed readers drop them.
template <narvo::TSoapDataType Kind> struct KWhen {
  using Type = narvo::TDateTime;
  static constexpr const char* XsiType = Kind == narvo::xsdDate   ? "xsd:date"
                                         : Kind == narvo::xsdTime ? "xsd:time"
                                                                  : "xsd:dateTime";
  static std::string Text(Type v) {
    const narvo::TDateTimeParts p = narvo::DecodeDateTime(v);
    char buf[64];
    if (Kind == narvo::xsdDate) {
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.Year, p.Month, p.Day);
    } else if (Kind == narvo::xsdTime) {
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.Hour, p.Minute, p.Second);
    } else {
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.Year, p.Month, p.Day,
                    p.Hour, p.Minute, p.Second);
    }
    return buf;
  }
  static Type Parse(const std::string& t) {
    narvo::TDateTimeParts p;
    int n = 0;
    bool ok = false;
    if (Kind == narvo::xsdTime) {
      ok = std::sscanf(t.c_str(), " %2d:%2d:%2d%n", &p.Hour, &p.Minute, &p.Second, &n) == 3;
      p.Year = 1899;
      p.Month = 12;
      p.Day = 30;
    } else if (Kind == narvo::xsdDate) {
      ok = std::sscanf(t.c_str(), " %d-%2d-%2d%n", &p.Year, &p.Month, &p.Day, &n) == 3;
    } else {
      ok = std::sscanf(t.c_str(), " %d-%2d-%2dT%2d:%2d:%2d%n", &p.Year, &p.Month, &p.Day, &p.Hour,
                       &p.Minute, &p.Second, &n) == 6;
    }
    if (!ok) {
      throw narvo::EConvertError("\"" + t + "\" is not a " + (XsiType + 4));
    }
    return narvo::EncodeDateTime(p);
  }
  static void Set(narvo::TSoapInputParameter& p, Type v) { p.SetAsDateTimeEx(v, Kind); }
  static Type Get(narvo::TSoapOutputParameter& p) { return p.AsDateTime(Kind); }
};
using KDate = KWhen<narvo::xsdDate>;
using KTime = KWhen<narvo::xsdTime>;
using KDateTime = KWhen<narvo::xsdTimeInstant>;

struct KBase64 {
  using Type = std::vector<uint8_t>;
  static constexpr const char* XsiType = "xsd:base64Binary";
  static std::string Text(const Type& v) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((v.size() + 2) / 3 * 4);
    for (size_t i = 0; i < v.size(); i += 3) {
      const uint32_t n = static_cast<uint32_t>(v[i]) << 16 |
                         (i + 1 < v.size() ? static_cast<uint32_t>(v[i + 1]) << 8 : 0u) |
                         (i + 2 < v.size() ? static_cast<uint32_t>(v[i + 2]) : 0u);
      out += kDigits[n >> 18 & 63];
      out += kDigits[n >> 12 & 63];
      out += i + 1 < v.size() ? kDigits[n >> 6 & 63] : '=';
      out += i + 2 < v.size() ? kDigits[n & 63] : '=';
    }
    return out;
  }
  static Type Parse(const std::string& t) {
    Type out;
    uint32_t bits = 0;
    int count = 0;
    bool padded = false;
    for (const char c : t) {
      int d = -1;
      if (c >= 'A' && c <= 'Z') {
        d = c - 'A';
      } else if (c >= 'a' && c <= 'z') {
        d = c - 'a' + 26;
      } else if (c >= '0' && c <= '9') {
        d = c - '0' + 52;
      } else if (c == '+') {
        d = 62;
      } else if (c == '/') {
        d = 63;
      } else if (c == '=') {
        padded = true;
        continue;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        continue;
      }
      if (d < 0 || padded) {
        throw narvo::EConvertError("The text is not base64");
      }
      bits = bits << 6 | static_cast<uint32_t>(d);
      if (++count == 4) {
        out.push_back(static_cast<uint8_t>(bits >> 16));
        out.push_back(static_cast<uint8_t>(bits >> 8));
        out.push_back(static_cast<uint8_t>(bits));
        bits = 0;
        count = 0;
      }
    }
    if (count == 1) {
      throw narvo::EConvertError("The text is not base64");
    }
    if (count == 2) {
      out.push_back(static_cast<uint8_t>(bits >> 4));
    } else if (count == 3) {
      out.push_back(static_cast<uint8_t>(bits >> 10));
      out.push_back(static_cast<uint8_t>(bits >> 2));
    }
    return out;
  }
  static void Set(narvo::TSoapInputParameter& p, const Type& v) { p.SetAsString(Text(v)); }
  static Type Get(narvo::TSoapOutputParameter& p) { return Parse(p.AsString()); }
};

// A value passed as the element itself: it takes the member's or parameter's name.
struct KElement {
  using Type = narvo::TSoapElement;
  static narvo::TSoapElement Element(const Type& v, const std::string& name,
                                     const std::string& ns) {
    narvo::TSoapElement e = v;
    e.Name = name;
    e.Namespace = ns;
    return e;
  }
  static Type FromElem(const narvo::TSoapElement& e) { return e; }
};

template <class E> struct KEnum {
  using Type = E;
  static constexpr const char* XsiType = "";
  static std::string Text(E v) { return ToText(v); }
  static E Parse(const std::string& t) {
    E v{};
    FromText(t, v);
    return v;
  }
  static void Set(narvo::TSoapInputParameter& p, E v) { p.SetAsString(ToText(v)); }
  static E Get(narvo::TSoapOutputParameter& p) { return Parse(p.AsString()); }
};

template <class T> struct KStruct {
  using Type = T;
  static narvo::TSoapElement Element(const T& v, const std::string& name, const std::string& ns) {
    return ToElement(v, name, ns);
  }
  static T FromElem(const narvo::TSoapElement& e) {
    T v{};
    FromElement(e, v);
    return v;
  }
};

// A SOAP-encoded array as a member or a literal value: one <item> child per value.
template <class K> struct KArray {
  using Type = std::vector<typename K::Type>;
  static narvo::TSoapElement Element(const Type& v, const std::string& name,
                                     const std::string& ns) {
    narvo::TSoapElement e;
    e.Name = name;
    e.Namespace = ns;
    e.XsiType = "soapenc:Array";
    for (const auto& x : v) {
      e.Children.push_back(ElementOf<K>(x, "item", ""));
    }
    return e;
  }
  static Type FromElem(const narvo::TSoapElement& e) {
    Type v;
    for (const narvo::TSoapElement& c : e.Children) {
      v.push_back(c.Nil ? typename K::Type{} : ValueOf<K>(c));
    }
    return v;
  }
};

// -- members of structs --
template <class K>
void PutOne(std::vector<narvo::TSoapElement>& out, const typename K::Type& v, const char* name,
            const char* ns) {
  out.push_back(ElementOf<K>(v, name, ns));
}
template <class K>
void PutOptional(std::vector<narvo::TSoapElement>& out, const std::optional<typename K::Type>& v,
                 const char* name, const char* ns, bool nillable) {
  if (v) {
    out.push_back(ElementOf<K>(*v, name, ns));
  } else if (nillable) {
    narvo::TSoapElement e;
    e.Name = name;
    e.Namespace = ns;
    e.Nil = true;
    out.push_back(std::move(e));
  }
}
template <class K>
void PutRepeated(std::vector<narvo::TSoapElement>& out, const std::vector<typename K::Type>& v,
                 const char* name, const char* ns) {
  for (const auto& x : v) {
    out.push_back(ElementOf<K>(x, name, ns));
  }
}
template <class K>
void GetOne(const narvo::TSoapElement& parent, const char* name, typename K::Type& v) {
  const narvo::TSoapElement* c = parent.Child(name);
  if (c && !c->Nil) {
    v = ValueOf<K>(*c);
  }
}
template <class K>
void GetOptional(const narvo::TSoapElement& parent, const char* name,
                 std::optional<typename K::Type>& v) {
  const narvo::TSoapElement* c = parent.Child(name);
  if (c && !c->Nil) {
    v = ValueOf<K>(*c);
  } else {
    v.reset();
  }
}
template <class K>
void GetRepeated(const narvo::TSoapElement& parent, const char* name,
                 std::vector<typename K::Type>& v) {
  v.clear();
  for (const narvo::TSoapElement* c : parent.ChildrenNamed(name)) {
    v.push_back(c->Nil ? typename K::Type{} : ValueOf<K>(*c));
  }
}

// xsd:any: the elements no named member of the struct takes, as they are.
inline bool IsOther(const narvo::TSoapElement& e, std::initializer_list<std::string_view> named) {
  for (const std::string_view n : named) {
    if (e.Name == n) {
      return false;
    }
  }
  return true;
}
inline void PutAnyOne(std::vector<narvo::TSoapElement>& out, const narvo::TSoapElement& v) {
  if (!v.Name.empty()) {
    out.push_back(v);
  }
}
inline void PutAnyOptional(std::vector<narvo::TSoapElement>& out,
                           const std::optional<narvo::TSoapElement>& v) {
  if (v) {
    out.push_back(*v);
  }
}
inline void PutAnyRepeated(std::vector<narvo::TSoapElement>& out,
                           const std::vector<narvo::TSoapElement>& v) {
  out.insert(out.end(), v.begin(), v.end());
}
inline void GetAnyOne(const narvo::TSoapElement& parent,
                      std::initializer_list<std::string_view> named, narvo::TSoapElement& v) {
  for (const narvo::TSoapElement& c : parent.Children) {
    if (IsOther(c, named)) {
      v = c;
      return;
    }
  }
}
inline void GetAnyOptional(const narvo::TSoapElement& parent,
                           std::initializer_list<std::string_view> named,
                           std::optional<narvo::TSoapElement>& v) {
  v.reset();
  for (const narvo::TSoapElement& c : parent.Children) {
    if (IsOther(c, named)) {
      v = c;
      return;
    }
  }
}
inline void GetAnyRepeated(const narvo::TSoapElement& parent,
                           std::initializer_list<std::string_view> named,
                           std::vector<narvo::TSoapElement>& v) {
  v.clear();
  for (const narvo::TSoapElement& c : parent.Children) {
    if (IsOther(c, named)) {
      v.push_back(c);
    }
  }
}

// -- calls --
inline narvo::TSoapCallOptions Options(const char* ns, narvo::TSoapStyle style,
                                       narvo::TSoapUse use, bool qualified, bool bare) {
  narvo::TSoapCallOptions o;
  o.Namespace = ns;
  o.Style = style;
  o.Use = use;
  o.QualifiedParameters = qualified;
  o.Bare = bare;
  return o;
}
template <class K>
void AddOne(narvo::TSoapCallProcessor& proc, const char* name, const char* ns,
            const typename K::Type& v) {
  narvo::TSoapInputParameter& p = proc.AddInputParam(name);
  if constexpr (requires(narvo::TSoapInputParameter& q, const typename K::Type& w) {
                  K::Set(q, w);
                }) {
    K::Set(p, v);
  } else {
    p.SetAsElement(ElementOf<K>(v, name, ns));
  }
}
template <class K>
void AddOptional(narvo::TSoapCallProcessor& proc, const char* name, const char* ns,
                 const std::optional<typename K::Type>& v, bool nillable) {
  if (v) {
    AddOne<K>(proc, name, ns, *v);
  } else if (nillable) {
    narvo::TSoapElement e;
    e.Nil = true;
    proc.AddInputParam(name).SetAsElement(e);
  }
}
template <class K>
void AddRepeated(narvo::TSoapCallProcessor& proc, const char* name, const char* ns,
                 const std::vector<typename K::Type>& v) {
  for (const auto& x : v) {
    AddOne<K>(proc, name, ns, x);
  }
}
// A SOAP-encoded array input, typed by its items.
template <class K>
void AddArray(narvo::TSoapCallProcessor& proc, const char* name,
              const std::vector<typename K::Type>& v, const char* itemType) {
  std::vector<narvo::TSoapElement> items;
  items.reserve(v.size());
  for (const auto& x : v) {
    items.push_back(ElementOf<K>(x, "item", ""));
  }
  proc.AddInputParam(name).SetAsArray(items, itemType);
}
template <class K> typename K::Type ReadOne(narvo::TSoapOutputParameter& p) {
  if constexpr (requires(narvo::TSoapOutputParameter& q) { K::Get(q); }) {
    return K::Get(p);
  } else {
    return ValueOf<K>(p.AsElement());
  }
}
template <class K>
void TakeOne(const std::vector<narvo::TSoapElement>& found, typename K::Type& v) {
  if (!found.empty() && !found.front().Nil) {
    v = ValueOf<K>(found.front());
  }
}
template <class K>
void TakeOptional(const std::vector<narvo::TSoapElement>& found,
                  std::optional<typename K::Type>& v) {
  if (!found.empty() && !found.front().Nil) {
    v = ValueOf<K>(found.front());
  } else {
    v.reset();
  }
}
template <class K>
void TakeRepeated(const std::vector<narvo::TSoapElement>& found,
                  std::vector<typename K::Type>& v) {
  v.clear();
  for (const narvo::TSoapElement& c : found) {
    v.push_back(c.Nil ? typename K::Type{} : ValueOf<K>(c));
  }
}

} // namespace Wire
)cpp";

} // namespace narvo
