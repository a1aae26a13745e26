// The ends of every value type's range through the codecs generated C++ proxies use (SoapWire.h,
// over SoapText and SoapTextTo...), which share their readings with the toolkit's type mappers:
// one table of values written and read back, one of boundary texts read.
#include "MapperTestUtil.h"

#include "runtime/SoapWire.h"
#include "toolkit/XsdTypes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>

using namespace narvo;
namespace w = narvo::wire;

namespace {

template <class T> using L = std::numeric_limits<T>;

// Equal as the wire sees them: floats bit for bit (so -0 differs from 0 and NaN equals NaN),
// dates to the millisecond.
template <class T> bool Same(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) ||
           (std::isnan(a) && std::isnan(b));
  } else if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) ||
           (std::isnan(a) && std::isnan(b));
  } else {
    return a == b;
  }
}

// A date-time as its parts, to the millisecond, so that a mismatch shows which part is off.
std::string Moment(TDateTime v) {
  const TDateTimeParts p = DecodeDateTime(v);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", p.Year, p.Month, p.Day,
                p.Hour, p.Minute, p.Second, p.Millisecond);
  return buf;
}

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  const TDateTime date = EncodeDate(y, mo, d);
  const TDateTime time = EncodeTime(h, mi, s, ms);
  return date >= 0 ? date + time : date - time;
}

struct Outcome {
  bool Ok = false;
  std::string Detail; // what was read or written, or the error
};

struct Case {
  std::string What; // the kind and the value
  std::function<Outcome()> Run;
};

std::string Shown(const std::string& text) {
  return "\"" + text + "\"";
}

// Writes v, expects exactly text, and reads text back to v. An empty text: the write is refused.
template <class K> Case Write(typename K::Type v, std::string text) {
  return {std::string(K::XsiType) + " " + (text.empty() ? "refused" : text), [v, text] {
            std::string written;
            try {
              written = K::Text(v);
            } catch (const EConvertError& e) {
              return Outcome{text.empty(), std::string("refused: ") + e.what()};
            }
            if (written != text) {
              return Outcome{false, "wrote " + Shown(written)};
            }
            const typename K::Type back = K::Parse(written);
            return Outcome{Same(back, v), "read back " + Shown(w::KString::Text(K::Text(back)))};
          }};
}

template <class K>
constexpr bool IsMoment =
    std::is_same_v<K, w::KDate> || std::is_same_v<K, w::KTime> || std::is_same_v<K, w::KDateTime>;

// The mapper of the kind's XML Schema type reads the text too, and agrees on whether it is
// valid. The decimal mapper alone takes more: an amount past the currency range comes back as
// a double there, where the codec's currency refuses it.
template <class K> bool MapperAccepts(const std::string& text, bool codecAccepts) {
  if constexpr (std::is_same_v<K, w::KDecimal>) {
    if (!codecAccepts) {
      return false;
    }
  }
  const std::string_view local = std::string_view(K::XsiType).substr(4);
  const TXsdBuiltIn* entry = FindXsdBuiltIn(local);
  try {
    test::MapperRead(XsdCodeOfKind(*entry->Kind), "<v>" + text + "</v>");
    return true;
  } catch (const EOleException&) {
    return false;
  }
}

// Reads text as v; no value: the text is refused, by the codec and by the type mapper alike.
template <class K> Case Read(std::string text, std::optional<typename K::Type> v) {
  return {std::string(K::XsiType) + " " + Shown(text), [v, text] {
            const bool mapper = MapperAccepts<K>(text, v.has_value());
            try {
              const typename K::Type got = K::Parse(text);
              std::string shown;
              if constexpr (IsMoment<K>) {
                shown = Moment(got);
              } else {
                shown = K::Text(got);
              }
              return Outcome{v && Same(got, *v) && mapper,
                             "read " + shown + (mapper ? "" : ", the mapper refused it")};
            } catch (const EConvertError& e) {
              return Outcome{!v && !mapper, std::string("refused: ") + e.what() +
                                                (mapper ? ", the mapper accepted it" : "")};
            }
          }};
}

void RunTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const Outcome o = c.Run();
    EXPECT_TRUE(o.Ok) << c.What << ": " << o.Detail;
  }
}

using KDec = w::KDecimal;
const double kInf = L<double>::infinity();
const double kNaN = L<double>::quiet_NaN();

} // namespace

TEST(EdgeValues, WrittenAndReadBack) {
  RunTable({
      Write<w::KInt8>(L<int8_t>::min(), "-128"),
      Write<w::KInt8>(L<int8_t>::max(), "127"),
      Write<w::KInt16>(L<int16_t>::min(), "-32768"),
      Write<w::KInt16>(L<int16_t>::max(), "32767"),
      Write<w::KInt32>(L<int32_t>::min(), "-2147483648"),
      Write<w::KInt32>(L<int32_t>::max(), "2147483647"),
      Write<w::KInt64>(L<int64_t>::min(), "-9223372036854775808"),
      Write<w::KInt64>(L<int64_t>::max(), "9223372036854775807"),
      Write<w::KUInt8>(L<uint8_t>::max(), "255"),
      Write<w::KUInt16>(L<uint16_t>::max(), "65535"),
      Write<w::KUInt32>(L<uint32_t>::max(), "4294967295"),
      Write<w::KUInt64>(L<uint64_t>::max(), "18446744073709551615"),
      Write<w::KUInt64>(0, "0"),
      Write<w::KFloat>(L<float>::max(), "3.4028234663852886E38"),
      Write<w::KFloat>(-L<float>::max(), "-3.4028234663852886E38"),
      Write<w::KFloat>(L<float>::min(), "1.17549435082228751E-38"),
      Write<w::KFloat>(L<float>::denorm_min(), "1.40129846432481707E-45"),
      Write<w::KFloat>(-0.0f, "-0"),
      Write<w::KFloat>(0.0f, "0"),
      Write<w::KFloat>(L<float>::infinity(), "INF"),
      Write<w::KFloat>(-L<float>::infinity(), "-INF"),
      Write<w::KFloat>(L<float>::quiet_NaN(), "NaN"),
      Write<w::KDouble>(L<double>::max(), "1.79769313486231571E308"),
      Write<w::KDouble>(L<double>::lowest(), "-1.79769313486231571E308"),
      Write<w::KDouble>(L<double>::min(), "2.22507385850720138E-308"),
      Write<w::KDouble>(L<double>::denorm_min(), "4.94065645841246544E-324"),
      Write<w::KDouble>(-0.0, "-0"),
      Write<w::KDouble>(kInf, "INF"),
      Write<w::KDouble>(-kInf, "-INF"),
      Write<w::KDouble>(kNaN, "NaN"),
      Write<KDec>(Currency::FromScaled(L<int64_t>::max()), "922337203685477.5807"),
      Write<KDec>(Currency::FromScaled(L<int64_t>::min()), "-922337203685477.5808"),
      Write<KDec>(Currency::FromScaled(1), "0.0001"),
      Write<KDec>(Currency::FromScaled(-1), "-0.0001"),
      Write<w::KBool>(true, "true"),
      Write<w::KBool>(false, "false"),
      // Date-time writers carry whole seconds: fractions are dropped, never rounded up.
      Write<w::KDate>(At(1, 1, 1), "0001-01-01"),
      Write<w::KDate>(At(9999, 12, 31), "9999-12-31"),
      Write<w::KDateTime>(At(1, 1, 1), "0001-01-01T00:00:00"),
      Write<w::KDateTime>(At(1, 1, 1, 12), "0001-01-01T12:00:00"),
      Write<w::KDateTime>(At(9999, 12, 31, 23, 59, 59), "9999-12-31T23:59:59"),
      Write<w::KTime>(EncodeTime(0, 0, 0, 0), "00:00:00"),
      Write<w::KTime>(EncodeTime(23, 59, 59, 0), "23:59:59"),
      // Days of year 10000 and before year 1 are no values of these types.
      Write<w::KDateTime>(At(9999, 12, 31) + 1, ""),
      Write<w::KDateTime>(3.0e6, ""),
      Write<w::KDate>(At(1, 1, 1) - 1, ""),
      Write<w::KTime>(kNaN, ""),
  });
  // A stored value a hair below the end of 9999 rounds to its last millisecond, not to 10000.
  EXPECT_EQ(Moment(MaxDateTime + 1e-10), "9999-12-31T23:59:59.999");
  EXPECT_EQ(w::KDateTime::Text(MaxDateTime + 1e-10), "9999-12-31T23:59:59");
  EXPECT_EQ(test::MapperWrite(xtcDateTime, Variant::Date(MaxDateTime)).Text,
            "9999-12-31T23:59:59.999");
  // Before 1899-12-30 a time that rounds up to midnight is the next day's start, as later on.
  EXPECT_EQ(Moment(-1.9999999999), "1899-12-30T00:00:00.000");
}

