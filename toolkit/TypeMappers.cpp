/*
 * Reads and writes SOAP values of XML Schema simple types, between parsed response elements and
 * variants. The factory turns a type code into a kind and hands out a TTypeMapper for it. Reading
 * goes through ReadNode, which checks xsi:nil, arrays and xsi:type before ReadScalar parses
 * trimmed text. Writing goes through Writer, which first puts xsi:type or arrayType attributes on
 * the element the serializer has just started and then writes its text, so the caller must call
 * write between startElement and endElement. The number, date and base64 helpers also back the
 * exported Xsd* functions, so both paths share one text form.
 */
#include "toolkit/TypeMappers.h"

#include "platform/Strings.h"
#include "toolkit/Dom.h"
#include "toolkit/XmlNs.h"
#include "toolkit/XsdTypes.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

namespace narvo {

namespace {

using Kind = TXsdKind;

// The names XML Schema gives our kinds, as written in xsi:type and arrayType.
std::string_view XsdName(Kind k) {
  return XsdKindName(k);
}

// The kind of an XML Schema (or SOAP-ENC) simple type name; nothing for a name we do not know.
std::optional<Kind> KindFromName(std::string_view name) {
  const TXsdBuiltIn* e = FindXsdBuiltIn(name);
  return e ? e->Kind : std::nullopt;
}

// Each failure here throws EOleException tagged SoapTypeMapper. The code defaults to E_INVALIDARG
// because most failures come from the value or text being converted.
[[noreturn]] void Fail(const std::string& text, int32_t code = hresult::E_INVALIDARG) {
  throw EOleException("SoapTypeMapper: " + text, code, "SoapTypeMapper");
}

[[noreturn]] void BadText(std::string_view text, Kind k, std::string_view why = {}) {
  // Quotes at most 80 characters of the offending text and adds "..." when it was cut, so a
  // 100-character value shows its first 80 characters and the marker.
  std::string shown(text.substr(0, 80));
  if (text.size() > 80) {
    shown += "...";
  }
  Fail("\"" + shown + "\" is not a valid xsd:" + std::string(XsdName(k)) + " value" +
       (why.empty() ? std::string() : " (" + std::string(why) + ")"));
}

// ---- numbers ----

std::string FromToChars(const char* first, const char* last) {
  // to_chars writes "1e+20" and "9.5367431640625e-07"; XML Schema readers take either case,
  // and we write the exponent as "E20" and "E-7".
  std::string_view s(first, static_cast<size_t>(last - first));
  // Worked example: "9.5367431640625e-07" splits into mantissa "9.5367431640625" and exponent
  // "-07". The sign is kept, leading zeros go, and the result is "9.5367431640625E-7"; "1e+20"
  // becomes "1E20".
  const auto e = s.find('e');
  if (e == std::string_view::npos) {
    return std::string(s);
  }
  std::string out(s.substr(0, e));
  out += 'E';
  std::string_view exp = s.substr(e + 1);
  if (!exp.empty() && exp.front() == '+') {
    exp.remove_prefix(1);
  }
  bool negative = false;
  if (!exp.empty() && exp.front() == '-') {
    negative = true;
    exp.remove_prefix(1);
  }
  // Keeps at least one digit, so an exponent of "+00" becomes "E0" and never a bare "E".
  while (exp.size() > 1 && exp.front() == '0') {
    exp.remove_prefix(1);
  }
  if (negative) {
    out += '-';
  }
  out += exp;
  return out;
}

template <typename T> std::string ShortestText(T value) {
  // NaN, INF and -INF are XML Schema's spellings for the special values. Finite values take
  // to_chars' shortest round-tripping form, which fits easily in 64 bytes.
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value < 0 ? "-INF" : "INF";
  }
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  return FromToChars(buf, res.ptr);
}

// Accepts an optional sign, then digits with at most one dot, and needs at least one digit: "-.5"
// and "5." pass, while "." and "+", an exponent or white space fail.
bool IsDecimalText(std::string_view t) {
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    t.remove_prefix(1);
  }
  bool digits = false, dot = false;
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  return digits;
}

// Min is signed and Max unsigned, so one pair covers both Long's negative end and ULong's full
// top.
struct IntRange {
  int64_t Min;
  uint64_t Max;
};

IntRange RangeOf(Kind k) {
  switch (k) {
  case Kind::Byte: return {-128, 127};
  case Kind::Short: return {-32768, 32767};
  case Kind::Int: return {std::numeric_limits<int32_t>::min(), 2147483647u};
  case Kind::Long:
    return {std::numeric_limits<int64_t>::min(),
            static_cast<uint64_t>(std::numeric_limits<int64_t>::max())};
  case Kind::UByte: return {0, 0xFF};
  case Kind::UShort: return {0, 0xFFFF};
  case Kind::UInt: return {0, 0xFFFFFFFFu};
  // ULong falls here. ParseInteger is only called for integer kinds, so no other kind uses this
  // range.
  default: return {0, std::numeric_limits<uint64_t>::max()};
  }
}

