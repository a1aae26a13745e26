// What generated C++ proxies are made of, besides their own types: one codec per kind of value
// and the templates that put struct members, inputs and outputs through them.
//
// A codec K names the C++ type it carries (K::Type) and says how a value of it travels: as text
// with an xsi:type (K::Text, K::Parse, K::XsiType), or as a whole element (K::Element,
// K::FromElem); where the call processor has a typed writer or reader for the kind, K::Set and
// K::Get use it. Every conversion is the runtime's own (SoapText, SoapTextTo..., the date and
// base64 functions of SoapElement.h), so a proxy reads and writes values exactly as the typed
// writers and readers do.
//
//   narvo::wire::AddOne<narvo::wire::KInt32>(proc, "a", "", 7);
//   const int32_t sum = narvo::wire::ReadOne<narvo::wire::KInt32>(proc.GetResult());
//
// Besides values, what a proxy keeps and raises: header entries built from a value (HeaderOf),
// the entries of one call (SendHeaders), a header of the last answer (ResponseHeader), and a
// fault raised as the class its detail element declares (RethrowTyped, FaultDetail).
//
// KEnum and KStruct find the generated conversions (ToText, FromText, ToElement, FromElement)
// by argument-dependent lookup, in the namespace the enum or struct is declared in. Generated
// code names everything here qualified, so no name from a WSDL document can hide it.
//
// Outputs are read through views (TSoapElementView) of the parsed answer, straight into the
// values: K::FromView where the codec has one, else its text. A struct is read by the generated
// FromElement of a view; proxies generated before that read a tree, which the view builds for
// them, and their FromElement of a TSoapElement with the Get... helpers of trees still works.
// A tree (a header, a fault's detail, GetOutputElements) is read as a view of the tree.
#pragma once

#include "platform/Export.h"

#include "runtime/uSoapProcessor.h"

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

