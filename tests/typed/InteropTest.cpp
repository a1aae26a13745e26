// Typed values through an independent SOAP stack: each value goes to the peer, which hands it
// back with the type it came with, and must come back equal.
#include "InteropPeer.h"

#include "runtime/uSoapProcessor.h"

#include <gtest/gtest.h>

#include <limits>

using namespace narvo;

namespace {

// All tests in the suite share one peer, held in a static pointer so that it is started once.
class Interop : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The peer runs the fixture script and serves the calls that Echo and the zone test make
    // through Url().
    peer_ = new test::InteropPeer(NARVO_FIXTURES "/interop/soaplite_peer.pl", 300);
  }
  static void TearDownTestSuite() {
    // Nulling the pointer after deletion leaves a later SetUpTestSuite starting from empty.
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    // If the peer could not be started, each test is skipped with the peer's error instead of
    // failing.
    if (!peer_->Started()) {
      GTEST_SKIP() << "interop peer not running: " << peer_->Error();
    }
  }

  // Sends value as "value" to EchoValue and reads the result back by the same kind.
  Variant Echo(const Variant& value, TSoapDataType kind) {
    // A fresh processor per call keeps earlier inputs and outputs from carrying into this one.
    TSoapCallProcessor proc(peer_->Url());
    proc.BeginMethod("EchoValue", "");
    // Passing kind writes the value as that XML Schema type, not the kind the variant alone would
    // suggest.
    proc.AddInputParam("value").SetAsVariantEx(value, kind);
    proc.EndMethod();
    // The raw response is kept so that failure messages can show what the peer actually sent.
    lastResponse_ = proc.Connector().OutputStream()->Data;
    // The same kind is used for reading, so the comparison sees the type the value was sent with.
    return proc.GetResult().InternalAsVariant(kind);
  }

  static test::InteropPeer* peer_;
  std::string lastResponse_;
};

test::InteropPeer* Interop::peer_ = nullptr;

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return EncodeDateTime(TDateTimeParts{y, mo, d, h, mi, s, ms});
}

} // namespace

// Each value makes a round trip through EchoValue and must come back with the same variant type
// and value.
TEST_F(Interop, ValuesComeBackEqual) {
  const struct {
    const char* What;
    Variant Value;
    TSoapDataType Kind;
  } cases[] = {
      {"int max", Variant(int32_t{INT32_MAX}), xsdInteger},
      {"int min", Variant(int32_t{INT32_MIN}), xsdInteger},
      {"long max", Variant(std::numeric_limits<int64_t>::max()), xsdLong},
      {"long min", Variant(std::numeric_limits<int64_t>::min()), xsdLong},
      {"unsignedLong max", Variant::UInt64(std::numeric_limits<uint64_t>::max()), xsdUnsignedLong},
      {"short min", Variant::Smallint(-32768), xsdShort},
      {"byte min", Variant::ShortInt(-128), xsdByte},
      {"unsignedByte max", Variant::Byte(255), xsdUnsignedByte},
      {"double 0.1", Variant(0.1), xsdDouble},
      {"double 1/3", Variant(1.0 / 3), xsdDouble},
      {"double 1e300", Variant(1e300), xsdDouble},
      {"double -2^-20", Variant(-9.5367431640625e-07), xsdDouble},
      {"decimal 12.5", Variant(Currency{125000}), xsdDecimal},
      {"decimal min", Variant(Currency{std::numeric_limits<int64_t>::min()}), xsdDecimal},
      {"boolean true", Variant(true), xsdBoolean},
      {"boolean false", Variant(false), xsdBoolean},
      {"date", Variant::Date(At(2001, 7, 4)), xsdDate},
      {"time", Variant::Date(At(1899, 12, 30, 13, 5, 9, 250)), xsdTime},
      {"dateTime", Variant::Date(At(2001, 7, 4, 13, 5, 9, 120)), xsdTimeInstant},
      {"base64", Variant::ByteArray({0, 1, 2, 0x7F, 0x80, 0xFE, 0xFF}), xsdBase64Binary},
      {"base64 empty", Variant::ByteArray({}), xsdBase64Binary},
      {"array of strings",
       Variant::Array(varOleStr,
                      {Variant(u"a"), Variant(u"b & c"), Variant(u"Grüße"), Variant(u"12")}),
       xsdArrayOfString},
      {"array of integers",
       Variant::Array(varInteger, {Variant(int32_t{1}), Variant(int32_t{INT32_MIN}),
                                   Variant(int32_t{INT32_MAX})}),
       xsdArrayOfInt},
      {"string with markup", Variant(u"<a>&amp;</a>"), xsdString},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Exceptions are caught per case, so one failing value still lets the remaining cases run.
    try {
      const Variant back = Echo(c.Value, c.Kind);
      // Strings come back as OLE strings, so for xsdString the expectation is the value converted
      // to one. Every other kind must match the sent variant exactly.
      const Variant expected = c.Kind == xsdString ? Variant(c.Value.ToOleStr()) : c.Value;
      EXPECT_TRUE(back == expected)
          << "got " << VarTypeName(back.VarType()) << " "
          << (back.IsArray() ? std::string("[array]") : back.ToString()) << "\n"
          << lastResponse_;
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << "\n" << lastResponse_;
    }
  }
}

// The peer types the given text as the named type. A zone offset is removed by shifting the time:
// 13:05:09+02:00 reads as 11:05:09, and 23:30-05:00 crosses into the next day at 04:30. A time
// alone lands on 1899-12-30, and a date keeps its day despite its zone.
TEST_F(Interop, DateTimeWithAZoneFromThePeer) {
  const struct {
    const char* Text;
    const char* Type;
    TSoapDataType Kind;
    TDateTime Expected;
  } cases[] = {
      {"2001-07-04T13:05:09+02:00", "dateTime", xsdTimeInstant, At(2001, 7, 4, 11, 5, 9)},
      {"2001-07-04T23:30:00.5-05:00", "dateTime", xsdTimeInstant, At(2001, 7, 5, 4, 30, 0, 500)},
      {"2001-07-04T13:05:09Z", "dateTime", xsdTimeInstant, At(2001, 7, 4, 13, 5, 9)},
      {"2001-07-04+02:00", "date", xsdDate, At(2001, 7, 4)},
      {"13:05:09.75-01:00", "time", xsdTime, At(1899, 12, 30, 14, 5, 9, 750)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TSoapCallProcessor proc(peer_->Url());
    proc.BeginMethod("EchoAs", "");
    proc.AddInputParam("value").SetAsString(c.Text);
    proc.AddInputParam("type").SetAsString(c.Type);
    proc.EndMethod();
    // Here the kind is given explicitly. The next check reads without one and must reach the same
    // value.
    EXPECT_EQ(c.Expected, proc.GetResult().AsDateTime(c.Kind))
        << proc.Connector().OutputStream()->Data;
    // Generated code reads without a kind: the text's shape chooses it.
    EXPECT_EQ(c.Expected, proc.GetResult().AsDateTime());
  }
}