TVarType VarTypeOf(Kind k) {
  switch (k) {
  case Kind::AnyType: return varVariant;
  case Kind::String: return varOleStr;
  case Kind::Boolean: return varBoolean;
  case Kind::Float: return varSingle;
  case Kind::Double: return varDouble;
  // xsd:decimal is held as currency. ReadScalar falls back to double only for text that currency
  // cannot hold exactly.
  case Kind::Decimal: return varCurrency;
  case Kind::Byte: return varShortInt;
  case Kind::Short: return varSmallint;
  case Kind::Int: return varInteger;
  case Kind::Long: return varInt64;
  case Kind::UByte: return varByte;
  case Kind::UShort: return varWord;
  case Kind::UInt: return varLongWord;
  case Kind::ULong: return varUInt64;
  case Kind::Date:
  case Kind::Time:
  case Kind::DateTime: return varDate;
  case Kind::Base64: return varArray | varByte;
  }
  return varVariant;
}

// Doubles from here on round to infinity as floats: FLT_MAX plus half its last unit.
constexpr double kFloatOverflow = 3.4028235677973366e38;

// NaN and the infinities pass because a float can hold them. A finite double must stay below
// kFloatOverflow, so 3.5e38 is refused while FLT_MAX itself passes.
bool FitsFloat(double d) {
  return !std::isfinite(d) || std::fabs(d) < kFloatOverflow;
}

bool IsIntegerKind(Kind k) {
  // Relies on the integer kinds being declared together in the enum, from Byte to ULong.
  return k >= Kind::Byte && k <= Kind::ULong;
}

// Negative text goes through the signed parse and is checked against Min. Other text goes through
// the unsigned parse, so the whole ULong range can be read. For example, "-129" as Byte is below
// -128, and "300" as UByte is above 255; both are out of range.
Variant ParseInteger(std::string_view t, Kind k) {
  const IntRange r = RangeOf(k);
  if (!t.empty() && t.front() == '-') {
    const auto v = TextToInt64(t);
    if (!v) {
      // Digits only, yet unreadable: too large for 64 bits.
      if (IsDecimalText(t) && t.find('.') == std::string_view::npos) {
        BadText(t, k, "out of range");
      }
      BadText(t, k);
    }
    if (*v < r.Min) {
      BadText(t, k, "out of range");
    }
    return Variant(*v).ChangeType(VarTypeOf(k));
  }
  const auto v = TextToUInt64(t);
  if (!v) {
    if (IsDecimalText(t) && t.find('.') == std::string_view::npos) {
      BadText(t, k, "out of range");
    }
    BadText(t, k);
  }
  if (*v > r.Max) {
    BadText(t, k, "out of range");
  }
  // Returned directly: going through int64 would wrap values above INT64_MAX.
  if (k == Kind::ULong) {
    return Variant::UInt64(*v);
  }
  // The cast cannot wrap here: every Max other than ULong's is at most INT64_MAX.
  return Variant(static_cast<int64_t>(*v)).ChangeType(VarTypeOf(k));
}

// ---- dates ----

struct ParsedMoment {
  int64_t Days = 0;        // days since 1899-12-30 (negative before)
  double Seconds = 0;      // seconds into the day, fraction included
  std::optional<int> Zone; // minutes east of UTC
};

