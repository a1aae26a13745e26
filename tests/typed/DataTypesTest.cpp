// The data kinds: their toolkit type codes in both directions and the kind a variant suggests.
#include "runtime/uSoapProcessor.h"
#include "toolkit/Dom.h"

#include <gtest/gtest.h>

using namespace narvo;

// The enumeration's ordinals and its one-byte storage are pinned here, so inserting or reordering
// a member shifts every later ordinal and fails these checks.
TEST(DataTypes, MembersKeepTheirOrdinals) {
  // Generated code and saved settings store members by ordinal.
  EXPECT_EQ(0, xsdAnyType);
  EXPECT_EQ(8, xsdInteger);
  EXPECT_EQ(16, xsdTimeInstant);
  EXPECT_EQ(17, xsdArrayOfString);
  EXPECT_EQ(25, xsdBase64Binary);
  EXPECT_EQ(26, xsdCustom);
  // One byte is what lets the table test below cast 255, the largest value such a member can hold,
  // and expect a defined answer.
  EXPECT_EQ(1u, sizeof(TSoapDataType));
  EXPECT_STREQ("xsdUnsignedShort", SoapDataTypeName(xsdUnsignedShort));
}

// The expected code of member i sits at index i, and the loop walks all 27 members, ordinals 0
// through 26.
TEST(DataTypes, XsdTypeFromSoapTypeTable) {
  // The mapping is not one-to-one: ordinal 1 and the eight ordinals 17 through 24 all yield 46, so
  // the reverse table can give back only one of those nine members, xsdArrayOfString.
  const int32_t expected[27] = {47, 46, 2,  3,  4,  5,  29, 28, 27, 26, 35, 34, 33, 32,
                                40, 41, 37, 46, 46, 46, 46, 46, 46, 46, 46, 8,  12};
  for (int i = 0; i < 27; ++i) {
    EXPECT_EQ(expected[i], XSDTypeFromSoapType(static_cast<TSoapDataType>(i)))
        << SoapDataTypeName(static_cast<TSoapDataType>(i));
  }
  // Ordinals past the last member, 27 and the one-byte maximum 255, yield -1 instead of reading
  // past the table.
  EXPECT_EQ(-1, XSDTypeFromSoapType(static_cast<TSoapDataType>(27)));
  EXPECT_EQ(-1, XSDTypeFromSoapType(static_cast<TSoapDataType>(255)));
}

// Many codes collapse onto one member, for example 24, 25, 26 and 31 all give xsdLong. Codes with
// no member of their own (0, -1, 39, INT32_MIN) fall back to xsdAnyType, the same member 12 and 47
// give.
TEST(DataTypes, SoapTypeFromXsdTypeTable) {
  const struct {
    int32_t Code;
    TSoapDataType Member;
  } cases[] = {
      {1, xsdString},         {2, xsdBoolean},         {3, xsdFloat},
      {4, xsdDouble},         {5, xsdDecimal},         {8, xsdBase64Binary},
      {24, xsdLong},          {25, xsdLong},           {26, xsdLong},
      {31, xsdLong},          {27, xsdInteger},        {28, xsdShort},
      {29, xsdByte},          {30, xsdUnsignedLong},   {32, xsdUnsignedLong},
      {36, xsdUnsignedLong},  {33, xsdUnsignedInt},    {34, xsdUnsignedShort},
      {41, xsdUnsignedShort}, {42, xsdUnsignedShort},  {43, xsdUnsignedShort},
      {35, xsdUnsignedByte},  {37, xsdTimeInstant},    {38, xsdTime},
      {40, xsdDate},          {46, xsdArrayOfString},  {12, xsdAnyType},
      {47, xsdAnyType},       {0, xsdAnyType},         {-1, xsdAnyType},
      {39, xsdAnyType},       {INT32_MIN, xsdAnyType},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Member, SoapTypeFromXSDType(c.Code)) << "code " << c.Code;
  }
}

