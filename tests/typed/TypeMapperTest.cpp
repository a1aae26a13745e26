// The toolkit's type mappers: text to values and back, SOAP 1.1 section 5 style.
#include "MapperTestUtil.h"

#include "platform/DateTime.h"
#include "runtime/SoapDataTypes.h"
#include "toolkit/XsdTypes.h"

#include <cmath>
#include <limits>

using namespace narvo;
using narvo::test::MapperRead;
using narvo::test::MapperWrite;

namespace {

// Declares the three prefixes the cases use, so xsi:type, xsi:nil and SOAP-ENC:arrayType on a test
// element resolve without each case repeating them.
constexpr const char* kNs = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                            " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                            " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"";

// Builds <v> with those declarations plus any extra attributes. The content is placed verbatim, so
// it must already be escaped XML.
std::string V(const std::string& content, const std::string& attrs = "") {
  return std::string("<v") + kNs + attrs + ">" + content + "</v>";
}

// Omitted time fields default to zero, so At(2001, 7, 4) is midnight of that day.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return EncodeDateTime(TDateTimeParts{y, mo, d, h, mi, s, ms});
}

// Short names for the toolkit's XSD type codes, passed to getMapper as the mapper code.
enum Code : int32_t {
  Boolean = xtcBoolean,
  Float = xtcFloat,
  Double = xtcDouble,
  Decimal = xtcDecimal,
  Base64 = xtcBase64Binary,
  Custom = xtcCustom,
  Long = xtcLong,
  Int = xtcInt,
  Short = xtcShort,
  Byte = xtcByte,
  ULong = xtcUnsignedLong,
  UInt = xtcUnsignedInt,
  UShort = xtcUnsignedShort,
  UByte = xtcUnsignedByte,
  DateTime = xtcDateTime,
  Date = xtcDate,
  Time = xtcTime,
  String = xtcString,
  AnyType = xtcAnyType,
};

} // namespace