// A forward-only reader over date and time text. Each method moves on only when it matched.
class TextCursor {
public:
  explicit TextCursor(std::string_view t) : t_(t) {}
  bool AtEnd() const { return i_ >= t_.size(); }
  char Peek() const { return AtEnd() ? '\0' : t_[i_]; }
  bool Take(char c) {
    if (Peek() == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Reads exactly n digits with no sign. When a character is not a digit, the position stays put,
  // though out may hold the digits read so far.
  bool Digits(size_t n, int& out) {
    if (i_ + n > t_.size()) {
      return false;
    }
    out = 0;
    for (size_t k = 0; k < n; ++k) {
      const char c = t_[i_ + k];
      if (c < '0' || c > '9') {
        return false;
      }
      out = out * 10 + (c - '0');
    }
    i_ += n;
    return true;
  }
  // A run of digits after a decimal point, as a fraction.
  bool Fraction(double& out) {
    const size_t start = i_;
    double scale = 0.1;
    out = 0;
    while (!AtEnd() && t_[i_] >= '0' && t_[i_] <= '9') {
      out += (t_[i_] - '0') * scale;
      scale /= 10;
      ++i_;
    }
    return i_ > start;
  }

private:
  std::string_view t_;
  size_t i_ = 0;
};

// A missing zone is valid and leaves zone unset. "Z" gives 0, and "-05:30" gives -330 minutes. The
// hour may be up to 14, and nothing may follow the zone.
bool ParseZone(TextCursor& c, std::optional<int>& zone) {
  if (c.AtEnd()) {
    return true;
  }
  if (c.Take('Z')) {
    zone = 0;
    return c.AtEnd();
  }
  const char sign = c.Peek();
  if (sign != '+' && sign != '-') {
    return false;
  }
  c.Take(sign);
  int h = 0, m = 0;
  if (!c.Digits(2, h) || !c.Take(':') || !c.Digits(2, m) || h > 14 || m > 59 || !c.AtEnd()) {
    return false;
  }
  zone = (sign == '-' ? -1 : 1) * (h * 60 + m);
  return true;
}

bool ParseDatePart(TextCursor& c, int64_t& days) {
  int y = 0, mo = 0, d = 0;
  // The year is exactly four unsigned digits, so years before 1000 need leading zeros, and signed
  // or five-digit years are refused.
  if (!c.Digits(4, y) || !c.Take('-') || !c.Digits(2, mo) || !c.Take('-') || !c.Digits(2, d)) {
    return false;
  }
  try {
    days = static_cast<int64_t>(EncodeDate(y, mo, d));
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

// Leap seconds (second 60) are refused, and 24:00:00 is accepted only with zero minutes, seconds
// and fraction. "12:30:15.5" gives 45015.5 seconds.
bool ParseTimePart(TextCursor& c, double& seconds) {
  int h = 0, mi = 0, s = 0;
  if (!c.Digits(2, h) || !c.Take(':') || !c.Digits(2, mi) || !c.Take(':') || !c.Digits(2, s)) {
    return false;
  }
  double frac = 0;
  if (c.Take('.') && !c.Fraction(frac)) {
    return false;
  }
  if (h == 24) {
    if (mi != 0 || s != 0 || frac != 0) {
      return false;
    }
  } else if (h > 23 || mi > 59 || s > 59) {
    return false;
  }
  seconds = h * 3600.0 + mi * 60.0 + s + frac;
  return true;
}

// Builds the day count plus a day fraction. Seconds beyond a day carry into the days, and negative
// seconds borrow from them: -3600 seconds on day d becomes day d-1 at 82,800,000 ms. For negative
// days the fraction is subtracted, so day -1 at noon is -1.5.
TDateTime ToDateTime(int64_t days, double seconds) {
  // Whole milliseconds: the precision a date-time value keeps reliably.
  double ms = std::nearbyint(seconds * 1000.0);
  int64_t d = days + static_cast<int64_t>(std::floor(ms / 86400000.0));
  ms -= std::floor(ms / 86400000.0) * 86400000.0;
  const double frac = ms / 86400000.0;
  return d >= 0 ? static_cast<double>(d) + frac : static_cast<double>(d) - frac;
}

Variant ParseMoment(std::string_view t, Kind k) {
  TextCursor c(t);
  ParsedMoment m;
  bool ok = true;
  if (k == Kind::Date) {
    ok = ParseDatePart(c, m.Days) && ParseZone(c, m.Zone);
    // The zone is still parsed, so a date with a malformed zone is refused even though the zone is
    // then dropped.
    m.Zone.reset(); // a date is kept as written
  } else if (k == Kind::Time) {
    ok = ParseTimePart(c, m.Seconds) && ParseZone(c, m.Zone);
  } else {
    ok = ParseDatePart(c, m.Days) && c.Take('T') && ParseTimePart(c, m.Seconds) &&
         ParseZone(c, m.Zone);
  }
  if (!ok) {
    BadText(t, k);
  }
  if (k == Kind::Time) {
    // Whole milliseconds. A time has no date to carry into, so one that rounds up to midnight
    // (23:59:59.9995) is held at 23:59:59.999, the nearest time of the same day; wrapping it to
    // 00:00:00 would put it almost a day off, and refusing it would refuse a valid time over a
    // precision of our own choosing. 24:00:00 itself is the day's end, read as 00:00:00.
    double ms = std::nearbyint(m.Seconds * 1000.0);
    // The Seconds test excludes 24:00:00 itself (exactly 86400 seconds), so it reaches the wrap
    // below and becomes 0.
    if (ms >= 86400000.0 && m.Seconds < 86400.0) {
      ms = 86399999.0;
    }
    // A time of day stays within the day, also after moving it to UTC.
    if (m.Zone) {
      // Worked example: "23:30:00-02:00" has a zone of -120 minutes, so ms = 84,600,000 +
      // 7,200,000 = 91,800,000. The fmod below wraps this to 5,400,000, which is 01:30 UTC.
      ms -= *m.Zone * 60000.0;
    }
    ms = std::fmod(ms, 86400000.0);
    if (ms < 0) {
      ms += 86400000.0;
    }
    return Variant::Date(ms / 86400000.0);
  }
  if (m.Zone) {
    // The value moves to UTC and may leave the day: "2000-01-01T01:00:00+02:00" gives -3600
    // seconds, which ToDateTime carries back to 23:00 the day before.
    m.Seconds -= *m.Zone * 60.0;
  }
  // A dateTime carries a time that rounds up to midnight into the next day; only on the last
  // day of year 9999 does it stay at 23:59:59.999, so rounding never pushes a value that is in
  // range out of it.
  TDateTime v = ToDateTime(m.Days, m.Seconds);
  if (v > MaxDateTime && m.Days + m.Seconds / 86400.0 < std::trunc(MaxDateTime) + 1) {
    v = MaxDateTime;
  }
  // Values above MaxDateTime are refused. At the low end, only values at or below MinDateTime -
  // 1.0 are refused, one full day below MinDateTime.
  if (v > MaxDateTime || v <= MinDateTime - 1.0) {
    BadText(t, k, "out of range");
  }
  return Variant::Date(v);
}

// Writes no zone designator. Read values were moved to UTC, so a written value is the UTC time.
std::string FormatMoment(TDateTime value, Kind k) {
  TDateTimeParts p;
  try {
    p = DecodeDateTime(value);
  } catch (const EConvertError&) {
    Fail("the date-time value is out of range for xsd:" + std::string(XsdName(k)));
  }
  char buf[64];
  if (k == Kind::Date) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.Year, p.Month, p.Day);
    return buf;
  }
  char time[24];
  // Milliseconds appear only when nonzero, always with three digits: half a second past noon is
  // "12:00:00.500".
  if (p.Millisecond != 0) {
    std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", p.Hour, p.Minute, p.Second,
                  p.Millisecond);
  } else {
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", p.Hour, p.Minute, p.Second);
  }
  if (k == Kind::Time) {
    return time;
  }
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%s", p.Year, p.Month, p.Day, time);
  return buf;
}

// ---- base64 ----

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each three bytes become four characters, and a last one or two bytes are padded with '='. Worked
// example: the single byte 0x4D gives n = 0x4D0000, whose indices 19 and 16 give "TQ==".
std::string EncodeBase64(const std::vector<uint8_t>& bytes) {
  std::string out;
  // Reserves the exact output size; 4 bytes need 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += kB64[n >> 18];
    out += kB64[(n >> 12) & 63];
    out += kB64[(n >> 6) & 63];
    out += kB64[n & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const uint32_t n = bytes[i] << 16 | (two ? bytes[i + 1] << 8 : 0);
    out += kB64[n >> 18];
    out += kB64[(n >> 12) & 63];
    out += two ? kB64[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Skips white space and counts '=' anywhere, but refuses any data character after the first '='.
// Each character adds 6 bits, and a byte is emitted whenever 8 or more are held.
std::vector<uint8_t> DecodeBase64(std::string_view text) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  size_t padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      continue;
    }
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '+') {
      v = 62;
    } else if (c == '/') {
      v = 63;
    } else if (c == '=') {
      ++padding;
      continue;
    } else {
      BadText(text, Kind::Base64, "unexpected character");
    }
    if (padding) {
      BadText(text, Kind::Base64, "data after padding");
    }
    // Worked example: "TQ" gives 19, then 16. After 12 bits, the byte 0x4D is emitted, and the 4
    // leftover bits are zero.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // Leftover bits must be the zero fill of a final group of 2 or 3 characters.
  if (bits >= 6 || acc != 0 || padding > 2) {
    BadText(text, Kind::Base64, "incomplete final group");
  }
  return out;
}

// ---- reading ----

std::string Trimmed(pugi::xml_node node) {
  // The node's text as NodeText gives it, without surrounding white space, for every kind except
  // strings.
  return std::string(TrimWhite(NodeText(node)));
}

// Arrays inside arrays are read this many levels deep; deeper ones are refused.
constexpr int kMaxArrayNesting = 64;

using xmlns::TNamespaceScopes;

// The xsi attribute of that local name, in any schema-instance namespace.
pugi::xml_attribute InstanceAttribute(const TNamespaceScopes& scopes, pugi::xml_node node,
                                      std::string_view local) {
  // Unprefixed attributes are skipped because they are in no namespace. The first attribute whose
  // prefix resolves to any xsi namespace wins, and an empty attribute means none was found.
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name = a.name();
    if (xmlns::LocalName(name) != local || xmlns::Prefix(name).empty()) {
      continue;
    }
    const auto ns = scopes.Lookup(node, xmlns::Prefix(name));
    if (ns && uris::IsXsiNamespace(*ns)) {
      return a;
    }
  }
  return {};
}