TEST(DataTypes, Subranges) {
  // The signed range runs from xsdByte to xsdLong and stops before xsdUnsignedByte.
  EXPECT_TRUE(TSoapDataTypeSignedInt.Contains(xsdByte));
  EXPECT_TRUE(TSoapDataTypeSignedInt.Contains(xsdLong));
  EXPECT_FALSE(TSoapDataTypeSignedInt.Contains(xsdUnsignedByte));
  EXPECT_TRUE(TSoapDataTypeUnsignedInt.Contains(xsdUnsignedLong));
  EXPECT_TRUE(TSoapDataTypeDateTime.Contains(xsdTime));
  EXPECT_FALSE(TSoapDataTypeDateTime.Contains(xsdArrayOfString));
  // Only the first two array kinds belong to the array range.
  EXPECT_TRUE(TSoapDataTypeArray.Contains(xsdArrayOfBoolean));
  EXPECT_FALSE(TSoapDataTypeArray.Contains(xsdArrayOfFloat));
}

namespace {
// An interface with no members, standing for any object that is not a node list.
class TSomeObject : public IInterface {};
} // namespace

TEST(DataTypes, SoapTypeFromVariantTable) {
  // This builds a one-item array whose element type is et, converting the item to et. An array of
  // varVariant instead keeps an integer item.
  auto ints = [](TVarType et) {
    return Variant::Array(et, {Variant(int32_t{1}).ChangeType(et == varVariant ? varInteger : et)});
  };
  // A variant's type tag does not always lead to its own kind. Boolean, int64, shortint, error,
  // empty and null go to xsdString, and so does a dispatch object other than a node list. A byte
  // array is base64, not an array kind, and arrays of boolean, variant or int64 go to xsdAnyType.
  const struct {
    const char* What;
    Variant Value;
    TSoapDataType Member;
  } cases[] = {
      {"smallint", Variant::Smallint(1), xsdShort},
      {"integer", Variant(int32_t{1}), xsdInteger},
      {"single", Variant::Single(1.5f), xsdFloat},
      {"double", Variant(1.5), xsdDouble},
      {"currency", Variant(Currency{125000}), xsdDecimal},
      {"date", Variant::Date(1.0), xsdTimeInstant},
      {"byte", Variant::Byte(7), xsdUnsignedByte},
      {"boolean", Variant(true), xsdString},
      {"empty", Variant(), xsdString},
      {"null", Variant::Null(), xsdString},
      {"olestr", Variant(u"x"), xsdString},
      {"string", Variant("x"), xsdString},
      {"int64", Variant(int64_t{1}), xsdString},
      {"shortint", Variant::ShortInt(1), xsdString},
      {"error", Variant::Error(1), xsdString},
      {"node list",
       Variant::Dispatch(
           std::make_shared<TDomNodeList>(std::vector<std::shared_ptr<IXMLDOMNode>>{})),
       xsdAnyType},
      {"node list as unknown",
       Variant::Unknown(
           std::make_shared<TDomNodeList>(std::vector<std::shared_ptr<IXMLDOMNode>>{})),
       xsdAnyType},
      {"other object", Variant::Dispatch(std::make_shared<TSomeObject>()), xsdString},
      {"array of smallint", ints(varSmallint), xsdArrayOfShort},
      {"array of integer", ints(varInteger), xsdArrayOfInt},
      {"array of single", ints(varSingle), xsdArrayOfFloat},
      {"array of double", ints(varDouble), xsdArrayOfDouble},
      {"array of currency", ints(varCurrency), xsdArrayOfDecimal},
      {"array of olestr", Variant::Array(varOleStr, {Variant(u"a")}), xsdArrayOfString},
      {"array of string", Variant::Array(varString, {Variant("a")}), xsdArrayOfString},
      {"byte array", Variant::ByteArray({1, 2}), xsdBase64Binary},
      {"array of boolean", Variant::Array(varBoolean, {Variant(true)}), xsdAnyType},
      {"array of variant", ints(varVariant), xsdAnyType},
      {"array of int64", ints(varInt64), xsdAnyType},
  };
  // What names the failing row in the message.
  for (const auto& c : cases) {
    EXPECT_EQ(c.Member, SoapTypeFromVariant(c.Value)) << c.What;
  }
}
