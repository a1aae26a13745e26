// The runtime's text of dates, times, base64, narrow integers, floats and decimals, which the
// codecs of generated proxies (runtime/SoapWire.h) stand on: both ways, the typed writers and
// readers agreeing with them on the wire, and bad text refused with EConvertError.
#include "LoopbackServer.h"

#include "runtime/SoapWire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::LoopbackServer;
using narvo::test::RpcResponse;

namespace {

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return EncodeDateTime({y, mo, d, h, mi, s, ms});
}
TDateTime Clock(int h, int mi, int s, int ms = 0) {
  return EncodeTime(h, mi, s, ms);
}

// Text as it arrives, the value it reads as, and the text that value is written as.
struct TMoment {
  TSoapDataType Kind;
  const char* Text;
  TDateTime Value;
  const char* Written;
};

// Built on first use: the date functions' own constants are not ready while other files'
// statics are initialised.
const std::vector<TMoment>& Moments() {
  static const std::vector<TMoment> moments = {
      {xsdDate, "2024-02-29", At(2024, 2, 29), "2024-02-29"},
      {xsdDate, "0001-01-01", At(1, 1, 1), "0001-01-01"},
      {xsdDate, "9999-12-31", At(9999, 12, 31), "9999-12-31"},
      {xsdDate, " 1850-06-15\n", At(1850, 6, 15), "1850-06-15"},
      // A date's zone is ignored: the date is kept as written.
      {xsdDate, "2024-02-29+05:00", At(2024, 2, 29), "2024-02-29"},
      {xsdTime, "13:05:09", Clock(13, 5, 9), "13:05:09"},
      {xsdTime, "00:00:00", 0.0, "00:00:00"},
      // Milliseconds are read, and dropped when written.
      {xsdTime, "23:59:59.250", Clock(23, 59, 59, 250), "23:59:59"},
      // A time with a zone moves to UTC and stays within the day.
      {xsdTime, "01:00:00+02:00", Clock(23, 0, 0), "23:00:00"},
      {xsdTime, "23:30:00Z", Clock(23, 30, 0), "23:30:00"},
      {xsdTimeInstant, "2001-07-04T13:05:09", At(2001, 7, 4, 13, 5, 9), "2001-07-04T13:05:09"},
      {xsdTimeInstant, "2001-07-04T13:05:09+02:00", At(2001, 7, 4, 11, 5, 9),
       "2001-07-04T11:05:09"},
      {xsdTimeInstant, "2001-07-04T23:30:00-01:00", At(2001, 7, 5, 0, 30, 0),
       "2001-07-05T00:30:00"},
      {xsdTimeInstant, "2024-02-28T24:00:00", At(2024, 2, 29), "2024-02-29T00:00:00"},
      {xsdTimeInstant, "1850-06-15T06:00:00.5", At(1850, 6, 15, 6, 0, 0, 500),
       "1850-06-15T06:00:00"},
  };
  return moments;
}

TEST(SoapWireText, DatesAndTimesBothWays) {
  for (const TMoment& c : Moments()) {
    SCOPED_TRACE(std::string(SoapDataTypeName(c.Kind)) + " " + c.Text);
    const TDateTime v = SoapTextToDateTime(c.Text, c.Kind);
    EXPECT_NEAR(v, c.Value, 1e-9);
    EXPECT_EQ(SoapDateTimeText(v, c.Kind), c.Written);
    // What is written reads back as the same value, to the second.
    const TDateTime back = SoapTextToDateTime(c.Written, c.Kind);
    EXPECT_EQ(SoapDateTimeText(back, c.Kind), c.Written);
  }
}