// Same search as InstanceAttribute, but only kSoapEncoding matches.
pugi::xml_attribute EncodingAttribute(const TNamespaceScopes& scopes, pugi::xml_node node,
                                      std::string_view local) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name = a.name();
    if (xmlns::LocalName(name) != local || xmlns::Prefix(name).empty()) {
      continue;
    }
    const auto ns = scopes.Lookup(node, xmlns::Prefix(name));
    if (ns && *ns == uris::kSoapEncoding) {
      return a;
    }
  }
  return {};
}

bool IsNil(const TNamespaceScopes& scopes, pugi::xml_node node) {
  const pugi::xml_attribute a = InstanceAttribute(scopes, node, "nil");
  if (!a) {
    return false;
  }
  const std::string_view v = TrimWhite(a.value());
  // Only "true" and "1" mean nil, after trimming. "false" and any other value leave the element
  // read as a value.
  return v == "true" || v == "1";
}

// An element is an array if it carries a SOAP-encoding arrayType, or an xsi:type that resolves to
// the encoding namespace's Array.
bool IsArrayElement(const TNamespaceScopes& scopes, pugi::xml_node node) {
  if (EncodingAttribute(scopes, node, "arrayType")) {
    return true;
  }
  const pugi::xml_attribute type = InstanceAttribute(scopes, node, "type");
  if (!type) {
    return false;
  }
  const auto q = scopes.ResolveQName(node, type.value());
  return q && q->NamespaceURI == uris::kSoapEncoding && q->LocalName == "Array";
}

