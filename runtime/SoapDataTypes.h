// The kinds of value the call runtime writes into a request and reads out of a response, and
// their pairing with the toolkit's integer XSD type codes.
#pragma once

#include "platform/Export.h"

#include "platform/Variant.h"

#include <cstdint>

NARVO_PUBLIC_BEGIN
namespace narvo {

enum TSoapDataType : uint8_t {
  xsdAnyType,
  xsdString,
  xsdBoolean,
  xsdFloat,
  xsdDouble,
  xsdDecimal,
  xsdByte,
  xsdShort,
  xsdInteger,
  xsdLong,
  xsdUnsignedByte,
  xsdUnsignedShort,
  xsdUnsignedInt,
  xsdUnsignedLong,
  xsdDate,
  xsdTime,
  xsdTimeInstant,
  xsdArrayOfString,
  xsdArrayOfBoolean,
  xsdArrayOfFloat,
  xsdArrayOfDouble,
  xsdArrayOfDecimal,
  xsdArrayOfShort,
  xsdArrayOfInt,
  xsdArrayOfLong,
  xsdBase64Binary,
  xsdCustom,
};

inline constexpr int TSoapDataTypeCount = xsdCustom + 1;

// A contiguous range of members, as the named subranges below are.
struct TSoapDataTypeRange {
  TSoapDataType First;
  TSoapDataType Last;
  constexpr bool Contains(TSoapDataType t) const { return t >= First && t <= Last; }
};

inline constexpr TSoapDataTypeRange TSoapDataTypeSignedInt{xsdByte, xsdLong};
inline constexpr TSoapDataTypeRange TSoapDataTypeUnsignedInt{xsdUnsignedByte, xsdUnsignedLong};
inline constexpr TSoapDataTypeRange TSoapDataTypeDateTime{xsdDate, xsdTimeInstant};
// Only the first two array kinds: the range has always been this narrow, and callers that test
// membership rely on it.
inline constexpr TSoapDataTypeRange TSoapDataTypeArray{xsdArrayOfString, xsdArrayOfBoolean};

// The toolkit's type code for a member (TXsdTypeCode, toolkit/XsdTypes.h); -1 for a value
// outside the enumeration.
int32_t XSDTypeFromSoapType(TSoapDataType dataType);
// The member for a toolkit type code; xsdAnyType for every code without one. Not the inverse of
// XSDTypeFromSoapType: several members share a code and several codes share a member.
TSoapDataType SoapTypeFromXSDType(int32_t xsdType);
// The member a variant's own type suggests, for writing it when the caller names no kind.
TSoapDataType SoapTypeFromVariant(const Variant& value);

// The identifiers of all members in enumeration order, "xsdAnyType" to "xsdCustom", as source
// code (and the proxy generator) writes them.
extern const char* const SoapDataTypeNames[TSoapDataTypeCount];
// The member's name as written in source code ("xsdInteger"); empty outside the enumeration.
const char* SoapDataTypeName(TSoapDataType dataType);

} // namespace narvo
NARVO_PUBLIC_END