// Each case reads the text through the mapper for its code and compares the whole Variant, so the
// kind of the result matters as much as its value. Whitespace around booleans is ignored, while
// xsd:string keeps it and unescapes entities.
TEST(TypeMapperRead, TextBecomesAValueOfTheKind) {
  // Decimal yields a currency scaled by 10000, so "12.5" is 125000 and "-0.0001" is -1. Dates
  // count days from 1899-12-30, so "1899-12-29" is -1.0, and a time alone sits on that day. A
  // negative date carries its time as a further negative fraction, so 18:00 on day -1 is -1.75.
  const struct {
    int32_t Code;
    std::string Text;
    Variant Expected;
  } cases[] = {
      {Boolean, "true", Variant(true)},
      {Boolean, "false", Variant(false)},
      {Boolean, "1", Variant(true)},
      {Boolean, " 0\n", Variant(false)},
      {Float, "1.5", Variant::Single(1.5f)},
      {Float, "-INF", Variant::Single(-std::numeric_limits<float>::infinity())},
      {Double, "0.1", Variant(0.1)},
      {Double, "1E20", Variant(1e20)},
      {Double, "-1.5e-3", Variant(-1.5e-3)},
      {Double, "INF", Variant(std::numeric_limits<double>::infinity())},
      {Double, "-INF", Variant(-std::numeric_limits<double>::infinity())},
      {Decimal, "12.5", Variant(Currency{125000})},
      {Decimal, "-0.0001", Variant(Currency{-1})},
      {Decimal, "922337203685477", Variant(Currency{9223372036854770000})},
      // More fraction digits than currency keeps: the nearest double, not a silent rounding.
      {Decimal, "0.123456", Variant(0.123456)},
      {Byte, "-128", Variant::ShortInt(-128)},
      {Short, "32767", Variant::Smallint(32767)},
      {Int, "-2147483648", Variant(int32_t{INT32_MIN})},
      {Int, "+42", Variant(int32_t{42})},
      {Long, "-9223372036854775808", Variant(std::numeric_limits<int64_t>::min())},
      {Long, "9223372036854775807", Variant(std::numeric_limits<int64_t>::max())},
      {UByte, "255", Variant::Byte(255)},
      {UShort, "65535", Variant::Word(65535)},
      {UInt, "4294967295", Variant::LongWord(4294967295u)},
      {ULong, "18446744073709551615", Variant::UInt64(std::numeric_limits<uint64_t>::max())},
      {Date, "2001-07-04", Variant::Date(At(2001, 7, 4))},
      {Date, "2001-07-04+02:00", Variant::Date(At(2001, 7, 4))},
      {Date, "1899-12-29", Variant::Date(-1.0)},
      {Time, "13:05:09", Variant::Date(At(1899, 12, 30, 13, 5, 9))},
      {Time, "13:05:09.25", Variant::Date(At(1899, 12, 30, 13, 5, 9, 250))},
      {Time, "01:00:00+02:00", Variant::Date(At(1899, 12, 30, 23, 0, 0))},
      {DateTime, "2001-07-04T13:05:09", Variant::Date(At(2001, 7, 4, 13, 5, 9))},
      {DateTime, "2001-07-04T13:05:09Z", Variant::Date(At(2001, 7, 4, 13, 5, 9))},
      {DateTime, "2001-07-04T13:05:09.123+02:00", Variant::Date(At(2001, 7, 4, 11, 5, 9, 123))},
      {DateTime, "2001-07-04T00:30:00+01:00", Variant::Date(At(2001, 7, 3, 23, 30))},
      {DateTime, "2001-07-04T23:30:00-05:00", Variant::Date(At(2001, 7, 5, 4, 30))},
      {DateTime, "2001-07-04T24:00:00", Variant::Date(At(2001, 7, 5))},
      {DateTime, "1899-12-29T18:00:00", Variant::Date(-1.75)},
      {DateTime, "2001-07-04T13:05:09.9996", Variant::Date(At(2001, 7, 4, 13, 5, 10))},
      {Base64, "AQID/w==", Variant::ByteArray({1, 2, 3, 255})},
      {Base64, "AQID\n/w==", Variant::ByteArray({1, 2, 3, 255})},
      {Base64, "", Variant::ByteArray({})},
      {String, " a &lt; b ", Variant(u" a < b ")},
      {AnyType, "plain", Variant(u"plain")},
  };
  // An offset moves a dateTime to UTC and can cross into another day, so "00:30+01:00" becomes
  // 23:30 the day before. A time's offset wraps within its day, so "01:00+02:00" is 23:00. A
  // date's offset is ignored, 24:00:00 is the next midnight, and .9996 rounds up to the next
  // second.
  for (const auto& c : cases) {
    // The message names the kind the value came back as, since the right number in the wrong kind
    // still fails the comparison.
    const Variant got = MapperRead(c.Code, V(c.Text));
    EXPECT_TRUE(got == c.Expected) << "code " << c.Code << " text \"" << c.Text << "\" read as "
                                   << VarTypeName(got.VarType()) << " " << got.ToString();
  }
  // NaN is checked apart from the table because it never compares equal, not even to itself.
  EXPECT_TRUE(std::isnan(MapperRead(Double, V("NaN")).ToDouble()));
}

