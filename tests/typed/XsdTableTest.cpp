// The table of XML Schema built-in types against everything that reads it or must agree with it:
// the runtime's data kinds and their codes, the mappers' xsi:type, the WSDL reader's variantType
// and the proxy generator's data kinds.
#include "../wsdl/WsdlDump.h"
#include "MapperTestUtil.h"

#include "platform/Strings.h"
#include "runtime/SoapDataTypes.h"
#include "toolkit/WSDLReader.h"
#include "toolkit/XsdTypes.h"
#include "uSoapIntfBuilder.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace narvo;
using narvo::test::MapperRead;
using narvo::test::MapperWrite;

namespace {

Variant Ints(std::vector<int32_t> values) {
  std::vector<Variant> items;
  for (int32_t v : values) {
    items.emplace_back(v);
  }
  return Variant::Array(varInteger, std::move(items));
}

// For every data kind: the code the runtime hands out, and what that code's mapper writes for a
// value of the kind. Array kinds go out through the string mapper, which writes an array value
// as a SOAP-encoded array; anyType and custom write the value's own kind.
TEST(XsdTable, EveryDataKindGetsAMapperWritingItsType) {
  struct Case {
    TSoapDataType Kind;
    TXsdTypeCode Code;
    Variant Value;
    const char* XsiType;
  };
  const Case cases[] = {
      {xsdAnyType, xtcAnyType, Variant(int32_t{5}), "xsd:int"},
      {xsdString, xtcString, Variant(u"a"), "xsd:string"},
      {xsdBoolean, xtcBoolean, Variant(true), "xsd:boolean"},
      {xsdFloat, xtcFloat, Variant::Single(1.5f), "xsd:float"},
      {xsdDouble, xtcDouble, Variant(1.5), "xsd:double"},
      {xsdDecimal, xtcDecimal, Variant(Currency{15000}), "xsd:decimal"},
      {xsdByte, xtcByte, Variant::ShortInt(-1), "xsd:byte"},
      {xsdShort, xtcShort, Variant::Smallint(-1), "xsd:short"},
      {xsdInteger, xtcInt, Variant(int32_t{-1}), "xsd:int"},
      {xsdLong, xtcLong, Variant(int64_t{-1}), "xsd:long"},
      {xsdUnsignedByte, xtcUnsignedByte, Variant::Byte(1), "xsd:unsignedByte"},
      {xsdUnsignedShort, xtcUnsignedShort, Variant::Word(1), "xsd:unsignedShort"},
      {xsdUnsignedInt, xtcUnsignedInt, Variant::LongWord(1), "xsd:unsignedInt"},
      {xsdUnsignedLong, xtcUnsignedLong, Variant::UInt64(1), "xsd:unsignedLong"},
      {xsdDate, xtcDate, Variant::Date(37076.0), "xsd:date"},
      {xsdTime, xtcTime, Variant::Date(0.5), "xsd:time"},
      {xsdTimeInstant, xtcDateTime, Variant::Date(37076.5), "xsd:dateTime"},
      {xsdArrayOfString, xtcString, Variant::Array(varOleStr, {Variant(u"a")}), "SOAP-ENC:Array"},
      {xsdArrayOfBoolean, xtcString, Variant::Array(varBoolean, {Variant(true)}), "SOAP-ENC:Array"},
      {xsdArrayOfFloat, xtcString, Variant::Array(varSingle, {Variant::Single(1)}),
       "SOAP-ENC:Array"},
      {xsdArrayOfDouble, xtcString, Variant::Array(varDouble, {Variant(1.0)}), "SOAP-ENC:Array"},
      {xsdArrayOfDecimal, xtcString, Variant::Array(varCurrency, {Variant(Currency{1})}),
       "SOAP-ENC:Array"},
      {xsdArrayOfShort, xtcString, Variant::Array(varSmallint, {Variant::Smallint(1)}),
       "SOAP-ENC:Array"},
      {xsdArrayOfInt, xtcString, Ints({1, 2}), "SOAP-ENC:Array"},
      {xsdArrayOfLong, xtcString, Variant::Array(varInt64, {Variant(int64_t{1})}),
       "SOAP-ENC:Array"},
      {xsdBase64Binary, xtcBase64Binary, Variant::ByteArray({1, 2}), "xsd:base64Binary"},
      {xsdCustom, xtcCustom, Variant(true), "xsd:boolean"},
  };
  static_assert(std::size(cases) == TSoapDataTypeCount);
  for (const auto& c : cases) {
    SCOPED_TRACE(SoapDataTypeName(c.Kind));
    ASSERT_EQ(XSDTypeFromSoapType(c.Kind), c.Code);
    EXPECT_EQ(MapperWrite(c.Code, c.Value).Type, c.XsiType);
  }
}

// Every code a mapper is handed out for writes the name the table gives its kind, and that name
// leads back to the same kind.
TEST(XsdTable, KindsCodesAndNamesAgree) {
  for (int i = 0; i <= static_cast<int>(TXsdKind::Base64); ++i) {
    const auto kind = static_cast<TXsdKind>(i);
    const std::string name(XsdKindName(kind));
    SCOPED_TRACE(name);
    EXPECT_EQ(XsdKindOfCode(XsdCodeOfKind(kind)), kind);
    const TXsdBuiltIn* e = FindXsdBuiltIn(name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Kind, kind);
  }
  EXPECT_EQ(XsdKindOfCode(xtcText), TXsdKind::String);
  EXPECT_EQ(XsdKindOfCode(xtcCustom), TXsdKind::AnyType);
  // The codes the runtime reads back but no mapper is handed out for, and codes nobody uses.
  for (int32_t code :
       {int32_t{xtcReadsAsLongA}, int32_t{xtcReadsAsLongB}, int32_t{xtcReadsAsUnsignedLongA},
        int32_t{xtcReadsAsLongC}, int32_t{xtcReadsAsUnsignedLongB}, int32_t{xtcReadsAsTime},
        int32_t{xtcReadsAsUnsignedShortA}, int32_t{xtcReadsAsUnsignedShortB}, 0, 999}) {
    EXPECT_EQ(XsdKindOfCode(code), std::nullopt) << code;
  }
}

std::string PartName(std::string_view type) {
  return "p_" + std::string(type);
}

// A one-operation rpc/encoded WSDL whose input message has one part of each built-in type, and
// one of a type outside the table.
std::string WsdlWithEveryBuiltIn(const std::vector<std::string>& names) {
  std::ostringstream w;
  w << R"(<?xml version="1.0" encoding="UTF-8"?>
<definitions name="Types" targetNamespace="urn:Types" xmlns="http://schemas.xmlsoap.org/wsdl/"
    xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:tns="urn:Types"
    xmlns:xsd="http://www.w3.org/2001/XMLSchema"
    xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/">
  <message name="Echo">
)";
  for (const auto& n : names) {
    w << "    <part name=\"" << PartName(n) << "\" type=\"" << (n == "Array" ? "soapenc:" : "xsd:")
      << n << "\"/>\n";
  }
  w << R"(  </message>
  <message name="EchoResponse"/>
  <portType name="TypesPort">
    <operation name="Echo"><input message="tns:Echo"/><output message="tns:EchoResponse"/></operation>
  </portType>
  <binding name="TypesBinding" type="tns:TypesPort">
    <soap:binding style="rpc" transport="http://schemas.xmlsoap.org/soap/http"/>
    <operation name="Echo">
      <soap:operation soapAction="urn:Types#Echo"/>
      <input><soap:body use="encoded" namespace="urn:Types" encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"/></input>
      <output><soap:body use="encoded" namespace="urn:Types" encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"/></output>
    </operation>
  </binding>
  <service name="Types">
    <port name="TypesPort" binding="tns:TypesBinding"><soap:address location="http://localhost/types"/></port>
  </service>
</definitions>
)";
  return w.str();
}