NARVO_PUBLIC_BEGIN
namespace narvo::wire {

// -- values --

// An array or a struct is read from an element's children. An element with text and no child
// elements holds a value of another shape (<Result>3</Result> where a list was expected); it is
// an error, never an empty value. An element with no content, or white space only, is the
// empty value; xsi:nil is handled before this.
inline void RequireChildren(std::string_view name, bool children, std::string_view text,
                            std::string_view expected) {
  if (children || text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return;
  }
  std::string shown(text.substr(0, 40));
  if (text.size() > shown.size()) {
    shown += "...";
  }
  throw EConvertError("Element <" + std::string(name) + "> holds the text \"" + shown +
                      "\" where " + std::string(expected) + " was expected");
}
inline void RequireChildren(const TSoapElement& e, std::string_view expected) {
  RequireChildren(e.Name, !e.Children.empty(), e.Text, expected);
}
inline void RequireChildren(TSoapElementView e, std::string_view expected) {
  if (e.HasChildren()) {
    return;
  }
  std::string scratch;
  RequireChildren(e.Name(), false, e.Text(scratch), expected);
}

// A value as an element of that name: the codec's own element, or its text and xsi:type.
template <class K>
TSoapElement ElementOf(const typename K::Type& v, const std::string& name, const std::string& ns) {
  if constexpr (requires(const typename K::Type& w, const std::string& s) {
                  K::Element(w, s, s);
                }) {
    return K::Element(v, name, ns);
  } else {
    TSoapElement e;
    e.Name = name;
    e.Namespace = ns;
    e.Text = K::Text(v);
    e.XsiType = K::XsiType;
    return e;
  }
}

template <class K> typename K::Type ValueOf(const TSoapElement& e) {
  if constexpr (requires(const TSoapElement& x) { K::FromElem(x); }) {
    return K::FromElem(e);
  } else {
    return K::Parse(e.Text);
  }
}
// A value read where it lies: the codec's own reading of a view, a tree of the element for a
// codec that reads trees only, or the element's text.
template <class K> typename K::Type ValueOf(TSoapElementView e) {
  if constexpr (requires { K::FromView(e); }) {
    return K::FromView(e);
  } else if constexpr (requires(const TSoapElement& x) { K::FromElem(x); }) {
    return K::FromElem(e.Tree());
  } else {
    std::string scratch;
    return K::Parse(e.Text(scratch));
  }
}

struct KString {
  using Type = std::string;
  static constexpr const char* XsiType = "xsd:string";
  static std::string Text(const Type& v) { return v; }
  static Type Parse(std::string_view t) { return std::string(t); }
  static Type FromView(TSoapElementView e) { return e.Text(); }
  static void Set(TSoapInputParameter& p, const Type& v) { p.SetAsString(v); }
  static Type Get(TSoapOutputParameter& p) { return p.AsString(); }
};

struct KBool {
  using Type = bool;
  static constexpr const char* XsiType = "xsd:boolean";
  static std::string Text(bool v) { return SoapText(v); }
  static bool Parse(std::string_view t) { return SoapTextToBool(t); }
  static void Set(TSoapInputParameter& p, bool v) { p.SetAsBoolean(v); }
  static bool Get(TSoapOutputParameter& p) { return Parse(p.AsString()); }
};

// Integers of every width: written as their decimal value, read with the width's range check.
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct KInteger {
  using Type = T;
  static constexpr const char* XsiType = std::is_signed_v<T>
                                             ? (sizeof(T) == 1   ? "xsd:byte"
                                                : sizeof(T) == 2 ? "xsd:short"
                                                : sizeof(T) == 4 ? "xsd:int"
                                                                 : "xsd:long")
                                             : (sizeof(T) == 1   ? "xsd:unsignedByte"
                                                : sizeof(T) == 2 ? "xsd:unsignedShort"
                                                : sizeof(T) == 4 ? "xsd:unsignedInt"
                                                                 : "xsd:unsignedLong");
  using Wide = std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>;
  static std::string Text(T v) { return SoapText(static_cast<Wide>(v)); }
  static T Parse(std::string_view t) {
    if constexpr (std::is_signed_v<T>) {
      return static_cast<T>(
          SoapTextToInt64(t, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    } else {
      return static_cast<T>(SoapTextToUInt64(t, std::numeric_limits<T>::max()));
    }
  }
  static void Set(TSoapInputParameter& p, T v) { p.SetAsInteger(static_cast<Wide>(v)); }
  static T Get(TSoapOutputParameter& p) { return Parse(p.AsString()); }
};
using KInt8 = KInteger<int8_t>;
using KInt16 = KInteger<int16_t>;
using KInt32 = KInteger<int32_t>;
using KInt64 = KInteger<int64_t>;
using KUInt8 = KInteger<uint8_t>;
using KUInt16 = KInteger<uint16_t>;
using KUInt32 = KInteger<uint32_t>;
using KUInt64 = KInteger<uint64_t>;

template <class T>
requires(std::is_same_v<T, float> || std::is_same_v<T, double>) struct KReal {
  using Type = T;
  static constexpr const char* XsiType = std::is_same_v<T, float> ? "xsd:float" : "xsd:double";
  static std::string Text(T v) { return SoapText(static_cast<double>(v)); }
  static T Parse(std::string_view t) {
    if constexpr (std::is_same_v<T, float>) {
      return SoapTextToFloat(t);
    } else {
      return SoapTextToDouble(t);
    }
  }
  static void Set(TSoapInputParameter& p, T v) { p.SetAsFloat(static_cast<double>(v)); }
  static T Get(TSoapOutputParameter& p) { return Parse(p.AsString()); }
};
using KFloat = KReal<float>;
using KDouble = KReal<double>;

struct KDecimal {
  using Type = Currency;
  static constexpr const char* XsiType = "xsd:decimal";
  static std::string Text(Type v) { return SoapText(v); }
  static Type Parse(std::string_view t) { return SoapTextToCurrency(t); }
  static void Set(TSoapInputParameter& p, Type v) { p.SetAsCurrency(v); }
  static Type Get(TSoapOutputParameter& p) { return p.AsCurrency(); }
};

// Dates and times as the typed writers write them and the typed readers read them.
template <TSoapDataType Kind>
requires(Kind == xsdDate || Kind == xsdTime || Kind == xsdTimeInstant) struct KWhen {
  using Type = TDateTime;
  static constexpr const char* XsiType = Kind == xsdDate   ? "xsd:date"
                                         : Kind == xsdTime ? "xsd:time"
                                                           : "xsd:dateTime";
  static std::string Text(Type v) { return SoapDateTimeText(v, Kind); }
  static Type Parse(std::string_view t) { return SoapTextToDateTime(t, Kind); }
  static void Set(TSoapInputParameter& p, Type v) { p.SetAsDateTimeEx(v, Kind); }
  static Type Get(TSoapOutputParameter& p) { return p.AsDateTime(Kind); }
};
using KDate = KWhen<xsdDate>;
using KTime = KWhen<xsdTime>;
using KDateTime = KWhen<xsdTimeInstant>;

struct KBase64 {
  using Type = std::vector<uint8_t>;
  static constexpr const char* XsiType = "xsd:base64Binary";
  static std::string Text(const Type& v) { return SoapBase64Text(v); }
  static Type Parse(std::string_view t) { return SoapBase64Bytes(t); }
  static void Set(TSoapInputParameter& p, const Type& v) { p.SetAsString(Text(v)); }
  static Type Get(TSoapOutputParameter& p) { return Parse(p.AsString()); }
};

// A value passed as the element itself: it takes the member's or parameter's name.
struct KElement {
  using Type = TSoapElement;
  static TSoapElement Element(const Type& v, const std::string& name, const std::string& ns) {
    TSoapElement e = v;
    e.Name = name;
    e.Namespace = ns;
    return e;
  }
  static Type FromElem(const TSoapElement& e) { return e; }
  static Type FromView(TSoapElementView e) { return e.Tree(); }
};

// A generated enum, through its ToText and FromText.
template <class E>
requires std::is_enum_v<E>
struct KEnum {
  using Type = E;
  static constexpr const char* XsiType = "";
  static std::string Text(E v) { return ToText(v); }
  static E Parse(std::string_view t) {
    E v{};
    FromText(t, v);
    return v;
  }
  static void Set(TSoapInputParameter& p, E v) { p.SetAsString(ToText(v)); }
  static E Get(TSoapOutputParameter& p) { return Parse(p.AsString()); }
};

// A generated struct, through its ToElement and FromElement.
template <class T> struct KStruct {
  using Type = T;
  static TSoapElement Element(const T& v, const std::string& name, const std::string& ns) {
    return ToElement(v, name, ns);
  }
  static T FromElem(const TSoapElement& e) {
    RequireChildren(e, "a structure of child elements");
    T v{};
    FromElement(e, v);
    return v;
  }
  static T FromView(TSoapElementView e) {
    RequireChildren(e, "a structure of child elements");
    T v{};
    if constexpr (requires(T & x) { FromElement(e, x); }) {
      FromElement(e, v);
    } else {
      FromElement(e.Tree(), v); // a proxy generated before views reads trees only
    }
    return v;
  }
};

// A SOAP-encoded array as a member or a literal value: one <item> child per value.
template <class K> struct KArray {
  using Type = std::vector<typename K::Type>;
  static TSoapElement Element(const Type& v, const std::string& name, const std::string& ns) {
    TSoapElement e;
    e.Name = name;
    e.Namespace = ns;
    e.XsiType = "soapenc:Array";
    for (const auto& x : v) {
      e.Children.push_back(ElementOf<K>(x, "item", ""));
    }
    return e;
  }
  static Type FromElem(const TSoapElement& e) {
    RequireChildren(e, "an array of item elements");
    Type v;
    for (const TSoapElement& c : e.Children) {
      v.push_back(c.Nil ? typename K::Type{} : ValueOf<K>(c));
    }
    return v;
  }
  // Every child element is an item, whatever its name; offsets and positions are not applied.
  static Type FromView(TSoapElementView e) {
    RequireChildren(e, "an array of item elements");
    Type v;
    v.reserve(e.ChildCount());
    for (TSoapElementView c = e.FirstChild(); c; c = c.NextSibling()) {
      v.push_back(c.Nil() ? typename K::Type{} : ValueOf<K>(c));
    }
    return v;
  }
};

// -- members of structs: once, optional (nil when nillable) or repeated --

template <class K>
void PutOne(std::vector<TSoapElement>& out, const typename K::Type& v, const char* name,
            const char* ns) {
  out.push_back(ElementOf<K>(v, name, ns));
}
template <class K>
void PutOptional(std::vector<TSoapElement>& out, const std::optional<typename K::Type>& v,
                 const char* name, const char* ns, bool nillable) {
  if (v) {
    out.push_back(ElementOf<K>(*v, name, ns));
  } else if (nillable) {
    TSoapElement e;
    e.Name = name;
    e.Namespace = ns;
    e.Nil = true;
    out.push_back(std::move(e));
  }
}
template <class K>
void PutRepeated(std::vector<TSoapElement>& out, const std::vector<typename K::Type>& v,
                 const char* name, const char* ns) {
  for (const auto& x : v) {
    out.push_back(ElementOf<K>(x, name, ns));
  }
}
template <class K> void GetOne(const TSoapElement& parent, const char* name, typename K::Type& v) {
  const TSoapElement* c = parent.Child(name);
  if (c && !c->Nil) {
    v = ValueOf<K>(*c);
  }
}
template <class K>
void GetOptional(const TSoapElement& parent, const char* name, std::optional<typename K::Type>& v) {
  const TSoapElement* c = parent.Child(name);
  if (c && !c->Nil) {
    v = ValueOf<K>(*c);
  } else {
    v.reset();
  }
}
template <class K>
void GetRepeated(const TSoapElement& parent, const char* name, std::vector<typename K::Type>& v) {
  v.clear();
  for (const TSoapElement* c : parent.ChildrenNamed(name)) {
    v.push_back(c->Nil ? typename K::Type{} : ValueOf<K>(*c));
  }
}
// The same from a view, as the FromElement of a view that proxies generated now have reads.
template <class K> void GetOne(TSoapElementView parent, const char* name, typename K::Type& v) {
  const TSoapElementView c = parent.Child(name);
  if (c && !c.Nil()) {
    v = ValueOf<K>(c);
  }
}
template <class K>
void GetOptional(TSoapElementView parent, const char* name, std::optional<typename K::Type>& v) {
  const TSoapElementView c = parent.Child(name);
  if (c && !c.Nil()) {
    v = ValueOf<K>(c);
  } else {
    v.reset();
  }
}
template <class K>
void GetRepeated(TSoapElementView parent, const char* name, std::vector<typename K::Type>& v) {
  v.clear();
  for (TSoapElementView c = parent.FirstChild(); c; c = c.NextSibling()) {
    if (c.Name() == name) {
      v.push_back(c.Nil() ? typename K::Type{} : ValueOf<K>(c));
    }
  }
}

// xsd:any: the elements no named member of the struct takes, as they are.
inline bool IsOther(std::string_view name, std::initializer_list<std::string_view> named) {
  for (const std::string_view n : named) {
    if (name == n) {
      return false;
    }
  }
  return true;
}
inline bool IsOther(const TSoapElement& e, std::initializer_list<std::string_view> named) {
  return IsOther(std::string_view(e.Name), named);
}
inline void PutAnyOne(std::vector<TSoapElement>& out, const TSoapElement& v) {
  if (!v.Name.empty()) {
    out.push_back(v);
  }
}
inline void PutAnyOptional(std::vector<TSoapElement>& out, const std::optional<TSoapElement>& v) {
  if (v) {
    out.push_back(*v);
  }
}
inline void PutAnyRepeated(std::vector<TSoapElement>& out, const std::vector<TSoapElement>& v) {
  out.insert(out.end(), v.begin(), v.end());
}
inline void GetAnyOne(const TSoapElement& parent, std::initializer_list<std::string_view> named,
                      TSoapElement& v) {
  for (const TSoapElement& c : parent.Children) {
    if (IsOther(c, named)) {
      v = c;
      return;
    }
  }
}
inline void GetAnyOptional(const TSoapElement& parent,
                           std::initializer_list<std::string_view> named,
                           std::optional<TSoapElement>& v) {
  v.reset();
  for (const TSoapElement& c : parent.Children) {
    if (IsOther(c, named)) {
      v = c;
      return;
    }
  }
}
inline void GetAnyRepeated(const TSoapElement& parent,
                           std::initializer_list<std::string_view> named,
                           std::vector<TSoapElement>& v) {
  v.clear();
  for (const TSoapElement& c : parent.Children) {
    if (IsOther(c, named)) {
      v.push_back(c);
    }
  }
}
inline void GetAnyOne(TSoapElementView parent, std::initializer_list<std::string_view> named,
                      TSoapElement& v) {
  for (TSoapElementView c = parent.FirstChild(); c; c = c.NextSibling()) {
    if (IsOther(c.Name(), named)) {
      v = c.Tree();
      return;
    }
  }
}
inline void GetAnyOptional(TSoapElementView parent, std::initializer_list<std::string_view> named,
                           std::optional<TSoapElement>& v) {
  v.reset();
  for (TSoapElementView c = parent.FirstChild(); c; c = c.NextSibling()) {
    if (IsOther(c.Name(), named)) {
      v = c.Tree();
      return;
    }
  }
}
inline void GetAnyRepeated(TSoapElementView parent, std::initializer_list<std::string_view> named,
                           std::vector<TSoapElement>& v) {
  v.clear();
  for (TSoapElementView c = parent.FirstChild(); c; c = c.NextSibling()) {
    if (IsOther(c.Name(), named)) {
      v.push_back(c.Tree());
    }
  }
}

// -- calls --

// version and action as the port's binding and the operation's WS-Addressing action give them.
// Proxies generated now name the members of TSoapCallOptions instead; this stays for proxies
// generated before, so they build against this runtime unchanged.
inline TSoapCallOptions Options(const char* ns, TSoapStyle style, TSoapUse use, bool qualified,
                                bool bare, TSoapVersion version = TSoapVersion::Soap11,
                                const char* action = "") {
  TSoapCallOptions o;
  o.Namespace = ns;
  o.Style = style;
  o.Use = use;
  o.QualifiedParameters = qualified;
  o.Bare = bare;
  o.Version = version;
  o.Action = action;
  return o;
}

// -- header values --

// A header value as the entry a call writes: the element of that name, literal.
template <class K>
TSoapHeader HeaderOf(const typename K::Type& v, const std::string& name, const std::string& ns,
                     bool mustUnderstand) {
  TSoapHeader h;
  h.Element = ElementOf<K>(v, name, ns);
  h.Element.XsiType.clear();
  h.MustUnderstand = mustUnderstand;
  return h;
}

// The header entries of one call of a proxy: every entry of one of the port's header elements
// ({namespace, local name}) leaves the processor's list, whatever call put it there, and the
// operation's own set values go in. So a header the caller set reaches exactly the operations
// whose binding lists it, and entries the caller added to the processor directly stay.
inline void SendHeaders(TSoapCallProcessor& proc,
                        std::initializer_list<std::pair<std::string_view, std::string_view>> port,
                        std::initializer_list<const std::optional<TSoapHeader>*> send) {
  std::vector<TSoapHeader>& headers = proc.RequestHeaders();
  std::erase_if(headers, [&](const TSoapHeader& h) {
    for (const auto& [ns, name] : port) {
      if (h.Element.Name == name && h.Element.Namespace == ns) {
        return true;
      }
    }
    return false;
  });
  for (const std::optional<TSoapHeader>* h : send) {
    if (*h) {
      headers.push_back(**h);
    }
  }
}

// A header entry of the last answer ("{namespace}local", or "local" in any namespace) as a
// value; nothing when the answer has none or it is nil.
template <class K>
std::optional<typename K::Type> ResponseHeader(TSoapCallProcessor& proc, const std::string& name) {
  const std::optional<TSoapElement> e = proc.GetResponseHeader(name);
  if (!e || e->Nil) {
    return std::nullopt;
  }
  return ValueOf<K>(*e);
}

// -- declared faults --

// A fault's detail as the declared type: its first detail element, or the empty value when the
// fault carries none.
template <class K> typename K::Type FaultDetail(const ESoapCallException& fault) {
  if (fault.FaultDetailElements.empty() || fault.FaultDetailElements.front().Nil) {
    return typename K::Type{};
  }
  return ValueOf<K>(fault.FaultDetailElements.front());
}

// Throws the fault as E when its first detail element is the one E carries (ns nullptr: a local
// name in any namespace). A detail of that name whose content does not read as the declared
// type returns instead, so that the caller rethrows the fault as it came: its message and
// detail text say more than the conversion error would.
template <class E>
void RethrowTyped(const ESoapCallException& fault, std::string_view name, const char* ns) {
  if (fault.FaultDetailElements.empty()) {
    return;
  }
  const TSoapElement& d = fault.FaultDetailElements.front();
  if (d.Name != name || (ns && d.Namespace != ns)) {
    return;
  }
  std::optional<E> typed;
  try {
    typed.emplace(fault);
  } catch (const EConvertError&) {
    return;
  }
  throw *typed;
}

// Inputs: through the kind's typed writer where it has one, otherwise as an element.
template <class K>
void AddOne(TSoapCallProcessor& proc, const char* name, const char* ns, const typename K::Type& v) {
  TSoapInputParameter& p = proc.AddInputParam(name);
  if constexpr (requires(TSoapInputParameter & q, const typename K::Type& w) { K::Set(q, w); }) {
    K::Set(p, v);
  } else {
    p.SetAsElement(ElementOf<K>(v, name, ns));
  }
}
template <class K>
void AddOptional(TSoapCallProcessor& proc, const char* name, const char* ns,
                 const std::optional<typename K::Type>& v, bool nillable) {
  if (v) {
    AddOne<K>(proc, name, ns, *v);
  } else if (nillable) {
    TSoapElement e;
    e.Nil = true;
    proc.AddInputParam(name).SetAsElement(e);
  }
}
template <class K>
void AddRepeated(TSoapCallProcessor& proc, const char* name, const char* ns,
                 const std::vector<typename K::Type>& v) {
  for (const auto& x : v) {
    AddOne<K>(proc, name, ns, x);
  }
}
// A SOAP-encoded array input, typed by its items.
template <class K>
void AddArray(TSoapCallProcessor& proc, const char* name, const std::vector<typename K::Type>& v,
              const char* itemType) {
  std::vector<TSoapElement> items;
  items.reserve(v.size());
  for (const auto& x : v) {
    items.push_back(ElementOf<K>(x, "item", ""));
  }
  proc.AddInputParam(name).SetAsArray(items, itemType);
}

// Outputs: an rpc output through the kind's typed reader where it has one, else read where it
// lies in the answer; the elements of a document call's output, found by name.
template <class K> typename K::Type ReadOne(TSoapOutputParameter& p) {
  if constexpr (requires(TSoapOutputParameter & q) { K::Get(q); }) {
    return K::Get(p);
  } else {
    return ValueOf<K>(p.AsView());
  }
}
template <class K> void TakeOne(const std::vector<TSoapElement>& found, typename K::Type& v) {
  if (!found.empty() && !found.front().Nil) {
    v = ValueOf<K>(found.front());
  }
}
template <class K>
void TakeOptional(const std::vector<TSoapElement>& found, std::optional<typename K::Type>& v) {
  if (!found.empty() && !found.front().Nil) {
    v = ValueOf<K>(found.front());
  } else {
    v.reset();
  }
}
template <class K>
void TakeRepeated(const std::vector<TSoapElement>& found, std::vector<typename K::Type>& v) {
  v.clear();
  for (const TSoapElement& c : found) {
    v.push_back(c.Nil ? typename K::Type{} : ValueOf<K>(c));
  }
}
// The elements GetOutputElements just built are the proxy's to take: text and elements move
// into the values instead of being copied.
template <class K> typename K::Type ValueOf(TSoapElement&& e) {
  if constexpr (std::is_same_v<K, KString>) {
    return std::move(e.Text);
  } else if constexpr (std::is_same_v<K, KElement>) {
    return std::move(e);
  } else {
    return ValueOf<K>(static_cast<const TSoapElement&>(e));
  }
}
template <class K> void TakeOne(std::vector<TSoapElement>&& found, typename K::Type& v) {
  if (!found.empty() && !found.front().Nil) {
    v = ValueOf<K>(std::move(found.front()));
  }
}
template <class K>
void TakeOptional(std::vector<TSoapElement>&& found, std::optional<typename K::Type>& v) {
  if (!found.empty() && !found.front().Nil) {
    v = ValueOf<K>(std::move(found.front()));
  } else {
    v.reset();
  }
}
template <class K>
void TakeRepeated(std::vector<TSoapElement>&& found, std::vector<typename K::Type>& v) {
  v.clear();
  v.reserve(found.size());
  for (TSoapElement& c : found) {
    v.push_back(c.Nil ? typename K::Type{} : ValueOf<K>(std::move(c)));
  }
}

} // namespace narvo::wire
NARVO_PUBLIC_END
