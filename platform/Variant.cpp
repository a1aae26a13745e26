#include "platform/Variant.h"

#include "platform/Exception.h"
#include "platform/Strings.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace narvo {

// Byte arrays keep their elements in Bytes and leave Items empty, so the count comes from
// whichever vector the element type fills.
size_t VariantArray::Count() const {
  return ElementType == varByte ? Bytes.size() : Items.size();
}

// Names the base kind from the low twelve bits and prefixes "Array " when the array flag is set,
// so varArray|varByte reads "Array Byte". An unlisted code such as 14 gives "Unknown(14)".
std::string VarTypeName(TVarType type) {
  std::string base;
  switch (type & varTypeMask) {
  case varEmpty: base = "Empty"; break;
  case varNull: base = "Null"; break;
  case varSmallint: base = "Smallint"; break;
  case varInteger: base = "Integer"; break;
  case varSingle: base = "Single"; break;
  case varDouble: base = "Double"; break;
  case varCurrency: base = "Currency"; break;
  case varDate: base = "Date"; break;
  case varOleStr: base = "OleStr"; break;
  case varDispatch: base = "Dispatch"; break;
  case varError: base = "Error"; break;
  case varBoolean: base = "Boolean"; break;
  case varVariant: base = "Variant"; break;
  case varUnknown: base = "Unknown"; break;
  case varShortInt: base = "ShortInt"; break;
  case varByte: base = "Byte"; break;
  case varWord: base = "Word"; break;
  case varLongWord: base = "LongWord"; break;
  case varInt64: base = "Int64"; break;
  case varUInt64: base = "UInt64"; break;
  case varInt: base = "Int"; break;
  case varUInt: base = "UInt"; break;
  case varString: base = "String"; break;
  default: base = "Unknown(" + std::to_string(type & varTypeMask) + ")"; break;
  }
  if (type & varArray) {
    return "Array " + base;
  }
  return base;
}

Variant Variant::Null() {
  Variant v;
  v.vt_ = varNull;
  return v;
}
// Signed integer kinds widen into i64 and unsigned ones into u64, so later conversions read the
// whole 64-bit field whatever the original width was.
Variant Variant::Smallint(int16_t x) {
  Variant v;
  v.vt_ = varSmallint;
  v.v_.i64 = x;
  return v;
}
Variant Variant::ShortInt(int8_t x) {
  Variant v;
  v.vt_ = varShortInt;
  v.v_.i64 = x;
  return v;
}
Variant Variant::Byte(uint8_t x) {
  Variant v;
  v.vt_ = varByte;
  v.v_.u64 = x;
  return v;
}
Variant Variant::Word(uint16_t x) {
  Variant v;
  v.vt_ = varWord;
  v.v_.u64 = x;
  return v;
}
Variant Variant::LongWord(uint32_t x) {
  Variant v;
  v.vt_ = varLongWord;
  v.v_.u64 = x;
  return v;
}
Variant Variant::UInt64(uint64_t x) {
  Variant v;
  v.vt_ = varUInt64;
  v.v_.u64 = x;
  return v;
}
// A float is kept widened to double in dbl. ToString formats it with precision 7, and RawBytes
// narrows it back to 4 bytes.
Variant Variant::Single(float x) {
  Variant v;
  v.vt_ = varSingle;
  v.v_.dbl = x;
  return v;
}
Variant Variant::Date(TDateTime x) {
  Variant v;
  v.vt_ = varDate;
  v.v_.dbl = x;
  return v;
}
Variant Variant::Error(int32_t code) {
  Variant v;
  v.vt_ = varError;
  v.v_.i64 = code;
  return v;
}
Variant Variant::Dispatch(std::shared_ptr<IInterface> object) {
  Variant v;
  v.vt_ = varDispatch;
  v.obj_ = std::move(object);
  return v;
}
Variant Variant::Unknown(std::shared_ptr<IInterface> object) {
  Variant v;
  v.vt_ = varUnknown;
  v.obj_ = std::move(object);
  return v;
}
// Byte elements are each converted with ToInteger and packed into Bytes, so a value such as 256 or
// -1 throws before any variant is returned. Every other element type keeps the items as given.
Variant Variant::Array(TVarType elementType, std::vector<Variant> items, int32_t lowBound) {
  Variant v;
  auto arr = std::make_shared<VariantArray>();
  arr->ElementType = elementType;
  arr->LowBound = lowBound;
  if (elementType == varByte) {
    for (const auto& item : items) {
      const int32_t b = item.ToInteger();
      if (b < 0 || b > 255) {
        throw EVariantOverflowError("Arithmetic overflow converting to Byte");
      }
      arr->Bytes.push_back(static_cast<uint8_t>(b));
    }
  } else {
    arr->Items = std::move(items);
  }
  // The tag combines the array flag with the element type, so IsArray and a mask with varTypeMask
  // can each recover their half.
  v.vt_ = static_cast<TVarType>(varArray | elementType);
  v.arr_ = std::move(arr);
  return v;
}
// The bytes are taken as given, since uint8_t already bounds them, and the result has the same
// layout Array builds for varByte.
Variant Variant::ByteArray(std::vector<uint8_t> bytes, int32_t lowBound) {
  Variant v;
  auto arr = std::make_shared<VariantArray>();
  arr->ElementType = varByte;
  arr->LowBound = lowBound;
  arr->Bytes = std::move(bytes);
  v.vt_ = varArray | varByte;
  v.arr_ = std::move(arr);
  return v;
}

