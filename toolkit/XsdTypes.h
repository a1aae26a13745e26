// The XML Schema built-in types the toolkit knows: for each name, the kind of mapper that reads
// and writes its values, the toolkit type code that mapper is handed out for, and the variant
// type the WSDL reader reports for a part of that type. The mappers, the WSDL reader and the
// runtime's pairing of data kinds with type codes all read this one table, so a name cannot mean
// one thing on the wire and another in a WSDL.
//
// Where XML Schema derives one type from another, the name follows its value space: integer,
// nonPositiveInteger and negativeInteger are signed 64-bit; nonNegativeInteger and
// positiveInteger are unsigned 64-bit, as unsignedLong (which derives from nonNegativeInteger);
// normalizedString, token, anyURI and QName are strings; anySimpleType, like anyType, takes
// whatever the value's own xsi:type says. timeInstant, base64 and ur-type are the older
// schema's names for dateTime, base64Binary and anyType.
#pragma once

#include "platform/Variant.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace narvo {

// The toolkit's integer type codes, as a type mapper factory's getMapper takes them.
enum TXsdTypeCode : int32_t {
  xtcText = 1, // a string, the same mapper as xtcString
  xtcBoolean = 2,
  xtcFloat = 3,
  xtcDouble = 4,
  xtcDecimal = 5,
  xtcBase64Binary = 8,
  xtcCustom = 12, // a value of its own kind, the same mapper as xtcAnyType
  xtcLong = 26,
  xtcInt = 27,
  xtcShort = 28,
  xtcByte = 29,
  xtcUnsignedLong = 32,
  xtcUnsignedInt = 33,
  xtcUnsignedShort = 34,
  xtcUnsignedByte = 35,
  xtcDateTime = 37,
  xtcDate = 40,
  xtcTime = 41,
  xtcString = 46,
  xtcAnyType = 47,
  // Codes the runtime reads back as one of its data kinds although no mapper is handed out for
  // them; named after the data kind they read as.
  xtcReadsAsLongA = 24,
  xtcReadsAsLongB = 25,
  xtcReadsAsUnsignedLongA = 30,
  xtcReadsAsLongC = 31,
  xtcReadsAsUnsignedLongB = 36,
  xtcReadsAsTime = 38,
  xtcReadsAsUnsignedShortA = 42,
  xtcReadsAsUnsignedShortB = 43,
};

// The kinds of value the type mappers read and write.
enum class TXsdKind {
  AnyType,
  String, // also arrays
  Boolean,
  Float,
  Double,
  Decimal,
  Byte,
  Short,
  Int,
  Long,
  UByte,
  UShort,
  UInt,
  ULong,
  Date,
  Time,
  DateTime,
  Base64,
};

struct TXsdBuiltIn {
  std::string_view Name; // the local name, in the XML Schema (or SOAP-ENC) namespace
  // The mapper kind; none for a name the mappers have no codec for (its text is read as a
  // string by the anyType mapper).
  std::optional<TXsdKind> Kind;
  TVarType VarType; // what the WSDL reader reports as a part's variantType
};

// Every built-in name, the kind's own name (the one written in xsi:type) first for each kind.
std::span<const TXsdBuiltIn> XsdBuiltInTypes();
// The entry for a local name; null for a name not in the table.
const TXsdBuiltIn* FindXsdBuiltIn(std::string_view localName);
// The name written in xsi:type and arrayType for a kind ("unsignedInt").
std::string_view XsdKindName(TXsdKind kind);
// The code a mapper of this kind is handed out for (String: xtcString, AnyType: xtcAnyType).
TXsdTypeCode XsdCodeOfKind(TXsdKind kind);
// The mapper kind for a type code; none for a code no mapper is handed out for.
std::optional<TXsdKind> XsdKindOfCode(int32_t code);

} // namespace narvo