// Each bad text raises EOleException whose message quotes the text and names the xsd type.
// Out-of-range numbers add "(out of range)", and base64 names the flaw it found.
TEST(TypeMapperRead, BadTextRaisesAClearError) {
  // Matching is by substring, so some cases check only part of the message. Decimal takes no
  // exponent, and dates and times need two-digit fields and seconds. An offset needs hh:mm, 24:00
  // allows no later time, and 2001-02-29 fails the calendar check.
  const struct {
    int32_t Code;
    std::string Text;
    std::string Message;
  } cases[] = {
      {Boolean, "yes", "\"yes\" is not a valid xsd:boolean value"},
      {Double, "", "\"\" is not a valid xsd:double value"},
      {Double, "1,5", "\"1,5\" is not a valid xsd:double value"},
      {Float, "1e39", "\"1e39\" is not a valid xsd:float value (out of range)"},
      {Decimal, "1e3", "\"1e3\" is not a valid xsd:decimal value"},
      {Byte, "128", "\"128\" is not a valid xsd:byte value (out of range)"},
      {Int, "2147483648", "(out of range)"},
      {Int, "12abc", "\"12abc\" is not a valid xsd:int value"},
      {Long, "9223372036854775808", "(out of range)"},
      {UByte, "-1", "\"-1\" is not a valid xsd:unsignedByte value (out of range)"},
      {ULong, "18446744073709551616", "(out of range)"},
      {Date, "2001-02-29", "\"2001-02-29\" is not a valid xsd:date value"},
      {Date, "2001-7-4", "not a valid xsd:date value"},
      {Time, "25:00:00", "not a valid xsd:time value"},
      {Time, "13:05", "not a valid xsd:time value"},
      {DateTime, "2001-07-04 13:05:09", "not a valid xsd:dateTime value"},
      {DateTime, "2001-07-04T13:05:09+2", "not a valid xsd:dateTime value"},
      {DateTime, "2001-07-04T24:00:01", "not a valid xsd:dateTime value"},
      {Base64, "A", "(incomplete final group)"},
      {Base64, "AQ=D", "(data after padding)"},
      {Base64, "AQ*D", "(unexpected character)"},
  };
  for (const auto& c : cases) {
    try {
      MapperRead(c.Code, V(c.Text));
      ADD_FAILURE() << "code " << c.Code << " accepted \"" << c.Text << "\"";
    } catch (const EOleException& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos)
          << "code " << c.Code << ": " << e.what();
      // The error code is checked as well, so invalid input can be told apart from other failures
      // by E_INVALIDARG.
      EXPECT_EQ(hresult::E_INVALIDARG, e.ErrorCode);
    }
  }
}

// xsi:nil="true" overrides the mapper's kind, even for strings and base64, giving Null rather than
// an empty value.
TEST(TypeMapperRead, NilReadsAsNullForEveryKind) {
  for (int32_t code : {Boolean, Double, Int, DateTime, Base64, String, AnyType}) {
    EXPECT_TRUE(MapperRead(code, V("", " xsi:nil=\"true\"")).IsNull()) << code;
  }
}

TEST(TypeMapperRead, ArraysByTheirDeclaredItemType) {
  // SOAP-ENC:arrayType decides the item type, not the mapper code. Item element names are not
  // checked, an empty item reads as "", and whitespace inside a string item is kept.
  const Variant strings =
      MapperRead(String, V("<item>a</item><item xsi:type=\"xsd:string\"> b </item><item/>",
                           " xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:string[3]\""));
  EXPECT_TRUE(strings == Variant::Array(varOleStr, {Variant(u"a"), Variant(u" b "), Variant(u"")}));

  // xsi:type="SOAP-ENC:Array" is optional; the arrayType attribute alone makes the element an
  // array.
  const Variant ints =
      MapperRead(AnyType, V("<n>1</n><n>-2</n>", " SOAP-ENC:arrayType=\"xsd:int[2]\""));
  EXPECT_TRUE(ints == Variant::Array(varInteger, {Variant(int32_t{1}), Variant(int32_t{-2})}));

  // Items of an anyType array keep each its own type.
  const Variant mixed = MapperRead(
      String, V("<item xsi:type=\"xsd:int\">1</item><item xsi:type=\"xsd:boolean\">true</item>"
                "<item>x</item>",
                " SOAP-ENC:arrayType=\"xsd:anyType[3]\""));
  // Under anyType the array holds Variants, each typed by its item's own xsi:type, or read as a
  // string when the item has none.
  EXPECT_TRUE(mixed ==
              Variant::Array(varVariant, {Variant(int32_t{1}), Variant(true), Variant(u"x")}));

  // The array's prefix may be any, as long as it is declared.
  const Variant other =
      MapperRead(String, "<v xmlns:e=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                         "xmlns:s=\"http://www.w3.org/2001/XMLSchema\""
                         " e:arrayType=\"s:double[1]\"><i>2.5</i></v>");
  // Prefixes are resolved through their namespace declarations, so e: and s: work like SOAP-ENC:
  // and xsd:.
  EXPECT_TRUE(other == Variant::Array(varDouble, {Variant(2.5)}));

  // Each of these raises EOleException: an item that does not parse as the declared type, an href
  // reference instead of inline content, and an arrayType prefix with no declaration.
  EXPECT_THROW(MapperRead(String, V("<item>x</item>", " SOAP-ENC:arrayType=\"xsd:int[1]\"")),
               EOleException);
  EXPECT_THROW(MapperRead(String, V("<item href=\"#id1\"/>", " SOAP-ENC:arrayType=\"xsd:int[1]\"")),
               EOleException);
  EXPECT_THROW(MapperRead(String, V("<item>1</item>", " SOAP-ENC:arrayType=\"q:int[1]\"")),
               EOleException);
}