TEST(SoapWireText, BadDatesAndTimesAreConversionErrors) {
  const struct {
    TSoapDataType Kind;
    const char* Text;
  } bad[] = {
      {xsdDate, "2024-02-30"},
      {xsdDate, "2024-2-29"},
      {xsdDate, ""},
      {xsdDate, "2024-02-29T10:00:00"},
      {xsdTime, "13:5:09"},
      {xsdTime, "25:00:00"},
      {xsdTime, "24:00:01"},
      {xsdTime, "13:05:09 x"},
      {xsdTime, "13:05:09+15:00"},
      {xsdTimeInstant, "2024-02-29"},
      {xsdTimeInstant, "2024-02-29T13:05"},
      {xsdTimeInstant, "2024-02-29 13:05:09"},
      {xsdTimeInstant, "9999-12-31T24:00:00"},
      // Not a date or time kind at all.
      {xsdString, "2024-02-29"},
      {xsdInteger, "13:05:09"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(std::string(SoapDataTypeName(c.Kind)) + " \"" + c.Text + "\"");
    EXPECT_THROW(SoapTextToDateTime(c.Text, c.Kind), EConvertError);
  }
  EXPECT_THROW(SoapDateTimeText(At(2024, 2, 29), xsdString), EConvertError);
  EXPECT_THROW(SoapDateTimeText(std::nan(""), xsdDate), EConvertError);
  EXPECT_THROW(SoapDateTimeText(1e9, xsdTimeInstant), EConvertError);
  try {
    SoapTextToDateTime("2024-02-30", xsdDate);
  } catch (const EConvertError& e) {
    EXPECT_NE(std::string(e.what()).find("2024-02-30"), std::string::npos) << e.what();
  }
}

// The processor's typed writer sends exactly SoapDateTimeText, and its typed reader reads every
// text as SoapTextToDateTime does: one set of rules, whichever way a value goes.
TEST(SoapWireText, TheTypedWritersAndReadersAgree) {
  const std::vector<TMoment>& moments = Moments();
  LoopbackServer server;
  std::string parts;
  for (size_t i = 0; i < moments.size(); ++i) {
    parts += "<v" + std::to_string(i) + ">" + moments[i].Text + "</v" + std::to_string(i) + ">";
  }
  CannedResponse r;
  r.Body = RpcResponse("Op", parts);
  server.Respond(r);
  TSoapCallProcessor proc(server.Url());
  proc.BeginMethod("Op", "");
  for (size_t i = 0; i < moments.size(); ++i) {
    proc.AddInputParam("v" + std::to_string(i)).SetAsDateTimeEx(moments[i].Value, moments[i].Kind);
  }
  proc.EndMethod();
  const std::string request = server.Requests().at(0).Body;
  for (size_t i = 0; i < moments.size(); ++i) {
    const TMoment& c = moments[i];
    SCOPED_TRACE(c.Text);
    const std::string name = "v" + std::to_string(i);
    EXPECT_NE(request.find(">" + SoapDateTimeText(c.Value, c.Kind) + "</" + name + ">"),
              std::string::npos)
        << request;
    EXPECT_EQ(proc.GetOutputParam(name).AsDateTime(c.Kind), SoapTextToDateTime(c.Text, c.Kind));
  }
}

TEST(SoapWireText, Base64BothWays) {
  const struct {
    std::vector<uint8_t> Bytes;
    const char* Text;
  } cases[] = {
      {{}, ""},
      {{'f'}, "Zg=="},
      {{'f', 'o'}, "Zm8="},
      {{'f', 'o', 'o'}, "Zm9v"},
      {{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
      {{0x00, 0xFF, 0xFE, 0x80}, "AP/+gA=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(SoapBase64Text(c.Bytes), c.Text);
    EXPECT_EQ(SoapBase64Bytes(c.Text), c.Bytes);
  }
  // White space inside is skipped, as line-broken base64 from other writers has it.
  EXPECT_EQ(SoapBase64Bytes(" Zm9v\r\nYmFy\t"),
            (std::vector<uint8_t>{'f', 'o', 'o', 'b', 'a', 'r'}));
  // Every byte value, at every position of a group.
  for (size_t length = 0; length < 6; ++length) {
    std::vector<uint8_t> bytes(256 + length);
    for (size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<uint8_t>(i * 7 + length);
    }
    EXPECT_EQ(SoapBase64Bytes(SoapBase64Text(bytes)), bytes) << length;
  }
  for (const char* bad : {"Zm9v!", "Zg==Zg", "Z", "Zm9vY", "Zh==", "Zg===", "Zm-v"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(SoapBase64Bytes(bad), EConvertError);
  }
}

TEST(SoapWireText, NarrowIntegersFloatsAndDecimals) {
  EXPECT_EQ(SoapTextToInt64("-128", -128, 127), -128);
  EXPECT_EQ(SoapTextToInt64(" 127 ", -128, 127), 127);
  EXPECT_EQ(SoapTextToUInt64("4294967295", 4294967295u), 4294967295u);
  EXPECT_THROW(SoapTextToInt64("-129", -128, 127), EConvertError);
  EXPECT_THROW(SoapTextToInt64("128", -128, 127), EConvertError);
  EXPECT_THROW(SoapTextToInt64("x", -128, 127), EConvertError);
  EXPECT_THROW(SoapTextToUInt64("4294967296", 4294967295u), EConvertError);
  EXPECT_THROW(SoapTextToUInt64("-1", 4294967295u), EConvertError);

  EXPECT_EQ(SoapTextToFloat("0.1"), 0.1f);
  EXPECT_EQ(SoapTextToFloat("3.4028234663852886E38"), std::numeric_limits<float>::max());
  EXPECT_EQ(SoapTextToFloat("-INF"), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(SoapTextToFloat("NaN")));
  EXPECT_EQ(SoapTextToFloat("1E-60"), 0.0f);
  EXPECT_THROW(SoapTextToFloat("1E39"), EConvertError);
  EXPECT_THROW(SoapTextToFloat("-1E39"), EConvertError);
  EXPECT_THROW(SoapTextToFloat("1.5f"), EConvertError);

  const struct {
    const char* Text;
    int64_t Scaled;
    const char* Written;
  } decimals[] = {
      {"12.5", 125000, "12.5"},
      {"-0.0001", -1, "-0.0001"},
      {" 922337203685477.5807 ", std::numeric_limits<int64_t>::max(), "922337203685477.5807"},
      {"-922337203685477.5808", std::numeric_limits<int64_t>::min(), "-922337203685477.5808"},
      // Past the fourth fraction digit, rounded half to even.
      {"0.00015", 2, "0.0002"},
      {"0.00005", 0, "0"},
      {"1.5E3", 15000000, "1500"},
  };
  for (const auto& c : decimals) {
    SCOPED_TRACE(c.Text);
    const Currency v = SoapTextToCurrency(c.Text);
    EXPECT_EQ(v.Value, c.Scaled);
    EXPECT_EQ(SoapText(v), c.Written);
    EXPECT_EQ(SoapTextToCurrency(SoapText(v)), v);
  }
  for (const char* bad : {"922337203685477.5808", "1E20", "", "12,5", "INF", "abc"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(SoapTextToCurrency(bad), EConvertError);
  }
}

// The codecs carry each width's own xsi:type and range.
TEST(SoapWireText, IntegerCodecsOfEveryWidth) {
  EXPECT_STREQ(wire::KInt8::XsiType, "xsd:byte");
  EXPECT_STREQ(wire::KInt16::XsiType, "xsd:short");
  EXPECT_STREQ(wire::KInt32::XsiType, "xsd:int");
  EXPECT_STREQ(wire::KInt64::XsiType, "xsd:long");
  EXPECT_STREQ(wire::KUInt8::XsiType, "xsd:unsignedByte");
  EXPECT_STREQ(wire::KUInt16::XsiType, "xsd:unsignedShort");
  EXPECT_STREQ(wire::KUInt32::XsiType, "xsd:unsignedInt");
  EXPECT_STREQ(wire::KUInt64::XsiType, "xsd:unsignedLong");
  EXPECT_EQ(wire::KInt8::Parse("-128"), -128);
  EXPECT_THROW(wire::KInt8::Parse("128"), EConvertError);
  EXPECT_EQ(wire::KUInt16::Parse("65535"), 65535);
  EXPECT_THROW(wire::KUInt16::Parse("65536"), EConvertError);
  EXPECT_EQ(wire::KInt64::Parse("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(wire::KUInt64::Text(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  // A value as a struct member: its text and type on an element of the member's name.
  const TSoapElement e = wire::ElementOf<wire::KDate>(At(2024, 2, 29), "when", "urn:x");
  EXPECT_EQ(e.Name, "when");
  EXPECT_EQ(e.Namespace, "urn:x");
  EXPECT_EQ(e.Text, "2024-02-29");
  EXPECT_EQ(e.XsiType, "xsd:date");
  EXPECT_EQ(wire::ValueOf<wire::KBase64>({"b", "", "AP/+"}), (std::vector<uint8_t>{0, 255, 254}));
}

} // namespace