// Width in memory of each fixed-size kind; Boolean takes 2 bytes. Strings, objects, arrays, Empty
// and Null give 0, and both FromRaw and RawBytes refuse them.
static size_t RawSize(TVarType type) {
  switch (type) {
  case varShortInt:
  case varByte: return 1;
  case varSmallint:
  case varBoolean:
  case varWord: return 2;
  case varInteger:
  case varSingle:
  case varError:
  case varLongWord:
  case varInt:
  case varUInt: return 4;
  case varDouble:
  case varCurrency:
  case varDate:
  case varInt64:
  case varUInt64: return 8;
  default: return 0;
  }
}

// The size must match the kind exactly, so 4 bytes offered for varDouble are refused just like any
// kind with no fixed size.
Variant Variant::FromRaw(TVarType type, const uint8_t* data, size_t size) {
  if (RawSize(type) == 0 || RawSize(type) != size) {
    throw EVariantError("Invalid variant type for raw value: " + VarTypeName(type));
  }
  // Bytes are assembled little-endian: data {0x34, 0x12} with size 2 gives bits 0x1234.
  uint64_t bits = 0;
  for (size_t i = 0; i < size; ++i) {
    bits |= static_cast<uint64_t>(data[i]) << (8 * i);
  }
  Variant v;
  v.vt_ = type;
  switch (type) {
  // Signed kinds sign-extend through the narrowing cast, so byte 0xFF read as ShortInt becomes -1.
  // Unsigned kinds keep the zero-extended bits.
  case varShortInt: v.v_.i64 = static_cast<int8_t>(bits); break;
  case varSmallint: v.v_.i64 = static_cast<int16_t>(bits); break;
  // Any nonzero 16-bit pattern reads as true and is stored as 1, the same value the bool
  // constructor stores.
  case varBoolean: v.v_.i64 = static_cast<int16_t>(bits) != 0 ? 1 : 0; break;
  case varInteger:
  case varError:
  case varInt: v.v_.i64 = static_cast<int32_t>(bits); break;
  case varByte:
  case varWord:
  case varLongWord:
  case varUInt:
  case varUInt64: v.v_.u64 = bits; break;
  case varSingle: {
    float f;
    uint32_t b32 = static_cast<uint32_t>(bits);
    std::memcpy(&f, &b32, 4);
    v.v_.dbl = f;
    break;
  }
  case varDouble:
  case varDate: std::memcpy(&v.v_.dbl, &bits, 8); break;
  // Currency keeps its scaled 64-bit integer unchanged.
  case varCurrency:
  case varInt64: v.v_.i64 = static_cast<int64_t>(bits); break;
  }
  return v;
}