// The kind an xsi:type names, when it names one we know.
std::optional<Kind> DeclaredKind(const TNamespaceScopes& scopes, pugi::xml_node node) {
  const pugi::xml_attribute type = InstanceAttribute(scopes, node, "type");
  if (!type) {
    return std::nullopt;
  }
  const auto q = scopes.ResolveQName(node, type.value());
  // Only type names in an XML Schema namespace or the SOAP encoding namespace can name a kind; any
  // other namespace gives nothing.
  if (!q || !(uris::IsXsdNamespace(q->NamespaceURI) || q->NamespaceURI == uris::kSoapEncoding)) {
    return std::nullopt;
  }
  return KindFromName(q->LocalName);
}

bool HasElementChildren(pugi::xml_node node) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) {
      return true;
    }
  }
  return false;
}

Variant ReadNode(pugi::xml_node node, const std::shared_ptr<const TDomDocument>& doc, Kind k,
                 int nesting);

// nesting counts the arrays around this one.
Variant ReadArray(pugi::xml_node node, const std::shared_ptr<const TDomDocument>& doc,
                  int nesting) {
  // Each array item is read with nesting + 1, and read starts at 0, so this counts array levels.
  // Input nested deeper is refused rather than recursed into.
  if (nesting >= kMaxArrayNesting) {
    Fail("<" + std::string(node.name()) + "> holds arrays nested more than " +
         std::to_string(kMaxArrayNesting) + " levels deep, which are not read");
  }
  const TNamespaceScopes& scopes = doc->Ns;
  Kind itemKind = Kind::AnyType;
  if (const pugi::xml_attribute at = EncodingAttribute(scopes, node, "arrayType")) {
    // "xsd:int[3]" gives typeName "xsd:int" and counts as simple. "xsd:int[][2]" or "xsd:int[2,3]"
    // are not simple, and neither is a value with no bracket. The prefix must resolve in every
    // case, or the read fails.
    std::string_view value = TrimWhite(at.value());
    const auto bracket = value.find('[');
    const std::string_view typeName = value.substr(0, bracket);
    // Only one dimension of simple items maps onto a typed array; "xsd:int[][2]" holds arrays.
    const bool simple = bracket != std::string_view::npos &&
                        value.find('[', bracket + 1) == std::string_view::npos &&
                        value.find(',', bracket) == std::string_view::npos;
    const auto q = scopes.ResolveQName(node, typeName);
    if (!q) {
      Fail("the array type \"" + std::string(value) + "\" uses an undeclared prefix");
    }
    if (simple &&
        (uris::IsXsdNamespace(q->NamespaceURI) || q->NamespaceURI == uris::kSoapEncoding)) {
      itemKind = KindFromName(q->LocalName).value_or(Kind::AnyType);
    }
  }
  std::vector<Variant> items;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) {
      continue;
    }
    // A multi-reference item (href) raises rather than being read as empty.
    if (c.attribute("href")) {
      Fail("array item <" + std::string(c.name()) +
           "> refers to a multi-reference value, which cannot be read");
    }
    // In a typed array the array's item kind overrides each item's own xsi:type. Otherwise each
    // item's xsi:type, or anyType, decides how it is read.
    const Kind k =
        itemKind == Kind::AnyType ? DeclaredKind(scopes, c).value_or(Kind::AnyType) : itemKind;
    Variant v = ReadNode(c, doc, k, nesting + 1);
    if (v.IsNull()) {
      // A nil item in a typed array: the element type's empty value keeps the array uniform.
      if (itemKind != Kind::AnyType && itemKind != Kind::Base64) {
        // The nil item becomes an empty variant converted to the element type. In byte-array
        // arrays nil items stay null, since those arrays hold variants.
        v = Variant().ChangeType(VarTypeOf(itemKind));
      }
    } else if (itemKind == Kind::Decimal) {
      // From the text itself, so that digits past the fourth are rounded once and large amounts
      // are not bent by a double on the way.
      const auto amount = TextToCurrency(Trimmed(c));
      if (!amount) {
        Fail("array item does not fit xsd:decimal: " + Trimmed(c).substr(0, 80) +
             " is beyond the currency range");
      }
      v = Variant(*amount);
    } else if (itemKind != Kind::AnyType) {
      try {
        v = v.ChangeType(VarTypeOf(itemKind));
      } catch (const EVariantError& e) {
        Fail("array item does not fit xsd:" + std::string(XsdName(itemKind)) + ": " + e.Message());
      }
    }
    items.push_back(std::move(v));
  }
  // base64 items are byte arrays, so the array's element type must be variant.
  if (itemKind == Kind::Base64) {
    itemKind = Kind::AnyType; // an array of byte arrays
  }
  const TVarType et = itemKind == Kind::AnyType ? varVariant : VarTypeOf(itemKind);
  return Variant::Array(et, std::move(items));
}

