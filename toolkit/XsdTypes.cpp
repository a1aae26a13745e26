/*
 * Maps XML Schema and SOAP-encoding built-in type names to a kind and a variant type, and converts
 * kinds to and from type codes. One table drives every lookup. FindXsdBuiltIn finds an entry by
 * local name through a length index built at compile time. XsdKindName picks a kind's name from
 * the same table, and kKindCodes pairs each kind with its code by enum position. The table's order
 * therefore decides which of several synonyms names a kind.
 */
#include "toolkit/XsdTypes.h"

#include <array>
#include <cstdint>
#include <iterator>

namespace narvo {

namespace {

constexpr TVarType kBytes = varArray | varByte;

// Order matters: XsdKindName answers with the first entry of a kind, so each kind's preferred name
// comes before its synonyms (long before integer, dateTime before timeInstant). Entries without a
// kind are found by name but are never returned for a kind.
constexpr TXsdBuiltIn kBuiltIns[] = {
    {"anyType", TXsdKind::AnyType, varVariant},
    {"ur-type", TXsdKind::AnyType, varVariant},
    {"anySimpleType", TXsdKind::AnyType, varVariant},
    {"string", TXsdKind::String, varOleStr},
    {"normalizedString", TXsdKind::String, varOleStr},
    {"token", TXsdKind::String, varOleStr},
    {"anyURI", TXsdKind::String, varOleStr},
    {"QName", TXsdKind::String, varOleStr},
    {"boolean", TXsdKind::Boolean, varBoolean},
    {"float", TXsdKind::Float, varSingle},
    {"double", TXsdKind::Double, varDouble},
    {"decimal", TXsdKind::Decimal, varCurrency},
    {"byte", TXsdKind::Byte, varShortInt},
    {"short", TXsdKind::Short, varSmallint},
    {"int", TXsdKind::Int, varInteger},
    {"long", TXsdKind::Long, varInt64},
    {"integer", TXsdKind::Long, varInt64},
    {"nonPositiveInteger", TXsdKind::Long, varInt64},
    {"negativeInteger", TXsdKind::Long, varInt64},
    {"unsignedByte", TXsdKind::UByte, varByte},
    {"unsignedShort", TXsdKind::UShort, varWord},
    {"unsignedInt", TXsdKind::UInt, varLongWord},
    {"unsignedLong", TXsdKind::ULong, varUInt64},
    {"nonNegativeInteger", TXsdKind::ULong, varUInt64},
    {"positiveInteger", TXsdKind::ULong, varUInt64},
    {"date", TXsdKind::Date, varDate},
    {"time", TXsdKind::Time, varDate},
    {"dateTime", TXsdKind::DateTime, varDate},
    {"timeInstant", TXsdKind::DateTime, varDate},
    {"base64Binary", TXsdKind::Base64, kBytes},
    {"base64", TXsdKind::Base64, kBytes},
    // Octets like base64Binary, but in hex digits, which no mapper decodes.
    {"hexBinary", std::nullopt, kBytes},
    // SOAP-ENC's array type, for a part declared as one without an item type.
    {"Array", std::nullopt, varArray | varVariant},
};

// Indexed by TXsdKind.
constexpr std::array<TXsdTypeCode, 18> kKindCodes = {
    xtcAnyType,     xtcString,       xtcBoolean, xtcFloat, xtcDouble,       xtcDecimal,
    xtcByte,        xtcShort,        xtcInt,     xtcLong,  xtcUnsignedByte, xtcUnsignedShort,
    xtcUnsignedInt, xtcUnsignedLong, xtcDate,    xtcTime,  xtcDateTime,     xtcBase64Binary,
};
// Ties the array to the enum: Base64 must be the last kind, and every kind before it needs a code
// at its own position.
static_assert(kKindCodes.size() == static_cast<size_t>(TXsdKind::Base64) + 1);

} // namespace

std::span<const TXsdBuiltIn> XsdBuiltInTypes() {
  return kBuiltIns;
}

namespace {

// The table's entries grouped by the length of their names, in table order within a length:
// a name is compared with the few of its own length only, since every part of a large WSDL
// asks for its type here.
constexpr size_t kBuiltInCount = std::size(kBuiltIns);
constexpr size_t kLongestName = 24;
struct TByLength {
  std::array<uint8_t, kBuiltInCount> Entries{};
  // One more bound than there are lengths, so Start[n + 1] exists even for the longest length.
  std::array<uint8_t, kLongestName + 2> Start{}; // Entries[Start[n] .. Start[n + 1]] have length n
};
// For each length n from 0 up, the indices of the names of that length, in table order; for
// example "long", "date" and "time" share length 4 and lie between Start[4] and Start[5].
constexpr TByLength kByLength = [] {
  TByLength t;
  size_t at = 0;
  for (size_t n = 0; n <= kLongestName; ++n) {
    t.Start[n] = static_cast<uint8_t>(at);
    for (size_t i = 0; i < kBuiltInCount; ++i) {
      if (kBuiltIns[i].Name.size() == n) {
        t.Entries[at++] = static_cast<uint8_t>(i);
      }
    }
  }
  t.Start[kLongestName + 1] = static_cast<uint8_t>(at);
  return t;
}();
// Fails the build when a name is longer than kLongestName, since such an entry would be left out
// of Entries.
static_assert(kByLength.Start[kLongestName + 1] == kBuiltInCount,
              "a name is longer than kLongestName");

} // namespace

const TXsdBuiltIn* FindXsdBuiltIn(std::string_view localName) {
  const size_t n = localName.size();
  // An empty name, or one longer than any table name, cannot match; this also keeps Start[n + 1]
  // in range.
  if (n == 0 || n > kLongestName) {
    return nullptr;
  }
  for (size_t k = kByLength.Start[n]; k < kByLength.Start[n + 1]; ++k) {
    const TXsdBuiltIn& e = kBuiltIns[kByLength.Entries[k]];
    // The first character rejects most candidates cheaply before the full comparison; matching is
    // case-sensitive.
    if (e.Name.front() == localName.front() && e.Name == localName) {
      return &e;
    }
  }
  return nullptr;
}

std::string_view XsdKindName(TXsdKind kind) {
  for (const auto& e : kBuiltIns) {
    if (e.Kind == kind) {
      return e.Name;
    }
  }
  // A kind that no entry carries falls back to anyType.
  return "anyType";
}

TXsdTypeCode XsdCodeOfKind(TXsdKind kind) {
  // No range check: kind must be a valid TXsdKind, at most Base64.
  return kKindCodes[static_cast<size_t>(kind)];
}

std::optional<TXsdKind> XsdKindOfCode(int32_t code) {
  // Text and custom codes have no slot in kKindCodes, so they map to String and AnyType here; any
  // other code missing from the array gives nothing.
  if (code == xtcText) {
    return TXsdKind::String;
  }
  if (code == xtcCustom) {
    return TXsdKind::AnyType;
  }
  for (size_t i = 0; i < kKindCodes.size(); ++i) {
    if (kKindCodes[i] == code) {
      return static_cast<TXsdKind>(i);
    }
  }
  return std::nullopt;
}

} // namespace narvo