TEST(TypeMapperRead, AnyTypeFollowsTheElement) {
  // For the anyType and custom codes, the element's own xsi:type chooses the reader.
  EXPECT_TRUE(MapperRead(AnyType, V("42", " xsi:type=\"xsd:int\"")) == Variant(int32_t{42}));
  EXPECT_TRUE(MapperRead(Custom, V("2001-07-04", " xsi:type=\"xsd:date\"")) ==
              Variant::Date(At(2001, 7, 4)));
  // The 1999 schema namespace, as older peers write it.
  EXPECT_TRUE(MapperRead(AnyType, "<v xmlns:xsi=\"http://www.w3.org/1999/XMLSchema-instance\" "
                                  "xmlns:x=\"http://www.w3.org/1999/XMLSchema\" "
                                  "xsi:type=\"x:boolean\">1</v>") == Variant(true));
  // Element content comes back as the DOM's node list.
  const Variant nodes = MapperRead(AnyType, V("<a>1</a>text<b x=\"y\"/>"));
  // With no xsi:type, element content comes back as a node list of the child elements only. The
  // text between them is not an item, which is why the length is 2.
  auto list = std::dynamic_pointer_cast<IXMLDOMNodeList>(nodes.ObjectRef());
  ASSERT_TRUE(list);
  ASSERT_EQ(2, list->length());
  EXPECT_EQ(u"a", list->item(0)->nodeName());
  EXPECT_EQ("<b x=\"y\"/>", list->item(1)->xml());
  // Such a list maps back to xsdAnyType, so it can be written again under anyType.
  EXPECT_EQ(xsdAnyType, SoapTypeFromVariant(nodes));
}

