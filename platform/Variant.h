// An OLE-style variant: the value type the toolkit's interfaces and the connector properties use.
#pragma once

#include "platform/Export.h"

#include "platform/DateTime.h"
#include "platform/NumberFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

NARVO_PUBLIC_BEGIN
namespace narvo {

using TVarType = uint16_t;

// OLE variant type codes, plus the run time's own 8-bit string.
constexpr TVarType varEmpty = 0;
constexpr TVarType varNull = 1;
constexpr TVarType varSmallint = 2;
constexpr TVarType varInteger = 3;
constexpr TVarType varSingle = 4;
constexpr TVarType varDouble = 5;
constexpr TVarType varCurrency = 6;
constexpr TVarType varDate = 7;
constexpr TVarType varOleStr = 8;
constexpr TVarType varDispatch = 9;
constexpr TVarType varError = 10;
constexpr TVarType varBoolean = 11;
constexpr TVarType varVariant = 12;
constexpr TVarType varUnknown = 13;
constexpr TVarType varShortInt = 16;
constexpr TVarType varByte = 17;
constexpr TVarType varWord = 18;
constexpr TVarType varLongWord = 19;
constexpr TVarType varInt64 = 20;
constexpr TVarType varUInt64 = 21;
constexpr TVarType varInt = 22;
constexpr TVarType varUInt = 23;
constexpr TVarType varString = 0x0100;
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;

// The root of every object a variant can hold (the COM base interface's stand-in). Objects are
// reference-counted through shared_ptr; a variant of kind varDispatch or varUnknown holds one.
class IInterface {
public:
  virtual ~IInterface() = default;
};

// The name the run time gives a variant type in its conversion messages ("OleStr", "Integer").
std::string VarTypeName(TVarType type);

class Variant;

// A one-dimensional array variant's contents. Byte arrays keep their bytes packed.
struct VariantArray {
  TVarType ElementType = varVariant;
  int32_t LowBound = 0;
  std::vector<Variant> Items; // every element type but varByte
  std::vector<uint8_t> Bytes; // varByte
  size_t Count() const;
};

class Variant {
public:
  Variant() = default;
  Variant(int32_t v) { vt_ = varInteger, v_.i64 = v; }
  Variant(int64_t v) { vt_ = varInt64, v_.i64 = v; }
  Variant(double v) { vt_ = varDouble, v_.dbl = v; }
  Variant(bool v) { vt_ = varBoolean, v_.i64 = v ? 1 : 0; }
  Variant(Currency v) { vt_ = varCurrency, v_.i64 = v.Value; }
  Variant(std::u16string v) : vt_(varOleStr), ole_(std::move(v)) {}
  Variant(const char16_t* v) : vt_(varOleStr), ole_(v) {}
  // 8-bit text is the run time's string kind (256); conversions widen it.
  Variant(std::string v) : vt_(varString), str_(std::move(v)) {}
  Variant(const char* v) : vt_(varString), str_(v) {}

  static Variant Null();
  static Variant Smallint(int16_t v);
  static Variant ShortInt(int8_t v);
  static Variant Byte(uint8_t v);
  static Variant Word(uint16_t v);
  static Variant LongWord(uint32_t v);
  static Variant UInt64(uint64_t v);
  static Variant Single(float v);
  static Variant Date(TDateTime v);
  static Variant Error(int32_t code);
  static Variant Dispatch(std::shared_ptr<IInterface> object);
  static Variant Unknown(std::shared_ptr<IInterface> object);
  static Variant Array(TVarType elementType, std::vector<Variant> items, int32_t lowBound = 0);
  static Variant ByteArray(std::vector<uint8_t> bytes, int32_t lowBound = 0);
  // Builds a fixed-size value from the bytes it has in memory (little-endian), for streams.
  static Variant FromRaw(TVarType type, const uint8_t* data, size_t size);

  TVarType VarType() const { return vt_; }
  bool IsEmpty() const { return vt_ == varEmpty; }
  bool IsNull() const { return vt_ == varNull; }
  bool IsArray() const { return (vt_ & varArray) != 0; }
  bool IsObject() const { return vt_ == varDispatch || vt_ == varUnknown; }

  // Direct access; meaningful only for the matching kind.
  const std::u16string& OleStrRef() const { return ole_; }
  const std::string& StringRef() const { return str_; }
  const std::shared_ptr<IInterface>& ObjectRef() const { return obj_; }
  const VariantArray& ArrayRef() const;
  // The value's bytes as held in memory, for the fixed-size kinds (1, 2, 4 or 8 bytes).
  std::vector<uint8_t> RawBytes() const;

  // Conversions with the run time's rules. They raise EVariantTypeCastError when the value
  // has no such reading and EVariantOverflowError when it does not fit.
  std::u16string ToOleStr() const;
  std::string ToString() const; // UTF-8
  double ToDouble() const;
  // Text reads digit by digit (ReadCurrencyText): exact within the currency range, digits past
  // the fourth fraction digit rounded half to even; past the range, EVariantOverflowError.
  Currency ToCurrency() const;
  int32_t ToInteger() const;
  int64_t ToInt64() const;
  bool ToBoolean() const;
  TDateTime ToDate() const;
  // A variant of another kind holding the converted value (VarAsType).
  Variant ChangeType(TVarType type) const;

  friend bool operator==(const Variant& a, const Variant& b);

private:
  [[noreturn]] void CastError(TVarType to) const;
  [[noreturn]] void OverflowError(TVarType to) const;

  TVarType vt_ = varEmpty;
  union {
    int64_t i64;
    uint64_t u64;
    double dbl;
  } v_{0};
  std::u16string ole_;
  std::string str_;
  std::shared_ptr<IInterface> obj_;
  std::shared_ptr<const VariantArray> arr_;
};

} // namespace narvo
NARVO_PUBLIC_END