// Inverse of FromRaw for the same kinds: the value is laid into a 64-bit pattern and its low size
// bytes are written least significant first.
std::vector<uint8_t> Variant::RawBytes() const {
  const size_t size = RawSize(vt_);
  if (size == 0) {
    throw EVariantError("Variant of type (" + VarTypeName(vt_) + ") has no fixed-size value");
  }
  uint64_t bits = 0;
  switch (vt_) {
  // True goes out as 0xFFFF across the 2 bytes and false as 0; FromRaw reads either back as 1 or
  // 0.
  case varBoolean: bits = v_.i64 ? 0xFFFF : 0; break;
  case varSingle: {
    float f = static_cast<float>(v_.dbl);
    uint32_t b32;
    std::memcpy(&b32, &f, 4);
    bits = b32;
    break;
  }
  case varDouble:
  case varDate: std::memcpy(&bits, &v_.dbl, 8); break;
  // Integer and currency kinds write the low bytes of u64. For negative signed values these hold
  // the two's complement pattern, which FromRaw's sign extension restores.
  default: bits = v_.u64; break;
  }
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) {
    out[i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  return out;
}

// A variant that is not an array has no arr_, so this raises a cast error naming "Array Variant"
// as the target.
const VariantArray& Variant::ArrayRef() const {
  if (!arr_) {
    CastError(varArray | varVariant);
  }
  return *arr_;
}

void Variant::CastError(TVarType to) const {
  throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeName(vt_) +
                              ") into type (" + VarTypeName(to) + ")");
}

void Variant::OverflowError(TVarType to) const {
  throw EVariantOverflowError("Overflow while converting variant of type (" + VarTypeName(vt_) +
                              ") into type (" + VarTypeName(to) + ")");
}

static bool IsSignedKind(TVarType t) {
  return t == varSmallint || t == varInteger || t == varShortInt || t == varInt64 || t == varInt ||
         t == varError;
}
static bool IsUnsignedKind(TVarType t) {
  return t == varByte || t == varWord || t == varLongWord || t == varUInt64 || t == varUInt;
}
// Date counts as a float kind because its TDateTime is held in dbl.
static bool IsFloatKind(TVarType t) {
  return t == varSingle || t == varDouble || t == varDate;
}

// Chooses the layout from the value. A whole number prints the date only, so 0 itself prints as a
// date. A value whose whole part is 0, such as 0.5, prints the time only. Anything else prints
// both.
static std::string DateToText(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  char buf[48];
  const double whole = std::trunc(value);
  if (value == whole) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.Year, p.Month, p.Day);
  } else if (whole == 0) {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.Hour, p.Minute, p.Second);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                  p.Minute, p.Second);
  }
  return buf;
}

// Empty and Null give empty text, Boolean gives "True" or "False", and Single and Double are
// formatted with precision 7 and 15. Error, objects and arrays have no text and raise a cast error
// naming OleStr.
std::string Variant::ToString() const {
  switch (vt_) {
  case varEmpty:
  case varNull: return {};
  case varString: return str_;
  case varOleStr: return Utf16ToUtf8(ole_);
  case varBoolean: return v_.i64 ? "True" : "False";
  case varSingle: return FloatToStrGeneral(v_.dbl, 7);
  case varDouble: return FloatToStrGeneral(v_.dbl, 15);
  case varCurrency: return CurrencyToStr(Currency{v_.i64});
  case varDate: return DateToText(v_.dbl);
  default: break;
  }
  if (IsSignedKind(vt_) && vt_ != varError) {
    return std::to_string(v_.i64);
  }
  if (IsUnsignedKind(vt_)) {
    return std::to_string(v_.u64);
  }
  CastError(varOleStr);
}

// An OleStr comes back unchanged. Every other kind goes through the UTF-8 text of ToString and is
// then widened, so its failures are ToString's.
std::u16string Variant::ToOleStr() const {
  if (vt_ == varOleStr) {
    return ole_;
  }
  return Utf8ToUtf16(ToString());
}

// Boolean true reads as -1.0, the same as ToInt64 gives. Text that TextToFloat refuses ends in the
// cast error below.
double Variant::ToDouble() const {
  if (IsFloatKind(vt_)) {
    return v_.dbl;
  }
  if (IsSignedKind(vt_) && vt_ != varError) {
    return static_cast<double>(v_.i64);
  }
  if (IsUnsignedKind(vt_)) {
    return static_cast<double>(v_.u64);
  }
  switch (vt_) {
  case varEmpty: return 0;
  case varBoolean: return v_.i64 ? -1.0 : 0.0;
  case varCurrency: return Currency{v_.i64}.ToDouble();
  case varString:
  case varOleStr: {
    const std::string text = vt_ == varString ? str_ : Utf16ToUtf8(ole_);
    if (auto d = TextToFloat(text)) {
      return *d;
    }
    break;
  }
  default: break;
  }
  CastError(varDouble);
}