// Each case writes through MapperWrite, then checks the xsi:type and the parsed text. Text given
// for a numeric or boolean kind is converted first, and a decimal string is trimmed.
TEST(TypeMapperWrite, ValuesBecomeTypedText) {
  // Doubles are written with a capital E, and 2^-20 keeps every digit. Decimal 1e20 is written out
  // in full. A date keeps only its day, and a time only its clock with three millisecond digits. A
  // whole-second dateTime omits the fraction.
  const struct {
    int32_t Code;
    Variant Value;
    std::string Type;
    std::string Text;
  } cases[] = {
      {Boolean, Variant(true), "xsd:boolean", "true"},
      {Boolean, Variant(u"false"), "xsd:boolean", "false"},
      {Double, Variant(0.1), "xsd:double", "0.1"},
      {Double, Variant(1e20), "xsd:double", "1E20"},
      {Double, Variant(std::ldexp(1.0, -20)), "xsd:double", "9.5367431640625E-7"},
      {Double, Variant(std::numeric_limits<double>::infinity()), "xsd:double", "INF"},
      {Double, Variant(-std::numeric_limits<double>::infinity()), "xsd:double", "-INF"},
      {Double, Variant(std::numeric_limits<double>::quiet_NaN()), "xsd:double", "NaN"},
      {Double, Variant(u"2.5"), "xsd:double", "2.5"},
      {Float, Variant::Single(0.1f), "xsd:float", "0.1"},
      {Decimal, Variant(Currency{125000}), "xsd:decimal", "12.5"},
      {Decimal, Variant(1e20), "xsd:decimal", "100000000000000000000"},
      {Decimal, Variant(u" -3.14159265358979 "), "xsd:decimal", "-3.14159265358979"},
      {Byte, Variant(int32_t{-128}), "xsd:byte", "-128"},
      {Int, Variant(u"42"), "xsd:int", "42"},
      {Long, Variant(std::numeric_limits<int64_t>::min()), "xsd:long", "-9223372036854775808"},
      {ULong, Variant::UInt64(std::numeric_limits<uint64_t>::max()), "xsd:unsignedLong",
       "18446744073709551615"},
      {UShort, Variant(int32_t{65535}), "xsd:unsignedShort", "65535"},
      {Date, Variant::Date(At(2001, 7, 4, 13, 5, 9)), "xsd:date", "2001-07-04"},
      {Time, Variant::Date(At(2001, 7, 4, 13, 5, 9, 250)), "xsd:time", "13:05:09.250"},
      {DateTime, Variant::Date(At(2001, 7, 4, 13, 5, 9)), "xsd:dateTime", "2001-07-04T13:05:09"},
      {DateTime, Variant::Date(-1.75), "xsd:dateTime", "1899-12-29T18:00:00"},
      {Base64, Variant::ByteArray({1, 2, 3, 255}), "xsd:base64Binary", "AQID/w=="},
      {Base64, Variant::ByteArray({'a'}), "xsd:base64Binary", "YQ=="},
      {String, Variant(u"a < b"), "xsd:string", "a < b"},
      {AnyType, Variant(int32_t{7}), "xsd:int", "7"},
      {AnyType, Variant(true), "xsd:boolean", "true"},
      {AnyType, Variant::Date(At(2001, 7, 4)), "xsd:dateTime", "2001-07-04T00:00:00"},
      {AnyType, Variant(), "", ""},
  };
  // Under anyType the xsd type comes from the value's kind, and a date value becomes xsd:dateTime.
  // An empty Variant writes neither xsi:type nor text. Text is compared after parsing, so "a < b"
  // has already been unescaped.
  for (const auto& c : cases) {
    const auto w = MapperWrite(c.Code, c.Value);
    EXPECT_EQ(c.Type, w.Type) << w.Xml;
    EXPECT_EQ(c.Text, w.Text) << w.Xml;
  }
}

// Each value is written, read back from the written element by a mapper for the same code, and
// must compare equal in kind and value. The cases cover extremes, empty and nested arrays, a byte
// array under anyType, and Null.
TEST(TypeMapperWrite, WhatIsWrittenReadsBackEqual) {
  const struct {
    int32_t Code;
    Variant Value;
  } cases[] = {
      {Double, Variant(0.1)},
      {Double, Variant(-123456789.123456789)},
      {Double, Variant(std::numeric_limits<double>::denorm_min())},
      {Double, Variant(std::numeric_limits<double>::max())},
      {Float, Variant::Single(3.4028235e38f)},
      {Decimal, Variant(Currency{-12345678901234})},
      {Long, Variant(std::numeric_limits<int64_t>::max())},
      {DateTime, Variant::Date(At(2001, 7, 4, 13, 5, 9, 7))},
      {DateTime, Variant::Date(At(1, 1, 1))},
      {DateTime, Variant::Date(At(9999, 12, 31, 23, 59, 59, 999))},
      {Time, Variant::Date(At(1899, 12, 30, 0, 0, 0, 1))},
      {Base64, Variant::ByteArray({0, 0xFB, 0xFF, 0x10, 0x80})},
      {String, Variant::Array(varOleStr, {Variant(u"a"), Variant(u""), Variant(u"<&>")})},
      {String,
       Variant::Array(varInteger, {Variant(int32_t{INT32_MIN}), Variant(int32_t{INT32_MAX})})},
      {String, Variant::Array(varDouble, {})},
      {AnyType, Variant::Array(varVariant, {Variant(int32_t{1}), Variant(u"x"), Variant(true),
                                            Variant::Array(varInteger, {Variant(int32_t{2})})})},
      {AnyType, Variant::ByteArray({1, 2})},
      {AnyType, Variant::Null()},
  };
  for (const auto& c : cases) {
    const auto w = MapperWrite(c.Code, c.Value);
    auto mapper = CreateSoapTypeMapperFactory()->getMapper(c.Code, nullptr);
    // The element is taken from the parsed request, so its namespace declarations come from the
    // envelope the serializer wrote.
    const Variant back = mapper->read(w.Element, u"", 4, 0);
    EXPECT_TRUE(back == c.Value) << w.Xml << "\nread back as " << VarTypeName(back.VarType());
  }
}

