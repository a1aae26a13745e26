#include "runtime/SoapDataTypes.h"

#include "toolkit/Toolkit.h"

namespace narvo {

namespace {

constexpr int32_t kXsdCodes[TSoapDataTypeCount] = {
    47, // xsdAnyType
    46, // xsdString
    2,  // xsdBoolean
    3,  // xsdFloat
    4,  // xsdDouble
    5,  // xsdDecimal
    29, // xsdByte
    28, // xsdShort
    27, // xsdInteger
    26, // xsdLong
    35, // xsdUnsignedByte
    34, // xsdUnsignedShort
    33, // xsdUnsignedInt
    32, // xsdUnsignedLong
    40, // xsdDate
    41, // xsdTime
    37, // xsdTimeInstant
    46, // xsdArrayOfString
    46, // xsdArrayOfBoolean
    46, // xsdArrayOfFloat
    46, // xsdArrayOfDouble
    46, // xsdArrayOfDecimal
    46, // xsdArrayOfShort
    46, // xsdArrayOfInt
    46, // xsdArrayOfLong
    8,  // xsdBase64Binary
    12, // xsdCustom
};

} // namespace

const char* const SoapDataTypeNames[TSoapDataTypeCount] = {
    "xsdAnyType",       "xsdString",         "xsdBoolean",        "xsdFloat",
    "xsdDouble",        "xsdDecimal",        "xsdByte",           "xsdShort",
    "xsdInteger",       "xsdLong",           "xsdUnsignedByte",   "xsdUnsignedShort",
    "xsdUnsignedInt",   "xsdUnsignedLong",   "xsdDate",           "xsdTime",
    "xsdTimeInstant",   "xsdArrayOfString",  "xsdArrayOfBoolean", "xsdArrayOfFloat",
    "xsdArrayOfDouble", "xsdArrayOfDecimal", "xsdArrayOfShort",   "xsdArrayOfInt",
    "xsdArrayOfLong",   "xsdBase64Binary",   "xsdCustom",
};

int32_t XSDTypeFromSoapType(TSoapDataType dataType) {
  const auto i = static_cast<unsigned>(dataType);
  return i < TSoapDataTypeCount ? kXsdCodes[i] : -1;
}

TSoapDataType SoapTypeFromXSDType(int32_t xsdType) {
  switch (xsdType) {
  case 1: return xsdString;
  case 2: return xsdBoolean;
  case 3: return xsdFloat;
  case 4: return xsdDouble;
  case 5: return xsdDecimal;
  case 8: return xsdBase64Binary;
  case 24:
  case 25:
  case 26:
  case 31: return xsdLong;
  case 27: return xsdInteger;
  case 28: return xsdShort;
  case 29: return xsdByte;
  case 30:
  case 32:
  case 36: return xsdUnsignedLong;
  case 33: return xsdUnsignedInt;
  case 34:
  case 41:
  case 42:
  case 43: return xsdUnsignedShort;
  case 35: return xsdUnsignedByte;
  case 37: return xsdTimeInstant;
  case 38: return xsdTime;
  case 40: return xsdDate;
  case 46: return xsdArrayOfString;
  default: return xsdAnyType;
  }
}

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
  switch (vt) {
  case varSmallint: return xsdShort;
  case varInteger: return xsdInteger;
  case varSingle: return xsdFloat;
  case varDouble: return xsdDouble;
  case varCurrency: return xsdDecimal;
  case varDate: return xsdTimeInstant;
  case varDispatch:
  case varUnknown:
    return std::dynamic_pointer_cast<IXMLDOMNodeList>(value.ObjectRef()) ? xsdAnyType : xsdString;
  case varByte: return xsdUnsignedByte;
  default: return xsdString;
  }
}

const char* SoapDataTypeName(TSoapDataType dataType) {
  const auto i = static_cast<unsigned>(dataType);
  return i < TSoapDataTypeCount ? SoapDataTypeNames[i] : "";
}

} // namespace narvo