TEST(EdgeValues, BoundaryTextsRead) {
  RunTable({
      Read<w::KInt8>("-128", -128),
      Read<w::KInt8>("127", 127),
      Read<w::KInt8>("-129", std::nullopt),
      Read<w::KInt8>("128", std::nullopt),
      Read<w::KInt16>("-32768", L<int16_t>::min()),
      Read<w::KInt16>("32767", L<int16_t>::max()),
      Read<w::KInt16>("-32769", std::nullopt),
      Read<w::KInt16>("32768", std::nullopt),
      Read<w::KInt32>("-2147483648", L<int32_t>::min()),
      Read<w::KInt32>("+2147483647", L<int32_t>::max()),
      Read<w::KInt32>("-2147483649", std::nullopt),
      Read<w::KInt32>("2147483648", std::nullopt),
      Read<w::KInt64>("-9223372036854775808", L<int64_t>::min()),
      Read<w::KInt64>("9223372036854775807", L<int64_t>::max()),
      Read<w::KInt64>("-9223372036854775809", std::nullopt),
      Read<w::KInt64>("9223372036854775808", std::nullopt),
      Read<w::KUInt8>("0", 0),
      Read<w::KUInt8>("255", 255),
      Read<w::KUInt8>("-1", std::nullopt),
      Read<w::KUInt8>("256", std::nullopt),
      Read<w::KUInt16>("65535", 65535),
      Read<w::KUInt16>("65536", std::nullopt),
      Read<w::KUInt32>("4294967295", L<uint32_t>::max()),
      Read<w::KUInt32>("4294967296", std::nullopt),
      Read<w::KUInt64>("18446744073709551615", L<uint64_t>::max()),
      Read<w::KUInt64>("18446744073709551616", std::nullopt),
      Read<w::KUInt64>("-1", std::nullopt),
      // The largest float as Java and .NET write it, and as our own mapper writes it.
      Read<w::KFloat>("3.4028235E38", L<float>::max()),
      Read<w::KFloat>("-3.4028235E38", -L<float>::max()),
      Read<w::KFloat>("3.40282356E38", L<float>::max()),
      Read<w::KFloat>("3.5E38", std::nullopt),
      Read<w::KFloat>("-3.5E38", std::nullopt),
      Read<w::KFloat>("1.17549435E-38", L<float>::min()),
      Read<w::KFloat>("1.4E-45", L<float>::denorm_min()),
      Read<w::KFloat>("-0", -0.0f),
      Read<w::KFloat>("INF", L<float>::infinity()),
      Read<w::KFloat>("-INF", -L<float>::infinity()),
      Read<w::KFloat>("NaN", L<float>::quiet_NaN()),
      Read<w::KDouble>("1.7976931348623157E308", L<double>::max()),
      Read<w::KDouble>("-1.7976931348623157E308", L<double>::lowest()),
      Read<w::KDouble>("1.8E308", std::nullopt),
      Read<w::KDouble>("2.2250738585072014E-308", L<double>::min()),
      Read<w::KDouble>("4.9E-324", L<double>::denorm_min()),
      Read<w::KDouble>("1E-400", 0.0),
      Read<w::KDouble>("-1E-400", -0.0),
      Read<w::KDouble>("-0.0", -0.0),
      Read<w::KDouble>("-INF", -kInf),
      Read<KDec>("922337203685477.5807", Currency::FromScaled(L<int64_t>::max())),
      Read<KDec>("-922337203685477.5808", Currency::FromScaled(L<int64_t>::min())),
      Read<KDec>("0.00005", Currency::FromScaled(0)),
      Read<KDec>("0.00015", Currency::FromScaled(2)),
      Read<KDec>("922337203685477.5808", std::nullopt),
      Read<KDec>("-922337203685477.5809", std::nullopt),
      Read<w::KBool>("true", true),
      Read<w::KBool>("1", true),
      Read<w::KBool>("false", false),
      Read<w::KBool>("0", false),
      Read<w::KBool>("yes", std::nullopt),
      Read<w::KBool>("", std::nullopt),
      Read<w::KDate>("0001-01-01", At(1, 1, 1)),
      Read<w::KDate>("9999-12-31", At(9999, 12, 31)),
      Read<w::KDate>("10000-01-01", std::nullopt),
      Read<w::KDate>("0000-12-31", std::nullopt),
      Read<w::KDateTime>("0001-01-01T00:00:00", At(1, 1, 1)),
      Read<w::KDateTime>("0001-01-01T12:00:00", At(1, 1, 1, 12)),
      Read<w::KDateTime>("0001-01-01T00:00:00+01:00", std::nullopt),
      Read<w::KDateTime>("9999-12-31T23:59:59.999", MaxDateTime),
      Read<w::KDateTime>("9999-12-31T23:59:59.9999", MaxDateTime),
      Read<w::KDateTime>("9999-12-31T23:59:59.9999Z", MaxDateTime),
      Read<w::KDateTime>("9999-12-31T23:59:59.9999-00:01", std::nullopt),
      Read<w::KDateTime>("9999-12-31T24:00:00", std::nullopt),
      Read<w::KDateTime>("2024-02-28T23:59:59.9995", At(2024, 2, 29)),
      Read<w::KDateTime>("2024-12-31T23:59:59.9995", At(2025, 1, 1)),
      Read<w::KDateTime>("2024-12-31T24:00:00", At(2025, 1, 1)),
      Read<w::KDateTime>("2025-01-01T00:30:00+01:00", At(2024, 12, 31, 23, 30)),
      Read<w::KDateTime>("2024-12-31T23:30:00-14:00", At(2025, 1, 1, 13, 30)),
      Read<w::KDateTime>("1899-12-29T23:59:59.9999", At(1899, 12, 30)),
      Read<w::KTime>("00:00:00", 0.0),
      Read<w::KTime>("23:59:59.999", EncodeTime(23, 59, 59, 999)),
      // A time has no date to carry into: it stays at the last millisecond of the day.
      Read<w::KTime>("23:59:59.9995", EncodeTime(23, 59, 59, 999)),
      Read<w::KTime>("23:59:59.99999999", EncodeTime(23, 59, 59, 999)),
      Read<w::KTime>("24:00:00", 0.0),
      Read<w::KTime>("00:30:00+01:00", EncodeTime(23, 30, 0, 0)),
      Read<w::KTime>("23:59:59.9995-01:00", EncodeTime(0, 59, 59, 999)),
      Read<w::KTime>("24:00:01", std::nullopt),
      Read<w::KTime>("23:60:00", std::nullopt),
  });
}