// The variantType the WSDL reader reports for each part, by part name.
std::map<std::string, int32_t> ReportedVarTypes(const std::vector<std::string>& names) {
  const std::string path = testing::TempDir() + "xsd_table_types.wsdl";
  std::ofstream(path) << WsdlWithEveryBuiltIn(names);
  auto reader = CreateWSDLReader();
  reader->Load(Utf8ToUtf16(path), u"");
  std::istringstream dump(test::DumpReader(*reader));
  std::map<std::string, int32_t> out;
  for (std::string line; std::getline(dump, line);) {
    if (line.rfind("      M ", 0) != 0) {
      continue;
    }
    const std::string name = line.substr(8, line.find(' ', 8) - 8);
    out[name] = std::stoi(line.substr(line.rfind(' ') + 1));
  }
  return out;
}

TEST(XsdTable, WsdlReaderReportsTheTablesVariantTypes) {
  std::vector<std::string> names;
  for (const auto& e : XsdBuiltInTypes()) {
    names.emplace_back(e.Name);
  }
  names.emplace_back("duration");
  const auto reported = ReportedVarTypes(names);
  for (const auto& e : XsdBuiltInTypes()) {
    SCOPED_TRACE(std::string(e.Name));
    ASSERT_TRUE(reported.count(PartName(e.Name)));
    EXPECT_EQ(reported.at(PartName(e.Name)), e.VarType);
  }
  // Written out, so that a wrong row in the table cannot pass by agreeing with itself.
  const std::pair<const char*, int32_t> pinned[] = {
      {"nonNegativeInteger", varUInt64},
      {"positiveInteger", varUInt64},
      {"unsignedLong", varUInt64},
      {"negativeInteger", varInt64},
      {"nonPositiveInteger", varInt64},
      {"integer", varInt64},
      {"token", varOleStr},
      {"anyURI", varOleStr},
      {"QName", varOleStr},
      {"duration", varOleStr},
      {"hexBinary", varArray | varByte},
      {"base64", varArray | varByte},
      {"anySimpleType", varVariant},
      {"timeInstant", varDate},
      {"Array", varArray | varVariant},
  };
  for (const auto& [name, vt] : pinned) {
    EXPECT_EQ(reported.at(PartName(name)), vt) << name;
  }
}