Variant ReadScalar(std::string_view t, Kind k) {
  switch (k) {
  case Kind::Boolean:
    // Only the four XML Schema forms are accepted, case-sensitively. BadText never returns, so
    // there is no fall-through into Float.
    if (t == "true" || t == "1") {
      return Variant(true);
    }
    if (t == "false" || t == "0") {
      return Variant(false);
    }
    BadText(t, k);
  case Kind::Float:
  case Kind::Double: {
    const auto d = TextToFloat(t);
    // Empty text is refused explicitly. Float is parsed as double and then narrowed after the
    // range check.
    if (!d || t.empty()) {
      BadText(t, k);
    }
    if (k == Kind::Double) {
      return Variant(*d);
    }
    if (!FitsFloat(*d)) {
      BadText(t, k, "out of range");
    }
    return Variant::Single(static_cast<float>(*d));
  }
  case Kind::Decimal: {
    if (!IsDecimalText(t)) {
      BadText(t, k);
    }
    Currency c;
    // Decimals go to currency when the reading is Exact; otherwise the same text is read as a
    // double.
    if (ReadCurrencyText(t, c) == TCurrencyReading::Exact) {
      return Variant(c);
    }
    const auto d = TextToFloat(t);
    if (!d) {
      BadText(t, k, "out of range");
    }
    return Variant(*d);
  }
  case Kind::Date:
  case Kind::Time:
  case Kind::DateTime: return ParseMoment(t, k);
  case Kind::Base64: return Variant::ByteArray(DecodeBase64(t));
  default: break;
  }
  if (IsIntegerKind(k)) {
    return ParseInteger(t, k);
  }
  // Strings reach here only through ReadScalar, as ReadNode handles Kind::String itself with
  // untrimmed text.
  return Variant(Utf8ToUtf16(t));
}

Variant ReadNode(pugi::xml_node node, const std::shared_ptr<const TDomDocument>& doc, Kind k,
                 int nesting) {
  const TNamespaceScopes& scopes = doc->Ns;
  // The checks run in this order: nil first, then arrays and the declared type for anyType, then
  // element children as a node list, and plain text last.
  if (IsNil(scopes, node)) {
    return Variant::Null();
  }
  if (k == Kind::AnyType) {
    if (IsArrayElement(scopes, node)) {
      return ReadArray(node, doc, nesting);
    }
    // An xsi:type of anyType itself, or one not known, falls through to the element-children test.
    if (const auto declared = DeclaredKind(scopes, node); declared && *declared != Kind::AnyType) {
      k = *declared;
    } else if (HasElementChildren(node)) {
      std::vector<std::shared_ptr<IXMLDOMNode>> nodes;
      for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) {
          // Each child is wrapped with the shared document, so the returned elements keep it
          // alive.
          nodes.push_back(std::make_shared<TDomElement>(doc, c));
        }
      }
      return Variant::Unknown(std::make_shared<TDomNodeList>(std::move(nodes)));
    } else {
      return Variant(Utf8ToUtf16(NodeText(node)));
    }
  }
  if (k == Kind::String) {
    if (IsArrayElement(scopes, node)) {
      return ReadArray(node, doc, nesting);
    }
    // Text is kept exactly as sent, white space included.
    return Variant(Utf8ToUtf16(NodeText(node)));
  }
  return ReadScalar(Trimmed(node), k);
}

// ---- writing ----

class Writer {
public:
  // Holds the serializer only for one write. SoapAttribute needs the start tag still open, and
  // writeString or writeXML close it, so every attribute is written before any content.
  explicit Writer(ISoapSerializer& s) : s_(s) {}

  // Writes the value's content, with its type, into the element just started.
  void Value(const Variant& v, Kind k, bool declareSchema) {
    // Only the top-level call declares xsd; array items pass false and use the declaration in
    // scope. xsi needs no such call: SoapAttribute with prefix "xsi" declares it when that prefix
    // is not already bound to the namespace.
    if (declareSchema) {
      // The value's type names use these prefixes; declaring them here keeps the element
      // self-contained wherever it is placed.
      s_.SoapNamespace(u"xsd", xsdns::kXSD);
    }
    if (v.IsNull()) {
      // A null value is written as xsi:nil="true" with no type and no content.
      s_.SoapAttribute(u"nil", xsdns::kXSI, u"true", u"xsi");
      return;
    }
    if (k == Kind::AnyType) {
      AnyValue(v);
      return;
    }
    if (k == Kind::String && v.IsArray()) {
      Array(v);
      return;
    }
    Type(k);
    s_.writeString(Utf8ToUtf16(Text(v, k)));
  }

private:
  // Writes xsi:type as "xsd:" plus the kind's name, relying on the xsd prefix that Value declared.
  void Type(Kind k) {
    std::u16string t = u"xsd:";
    t += Utf8ToUtf16(XsdName(k));
    s_.SoapAttribute(u"type", xsdns::kXSI, t, u"xsi");
  }