Currency Variant::ToCurrency() const {
  if (vt_ == varCurrency) {
    return Currency{v_.i64};
  }
  if (vt_ == varString || vt_ == varOleStr) {
    // Digit by digit: a double would bend amounts past about 9E11 in their last places.
    const std::string text = vt_ == varString ? str_ : Utf16ToUtf8(ole_);
    Currency c;
    // A Rounded reading is accepted like an Exact one. OutOfRange throws an overflow, and
    // NotANumber falls through to the cast error.
    switch (ReadCurrencyText(text, c)) {
    case TCurrencyReading::Exact:
    case TCurrencyReading::Rounded: return c;
    case TCurrencyReading::OutOfRange: OverflowError(varCurrency);
    case TCurrencyReading::NotANumber: break;
    }
    CastError(varCurrency);
  }
  if (IsSignedKind(vt_) && vt_ != varError) {
    // The bound is checked before multiplying by Currency::Scale, because a value past INT64_MAX /
    // Scale would overflow the product itself.
    if (v_.i64 > std::numeric_limits<int64_t>::max() / Currency::Scale ||
        v_.i64 < std::numeric_limits<int64_t>::min() / Currency::Scale) {
      OverflowError(varCurrency);
    }
    return Currency{v_.i64 * Currency::Scale};
  }
  if (IsUnsignedKind(vt_)) {
    if (v_.u64 > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / Currency::Scale)) {
      OverflowError(varCurrency);
    }
    return Currency{static_cast<int64_t>(v_.u64) * Currency::Scale};
  }
  const double d = ToDouble();
  try {
    return Currency::FromDouble(d);
  } catch (const EVariantOverflowError&) {
    OverflowError(varCurrency);
  }
}

int64_t Variant::ToInt64() const {
  if (IsSignedKind(vt_) && vt_ != varError) {
    return v_.i64;
  }
  if (IsUnsignedKind(vt_)) {
    // UInt64 values above INT64_MAX, such as 2^63, have no Int64 reading.
    if (v_.u64 > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      OverflowError(varInt64);
    }
    return static_cast<int64_t>(v_.u64);
  }
  switch (vt_) {
  case varEmpty: return 0;
  case varBoolean: return v_.i64 ? -1 : 0;
  case varCurrency: {
    // Round half to even, as the other integer conversions of the run time do.
    const int64_t q = v_.i64 / Currency::Scale;
    const int64_t r = v_.i64 % Currency::Scale;
    int64_t result = q;
    if (r * 2 > Currency::Scale || (r * 2 == Currency::Scale && (q & 1))) {
      ++result;
    } else if (r * 2 < -Currency::Scale || (r * 2 == -Currency::Scale && (q & 1))) {
      --result;
    }
    return result;
  }
  case varString:
  case varOleStr: {
    const std::string text = vt_ == varString ? str_ : Utf16ToUtf8(ole_);
    // Integer text is tried first so values past 2^53 keep every digit. Text that TextToInt64 does
    // not accept is read as a float and rounded through a temporary Double variant by the float
    // branch.
    if (auto i = TextToInt64(text)) {
      return *i;
    }
    if (auto d = TextToFloat(text)) {
      Variant tmp(*d);
      return tmp.ToInt64();
    }
    CastError(varInt64);
  }
  default: break;
  }
  if (IsFloatKind(vt_)) {
    // nearbyint rounds in the current rounding mode. The upper test uses >= because the literal
    // 9223372036854775807.0 is exactly 2^63, one past INT64_MAX, while -2^63 itself fits.
    const double r = std::nearbyint(v_.dbl);
    if (!std::isfinite(r) || r >= 9223372036854775807.0 || r < -9223372036854775808.0) {
      OverflowError(varInt64);
    }
    return static_cast<int64_t>(r);
  }
  CastError(varInt64);
}

