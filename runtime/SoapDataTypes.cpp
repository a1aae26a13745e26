/*
 * Translates between TSoapDataType members and the toolkit's integer XSD type codes, and picks a
 * member for a variant that has no named kind. The forward direction indexes kXsdCodes. The
 * reverse direction is a switch into which several codes fold, so a member sent to a code and back
 * may come back as a different member. SoapTypeFromVariant looks at the variant's tag and, for
 * objects, at the held object's dynamic type. Lookups by member test the index against
 * TSoapDataTypeCount before reading either table.
 */
#include "runtime/SoapDataTypes.h"

#include "toolkit/Toolkit.h"
#include "toolkit/XsdTypes.h"

namespace narvo {

namespace {

// Every array kind goes out as xtcString, whose mapper writes an array value as a SOAP-encoded
// array of the items' own kind.
constexpr TXsdTypeCode kXsdCodes[TSoapDataTypeCount] = {
    xtcAnyType,       // xsdAnyType
    xtcString,        // xsdString
    xtcBoolean,       // xsdBoolean
    xtcFloat,         // xsdFloat
    xtcDouble,        // xsdDouble
    xtcDecimal,       // xsdDecimal
    xtcByte,          // xsdByte
    xtcShort,         // xsdShort
    xtcInt,           // xsdInteger
    xtcLong,          // xsdLong
    xtcUnsignedByte,  // xsdUnsignedByte
    xtcUnsignedShort, // xsdUnsignedShort
    xtcUnsignedInt,   // xsdUnsignedInt
    xtcUnsignedLong,  // xsdUnsignedLong
    xtcDate,          // xsdDate
    xtcTime,          // xsdTime
    xtcDateTime,      // xsdTimeInstant
    xtcString,        // xsdArrayOfString
    xtcString,        // xsdArrayOfBoolean
    xtcString,        // xsdArrayOfFloat
    xtcString,        // xsdArrayOfDouble
    xtcString,        // xsdArrayOfDecimal
    xtcString,        // xsdArrayOfShort
    xtcString,        // xsdArrayOfInt
    xtcString,        // xsdArrayOfLong
    xtcBase64Binary,  // xsdBase64Binary
    xtcCustom,        // xsdCustom
};

} // namespace

// The order must match the enumeration exactly, because SoapDataTypeName returns the entry at the
// member's numeric value.
const char* const SoapDataTypeNames[TSoapDataTypeCount] = {
    "xsdAnyType",       "xsdString",         "xsdBoolean",        "xsdFloat",
    "xsdDouble",        "xsdDecimal",        "xsdByte",           "xsdShort",
    "xsdInteger",       "xsdLong",           "xsdUnsignedByte",   "xsdUnsignedShort",
    "xsdUnsignedInt",   "xsdUnsignedLong",   "xsdDate",           "xsdTime",
    "xsdTimeInstant",   "xsdArrayOfString",  "xsdArrayOfBoolean", "xsdArrayOfFloat",
    "xsdArrayOfDouble", "xsdArrayOfDecimal", "xsdArrayOfShort",   "xsdArrayOfInt",
    "xsdArrayOfLong",   "xsdBase64Binary",   "xsdCustom",
};

// Converting to unsigned lets one bound test refuse any value past the last member, for example
// 27, which gives -1.
int32_t XSDTypeFromSoapType(TSoapDataType dataType) {
  const auto i = static_cast<unsigned>(dataType);
  return i < TSoapDataTypeCount ? kXsdCodes[i] : -1;
}

// Published as it is, quirks included: xtcTime reads back as xsdUnsignedShort, xtcString as
// xsdArrayOfString, and xtcAnyType and xtcCustom as xsdAnyType by default.
TSoapDataType SoapTypeFromXSDType(int32_t xsdType) {
  // xsdString is written as xtcString, so xsdString taken to a code and back ends at
  // xsdArrayOfString. Only xtcText reads as xsdString.
  switch (xsdType) {
  case xtcText: return xsdString;
  case xtcBoolean: return xsdBoolean;
  case xtcFloat: return xsdFloat;
  case xtcDouble: return xsdDouble;
  case xtcDecimal: return xsdDecimal;
  case xtcBase64Binary: return xsdBase64Binary;
  case xtcReadsAsLongA:
  case xtcReadsAsLongB:
  case xtcLong:
  case xtcReadsAsLongC: return xsdLong;
  case xtcInt: return xsdInteger;
  case xtcShort: return xsdShort;
  case xtcByte: return xsdByte;
  case xtcReadsAsUnsignedLongA:
  case xtcUnsignedLong:
  case xtcReadsAsUnsignedLongB: return xsdUnsignedLong;
  case xtcUnsignedInt: return xsdUnsignedInt;
  case xtcUnsignedShort:
  case xtcTime:
  case xtcReadsAsUnsignedShortA:
  case xtcReadsAsUnsignedShortB: return xsdUnsignedShort;
  case xtcUnsignedByte: return xsdUnsignedByte;
  case xtcDateTime: return xsdTimeInstant;
  case xtcReadsAsTime: return xsdTime;
  case xtcDate: return xsdDate;
  case xtcString: return xsdArrayOfString;
  default: return xsdAnyType;
  }
}

// Arrays map by element kind, and a byte array maps to xsdBase64Binary. Element kinds with no SOAP
// array member, such as Int64 or Boolean, fall back to xsdAnyType.
TSoapDataType SoapTypeFromVariant(const Variant& value) {
  const TVarType vt = value.VarType();
  if (value.IsArray()) {
    switch (vt & varTypeMask) {
    case varSmallint: return xsdArrayOfShort;
    case varInteger: return xsdArrayOfInt;
    case varSingle: return xsdArrayOfFloat;
    case varDouble: return xsdArrayOfDouble;
    case varCurrency: return xsdArrayOfDecimal;
    case varOleStr:
    case varString: return xsdArrayOfString;
    case varByte: return xsdBase64Binary;
    default: return xsdAnyType;
    }
  }
  // Scalars not listed below, including Boolean, Int64, Empty and both text kinds, go out as
  // xsdString.
  switch (vt) {
  case varSmallint: return xsdShort;
  case varInteger: return xsdInteger;
  case varSingle: return xsdFloat;
  case varDouble: return xsdDouble;
  case varCurrency: return xsdDecimal;
  case varDate: return xsdTimeInstant;
  case varDispatch:
  case varUnknown:
    // An object that is a DOM node list goes out as xsdAnyType. Any other object, including an
    // empty pointer, goes out as xsdString.
    return std::dynamic_pointer_cast<IXMLDOMNodeList>(value.ObjectRef()) ? xsdAnyType : xsdString;
  case varByte: return xsdUnsignedByte;
  default: return xsdString;
  }
}

// Gives an empty string, never a null pointer, for a value outside the enumeration.
const char* SoapDataTypeName(TSoapDataType dataType) {
  const auto i = static_cast<unsigned>(dataType);
  return i < TSoapDataTypeCount ? SoapDataTypeNames[i] : "";
}

} // namespace narvo