  static Kind KindOfVarType(TVarType vt) {
    switch (vt) {
    case varSmallint: return Kind::Short;
    case varInteger:
    case varInt:
    // varError values are written as xsd:int, and any type not listed raises through Fail, which
    // never returns.
    case varError: return Kind::Int;
    case varSingle: return Kind::Float;
    case varDouble: return Kind::Double;
    case varCurrency: return Kind::Decimal;
    case varDate: return Kind::DateTime;
    case varBoolean: return Kind::Boolean;
    case varShortInt: return Kind::Byte;
    case varByte: return Kind::UByte;
    case varWord: return Kind::UShort;
    case varLongWord:
    case varUInt: return Kind::UInt;
    case varInt64: return Kind::Long;
    case varUInt64: return Kind::ULong;
    case varOleStr:
    case varString: return Kind::String;
    case varVariant: return Kind::AnyType;
    default: Fail("a variant of type " + VarTypeName(vt) + " cannot be written");
    }
  }

  void AnyValue(const Variant& v) {
    // An empty variant writes nothing: no type and no content.
    if (v.IsEmpty()) {
      return;
    }
    if (v.IsObject()) {
      const auto& obj = v.ObjectRef();
      if (auto list = std::dynamic_pointer_cast<IXMLDOMNodeList>(obj)) {
        const int32_t n = list->length();
        for (int32_t i = 0; i < n; ++i) {
          if (auto item = list->item(i)) {
            // Each node's XML is copied as it stands in its response, without escaping.
            s_.writeXML(Utf8ToUtf16(item->xml()));
          }
        }
        if (n == 0) {
          // An empty list still closes the start tag, so the element comes out as an open and
          // close tag pair rather than a self-closed one.
          s_.writeString(u"");
        }
        return;
      }
      if (auto node = std::dynamic_pointer_cast<IXMLDOMNode>(obj)) {
        s_.writeXML(Utf8ToUtf16(node->xml()));
        return;
      }
      Fail("an object that is not a DOM node or node list cannot be written");
    }
    if (v.IsArray()) {
      Array(v);
      return;
    }
    const Kind k = KindOfVarType(v.VarType());
    Type(k);
    s_.writeString(Utf8ToUtf16(Text(v, k)));
  }

  void Array(const Variant& v) {
    const VariantArray& a = v.ArrayRef();
    // Byte arrays are written as one base64 value, not as a list of items.
    if (a.ElementType == varByte) {
      Type(Kind::Base64);
      s_.writeString(Utf8ToUtf16(EncodeBase64(a.Bytes)));
      return;
    }
    const Kind itemKind = KindOfVarType(a.ElementType);
    std::u16string arrayType = u"xsd:";
    arrayType += Utf8ToUtf16(XsdName(itemKind));
    // Worked example: three ints give arrayType "xsd:int[3]". Variant arrays use anyType's name,
    // and each of their items then carries its own xsi:type.
    arrayType += u"[" + Utf8ToUtf16(std::to_string(a.Items.size())) + u"]";
    s_.SoapAttribute(u"arrayType", xsdns::kSoapEnc, arrayType, u"SOAP-ENC");
    s_.SoapAttribute(u"type", xsdns::kXSI, u"SOAP-ENC:Array", u"xsi");
    for (const Variant& item : a.Items) {
      // Items are unqualified elements named "item", with no encoding style.
      s_.startElement(u"item", u"", u"", u"");
      // Null items go through Value so they get xsi:nil. Variant items go through Value so each
      // gets its own type.
      if (itemKind == Kind::AnyType || item.IsNull()) {
        Value(item, Kind::AnyType, false);
      } else {
        Type(itemKind);
        s_.writeString(Utf8ToUtf16(Text(item, itemKind)));
      }
      s_.endElement();
    }
  }

  static std::string Text(const Variant& v, Kind k) {
    try {
      switch (k) {
      // Conversion failures from the variant or date code are rethrown at the end as Fail with the
      // kind's name.
      case Kind::String: return v.ToString();
      case Kind::Boolean: return v.ToBoolean() ? "true" : "false";
      case Kind::Double: return XsdDoubleText(v.ToDouble());
      case Kind::Float: {
        const double d = v.ToDouble();
        if (!FitsFloat(d)) {
          Fail(v.ToString() + " is out of range for xsd:float");
        }
        return XsdFloatText(static_cast<float>(d));
      }
      case Kind::Decimal: return DecimalText(v);
      case Kind::Date:
      case Kind::Time:
      case Kind::DateTime: return FormatMoment(v.ToDate(), k);
      case Kind::Base64: {
        if (v.VarType() == (varArray | varByte)) {
          return EncodeBase64(v.ArrayRef().Bytes);
        }
        if (v.VarType() == varString) {
          const std::string& s = v.StringRef();
          // A string variant's bytes are encoded as they are stored.
          return EncodeBase64(std::vector<uint8_t>(s.begin(), s.end()));
        }
        if (v.IsEmpty()) {
          return {};
        }
        Fail("xsd:base64Binary is written from a byte array, not from a variant of type " +
             VarTypeName(v.VarType()));
      }
      default: break;
      }
      if (IsIntegerKind(k)) {
        // Going through the kind's variant type makes the conversion refuse values that do not
        // fit, such as 300 as UByte, and that refusal is rethrown below.
        return v.ChangeType(VarTypeOf(k)).ToString();
      }
      return v.ToString();
    } catch (const EVariantError& e) {
      Fail("cannot write the value as xsd:" + std::string(XsdName(k)) + ": " + e.Message());
    } catch (const EConvertError& e) {
      Fail("cannot write the value as xsd:" + std::string(XsdName(k)) + ": " + e.Message());
    }
  }