// Reuses ToInt64 and rethrows its errors with Integer as the target, then narrows: 2147483648
// passes ToInt64 but overflows here.
int32_t Variant::ToInteger() const {
  int64_t v;
  try {
    v = ToInt64();
  } catch (const EVariantOverflowError&) {
    OverflowError(varInteger);
  } catch (const EVariantTypeCastError&) {
    CastError(varInteger);
  }
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) {
    OverflowError(varInteger);
  }
  return static_cast<int32_t>(v);
}

// Text is trimmed and matched against true and false ignoring ASCII case, then read as a number
// where any nonzero value is true, so " TRUE " and "0.5" are both true.
bool Variant::ToBoolean() const {
  switch (vt_) {
  case varEmpty: return false;
  case varBoolean: return v_.i64 != 0;
  case varString:
  case varOleStr: {
    const std::string text = vt_ == varString ? str_ : Utf16ToUtf8(ole_);
    const auto t = TrimWhite(text);
    if (SameText(t, "true")) {
      return true;
    }
    if (SameText(t, "false")) {
      return false;
    }
    if (auto d = TextToFloat(t)) {
      return *d != 0;
    }
    CastError(varBoolean);
  }
  default: break;
  }
  if (IsFloatKind(vt_)) {
    return v_.dbl != 0;
  }
  if (vt_ == varCurrency || (IsSignedKind(vt_) && vt_ != varError) || IsUnsignedKind(vt_)) {
    // Currency and the integer kinds test the whole 64-bit field. Every constructor fills that
    // field in full, sign-extended or zero-extended, so nonzero bits mean a nonzero value.
    return v_.u64 != 0;
  }
  CastError(varBoolean);
}

// After trimming, accepts exactly three layouts: "hh:mm:ss", "yyyy-mm-dd", and "yyyy-mm-dd"
// followed by 'T' or a space and "hh:mm:ss" (19 characters). Anything else returns false, such as
// a 16-character date-time without seconds.
static bool ParseDateText(std::string_view t, TDateTime& out) {
  t = TrimWhite(t);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // Reads len decimal digits from pos and refuses any other character, so a sign or space inside a
  // field fails the parse.
  auto num = [&](size_t pos, size_t len, int& v) {
    if (pos + len > t.size()) {
      return false;
    }
    v = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      if (t[i] < '0' || t[i] > '9') {
        return false;
      }
      v = v * 10 + (t[i] - '0');
    }
    return true;
  };
  // An EConvertError raised while encoding the parts is caught below, so impossible fields become
  // a false return rather than an exception.
  try {
    if (t.size() == 8 && t[2] == ':' && t[5] == ':') {
      if (!num(0, 2, h) || !num(3, 2, mi) || !num(6, 2, s)) {
        return false;
      }
      out = EncodeTime(h, mi, s, 0);
      return true;
    }
    if (t.size() >= 10 && t[4] == '-' && t[7] == '-') {
      if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d)) {
        return false;
      }
      TDateTimeParts p{y, mo, d, 0, 0, 0, 0};
      if (t.size() == 19 && (t[10] == 'T' || t[10] == ' ') && t[13] == ':' && t[16] == ':') {
        if (!num(11, 2, p.Hour) || !num(14, 2, p.Minute) || !num(17, 2, p.Second)) {
          return false;
        }
      } else if (t.size() != 10) {
        return false;
      }
      out = EncodeDateTime(p);
      return true;
    }
  } catch (const EConvertError&) {
    return false;
  }
  return false;
}

TDateTime Variant::ToDate() const {
  if (vt_ == varString || vt_ == varOleStr) {
    const std::string text = vt_ == varString ? str_ : Utf16ToUtf8(ole_);
    TDateTime d;
    if (ParseDateText(text, d)) {
      return d;
    }
    if (auto f = TextToFloat(text)) {
      return *f;
    }
    CastError(varDate);
  }
  try {
    return ToDouble();
  } catch (const EVariantTypeCastError&) {
    CastError(varDate);
  }
}