// An array is written with xsi:type SOAP-ENC:Array, an arrayType giving the item type and count,
// and one typed item element per entry.
TEST(TypeMapperWrite, ArraysCarryArrayTypeAndOneItemPerEntry) {
  const auto w = MapperWrite(String, Variant::Array(varOleStr, {Variant(u"a"), Variant(u"b")}));
  EXPECT_EQ("SOAP-ENC:Array", w.Type);
  EXPECT_NE(w.Xml.find("SOAP-ENC:arrayType=\"xsd:string[2]\""), std::string::npos) << w.Xml;
  EXPECT_NE(
      w.Xml.find("<item xsi:type=\"xsd:string\">a</item><item xsi:type=\"xsd:string\">b</item>"),
      std::string::npos)
      << w.Xml;
  // Every prefix used in names and values is declared.
  EXPECT_NE(w.Xml.find("xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""),
            std::string::npos);
  EXPECT_NE(w.Xml.find("xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""), std::string::npos);
  EXPECT_NE(w.Xml.find("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""),
            std::string::npos);
}

// A node list read from untyped content is written back as its own XML with no xsi:type, keeping
// escapes such as &amp;.
TEST(TypeMapperWrite, NodeListsAreWrittenAsTheirXml) {
  const Variant nodes = MapperRead(AnyType, V("<a>1</a><b><c>2 &amp; 3</c></b>"));
  const auto w = MapperWrite(AnyType, nodes);
  EXPECT_EQ("", w.Type);
  EXPECT_NE(w.Xml.find("<a>1</a><b><c>2 &amp; 3</c></b></v>"), std::string::npos) << w.Xml;
}

// Each value here raises EOleException: values outside their kind's range or format, and an object
// that is not a node list.
TEST(TypeMapperWrite, ValuesThatDoNotFitRaise) {
  const struct {
    int32_t Code;
    Variant Value;
  } cases[] = {
      {Int, Variant(int64_t{3000000000})},
      {Byte, Variant(int32_t{128})},
      {UInt, Variant(int32_t{-1})},
      {Float, Variant(1e300)},
      {Decimal, Variant(std::numeric_limits<double>::infinity())},
      {Decimal, Variant(u"12,5")},
      {Double, Variant(u"abc")},
      {Base64, Variant(int32_t{1})},
      {DateTime, Variant(1e12)},
      {AnyType, Variant::Dispatch(std::make_shared<TByteStream>())},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(MapperWrite(c.Code, c.Value), EOleException) << c.Code;
  }
}

TEST(TypeMapperFactory, KnowsEveryCodeTheRuntimeAsksFor) {
  auto factory = CreateSoapTypeMapperFactory();
  // Every TSoapDataType, converted to its XSD code, must have a mapper, while an unknown code such
  // as 999 raises EOleException.
  for (int i = 0; i < TSoapDataTypeCount; ++i) {
    EXPECT_NO_THROW(factory->getMapper(XSDTypeFromSoapType(static_cast<TSoapDataType>(i)), nullptr))
        << SoapDataTypeName(static_cast<TSoapDataType>(i));
  }
  EXPECT_THROW(factory->getMapper(999, nullptr), EOleException);
}

TEST(TypeMapperRead, DecimalAtTheEdgesOfCurrency) {
  // The full currency range, whose extremes carry four fraction digits, reads exactly into a
  // currency.
  EXPECT_TRUE(MapperRead(Decimal, V("-922337203685477.5808")) ==
              Variant(Currency{std::numeric_limits<int64_t>::min()}));
  EXPECT_TRUE(MapperRead(Decimal, V("922337203685477.5807")) ==
              Variant(Currency{std::numeric_limits<int64_t>::max()}));
  // Beyond currency's range: the nearest double rather than a wrapped-around value.
  EXPECT_TRUE(MapperRead(Decimal, V("999999999999999.9999")) == Variant(999999999999999.9999));
}