// A value named by its xsi:type reads as the variant type the WSDL reader reports for a part of
// that type: what a WSDL promises is what a response delivers.
TEST(XsdTable, MapperReadsEachNameAsTheWsdlReaderReportsIt) {
  constexpr const char* kNs = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                              " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";
  const std::map<TXsdKind, const char*> samples = {
      {TXsdKind::String, "a"},      {TXsdKind::Boolean, "true"},
      {TXsdKind::Float, "1.5"},     {TXsdKind::Double, "1.5"},
      {TXsdKind::Decimal, "1.5"},   {TXsdKind::Byte, "-1"},
      {TXsdKind::Short, "-1"},      {TXsdKind::Int, "-1"},
      {TXsdKind::Long, "-1"},       {TXsdKind::UByte, "1"},
      {TXsdKind::UShort, "1"},      {TXsdKind::UInt, "1"},
      {TXsdKind::ULong, "1"},       {TXsdKind::Date, "2001-07-04"},
      {TXsdKind::Time, "13:05:09"}, {TXsdKind::DateTime, "2001-07-04T13:05:09"},
      {TXsdKind::Base64, "AQI="},
  };
  for (const auto& e : XsdBuiltInTypes()) {
    if (!e.Kind || *e.Kind == TXsdKind::AnyType) {
      continue; // read as whatever the content holds
    }
    SCOPED_TRACE(std::string(e.Name));
    const std::string xml = std::string("<v") + kNs + " xsi:type=\"xsd:" + std::string(e.Name) +
                            "\">" + samples.at(*e.Kind) + "</v>";
    EXPECT_EQ(MapperRead(xtcAnyType, xml).VarType(), e.VarType);
  }
}

// The generator's data kind for a name goes out with a code whose mapper has the table's kind;
// the names it does not know are sent as anyType, in the value's own kind.
TEST(XsdTable, GeneratorAgreesWithTheTable) {
  const std::set<std::string_view> sentAsAnyType = {
      "anyType",
      "ur-type",
      "anySimpleType",
      "normalizedString",
      "token",
      "anyURI",
      "QName",
      "integer",
      "nonPositiveInteger",
      "negativeInteger",
      "nonNegativeInteger",
      "positiveInteger",
      "base64Binary",
      "base64",
      "hexBinary",
      "Array",
  };
  for (const auto& e : XsdBuiltInTypes()) {
    SCOPED_TRACE(std::string(e.Name));
    const TSoapDataType kind = SoapTypeFromXSDName(e.Name);
    if (sentAsAnyType.count(e.Name)) {
      EXPECT_EQ(kind, xsdAnyType);
      continue;
    }
    EXPECT_EQ(XsdKindOfCode(XSDTypeFromSoapType(kind)), e.Kind) << SoapDataTypeName(kind);
  }
}

} // namespace