// The same kind returns an unchanged copy, even for kinds that have no conversion such as arrays
// or objects.
Variant Variant::ChangeType(TVarType type) const {
  if (type == vt_) {
    return *this;
  }
  switch (type) {
  case varEmpty: return Variant();
  case varNull: return Null();
  case varOleStr: return Variant(ToOleStr());
  case varString: return Variant(ToString());
  case varBoolean: return Variant(ToBoolean());
  case varDouble: return Variant(ToDouble());
  case varSingle: {
    const double d = ToDouble();
    // Only finite doubles beyond float's range overflow; infinities and NaN go on to the float
    // cast.
    if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) {
      OverflowError(type);
    }
    return Single(static_cast<float>(d));
  }
  case varCurrency: return Variant(ToCurrency());
  case varDate: return Date(ToDate());
  case varInt64: return Variant(ToInt64());
  // Integer, Int and Error share the 32-bit range check of ToInteger and differ only in the tag
  // set afterwards.
  case varInteger:
  case varInt: {
    Variant v(ToInteger());
    v.vt_ = type;
    return v;
  }
  case varError: {
    Variant v(ToInteger());
    v.vt_ = type;
    return v;
  }
  case varSmallint:
  case varShortInt: {
    // Both narrow kinds hold their value in i64, as the Int64 constructor does, and the range is
    // checked first: 40000 overflows Smallint and 200 overflows ShortInt.
    const int64_t i = ToInt64();
    const int64_t lo = type == varSmallint ? -32768 : -128;
    const int64_t hi = type == varSmallint ? 32767 : 127;
    if (i < lo || i > hi) {
      OverflowError(type);
    }
    Variant v(i);
    v.vt_ = type;
    return v;
  }
  case varByte:
  case varWord:
  case varLongWord:
  case varUInt:
  case varUInt64: {
    uint64_t u;
    // Unsigned sources keep u64 so UInt64 values above INT64_MAX survive. Text tries TextToUInt64
    // first for the same reason, then the signed reading, where any negative value overflows.
    if (IsUnsignedKind(vt_)) {
      u = v_.u64;
    } else if (vt_ == varString || vt_ == varOleStr) {
      const std::string text = ToString();
      if (auto p = TextToUInt64(text)) {
        u = *p;
      } else {
        const int64_t i = ToInt64();
        if (i < 0) {
          OverflowError(type);
        }
        u = static_cast<uint64_t>(i);
      }
    } else {
      const int64_t i = ToInt64();
      if (i < 0) {
        OverflowError(type);
      }
      u = static_cast<uint64_t>(i);
    }
    // The ceiling for each target is 255, 65535, 2^32-1 for LongWord and UInt, and the full 64-bit
    // range for UInt64. Integer 300 converted to Byte therefore overflows.
    const uint64_t hi = type == varByte     ? 0xFF
                        : type == varWord   ? 0xFFFF
                        : type == varUInt64 ? std::numeric_limits<uint64_t>::max()
                                            : 0xFFFFFFFFull;
    if (u > hi) {
      OverflowError(type);
    }
    Variant v;
    v.vt_ = type;
    v.v_.u64 = u;
    return v;
  }
  default: break;
  }
  // Targets the switch does not list, such as Dispatch or array kinds, have no conversion.
  CastError(type);
}

// Kinds must match exactly, so Integer 1 and Int64 1 are unequal. Float kinds compare as doubles:
// NaN never equals itself, and 0.0 equals -0.0. Arrays compare low bound and both vectors,
// elements by this same operator. Every other kind compares the raw 64-bit field.
bool operator==(const Variant& a, const Variant& b) {
  if (a.vt_ != b.vt_) {
    return false;
  }
  switch (a.vt_) {
  case varEmpty:
  case varNull: return true;
  case varOleStr: return a.ole_ == b.ole_;
  case varString: return a.str_ == b.str_;
  case varDispatch:
  case varUnknown: return a.obj_ == b.obj_;
  case varSingle:
  case varDouble:
  case varDate: return a.v_.dbl == b.v_.dbl;
  default: break;
  }
  if (a.IsArray()) {
    const auto& x = *a.arr_;
    const auto& y = *b.arr_;
    return x.LowBound == y.LowBound && x.Bytes == y.Bytes && x.Items == y.Items;
  }
  return a.v_.u64 == b.v_.u64;
}

} // namespace narvo