  // Currency uses CurrencyToStr, and doubles are written in fixed notation, since xsd:decimal has
  // no exponent. 400 bytes hold the longest fixed form of a double.
  static std::string DecimalText(const Variant& v) {
    switch (v.VarType()) {
    case varCurrency: return CurrencyToStr(v.ToCurrency());
    case varSingle:
    case varDouble: {
      const double d = v.ToDouble();
      if (!std::isfinite(d)) {
        Fail(XsdDoubleText(d) + " is not a valid xsd:decimal value");
      }
      char buf[400];
      const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
      return std::string(buf, res.ptr);
    }
    case varString:
    case varOleStr: {
      // Strings are trimmed and then checked against IsDecimalText, then written exactly as given,
      // with no rounding.
      const std::string t(TrimWhite(v.ToString()));
      if (!IsDecimalText(t)) {
        BadText(t, Kind::Decimal);
      }
      return t;
    }
    default: break;
    }
    if (v.VarType() == varInt64 || v.VarType() == varUInt64 || v.VarType() == varInteger ||
        v.VarType() == varSmallint || v.VarType() == varShortInt || v.VarType() == varByte ||
        v.VarType() == varWord || v.VarType() == varLongWord || v.VarType() == varInt ||
        v.VarType() == varUInt) {
      return v.ToString();
    }
    // Any other type is converted through currency.
    return CurrencyToStr(v.ToCurrency());
  }

  ISoapSerializer& s_;
};

// One mapper handles one kind and ignores the encoding, mode and flag arguments. The same object
// serves both directions.
class TTypeMapper final : public ISoapTypeMapper {
public:
  explicit TTypeMapper(Kind k) : kind_(k) {}

  Variant read(const std::shared_ptr<IXMLDOMNode>& node, std::u16string_view, int32_t,
               int32_t) override {
    if (!node) {
      Fail("read needs a node", hresult::E_INVALIDARG);
    }
    const pugi::xml_node n = PugiNodeOf(*node);
    const auto* element = dynamic_cast<const TDomElement*>(node.get());
    // Only elements of a parsed response can be read, because reading needs the document's
    // namespace scopes.
    if (!n || !element) {
      Fail("read needs a node of a parsed response", hresult::E_INVALIDARG);
    }
    return ReadNode(n, element->Document(), kind_, 0);
  }

  void write(ISoapSerializer& serializer, std::u16string_view, int32_t, int32_t,
             const Variant& value) override {
    Writer(serializer).Value(value, kind_, true);
  }

private:
  Kind kind_;
};

// A type code with no kind raises. The schema node is ignored, and each call returns a new mapper.
class TSoapTypeMapperFactory final : public ISoapTypeMapperFactory {
public:
  std::shared_ptr<ISoapTypeMapper> getMapper(int32_t xsdType,
                                             const std::shared_ptr<IXMLDOMNode>&) override {
    const auto k = XsdKindOfCode(xsdType);
    if (!k) {
      Fail("no type mapper for type code " + std::to_string(xsdType));
    }
    return std::make_shared<TTypeMapper>(*k);
  }
};

} // namespace

// These wrappers give other code the same text forms and checks the mapper uses.
std::string XsdDoubleText(double value) {
  return ShortestText(value);
}
std::string XsdFloatText(float value) {
  return ShortestText(value);
}

std::string XsdBase64Text(const std::vector<uint8_t>& bytes) {
  return EncodeBase64(bytes);
}
std::vector<uint8_t> XsdBase64Bytes(std::string_view text) {
  return DecodeBase64(text);
}
bool XsdFitsFloat(double value) {
  return FitsFloat(value);
}

TDateTime XsdMomentValue(std::string_view text, TXsdKind kind) {
  if (kind != Kind::Date && kind != Kind::Time && kind != Kind::DateTime) {
    Fail("xsd:" + std::string(XsdName(kind)) + " is not a date or time type");
  }
  // Uses the same rules as reading, so a zoned time or dateTime comes back moved to UTC, and a
  // date's zone is dropped.
  return ParseMoment(text, kind).ToDate();
}

std::shared_ptr<ISoapTypeMapperFactory> CreateSoapTypeMapperFactory() {
  return std::make_shared<TSoapTypeMapperFactory>();
}

} // namespace narvo
