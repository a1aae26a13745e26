/*
 * Checks that calendar parts encode to a fractional day count whose zero is 1899-12-30 midnight,
 * and that the count decodes back to the same parts. It also checks that impossible dates,
 * impossible times and out-of-range values throw EConvertError.
 */
#include "platform/DateTime.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

using namespace narvo;

TEST(DateTime, EncodesAndDecodesAroundTheEpoch) {
  struct Case {
    TDateTimeParts parts;
    double value;
  } cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
      {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
      {{2001, 7, 4, 13, 5, 9, 0}, 37076.0 + (13 * 3600 + 5 * 60 + 9) / 86400.0},
      {{2000, 2, 29, 12, 0, 0, 0}, 36585.5},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25}, // before the epoch: the time still counts forward
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.parts), c.value);
    // The decode check compares fields only down to seconds, so milliseconds are not part of it.
    const TDateTimeParts p = DecodeDateTime(c.value);
    EXPECT_EQ(std::tie(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second),
              std::tie(c.parts.Year, c.parts.Month, c.parts.Day, c.parts.Hour, c.parts.Minute,
                       c.parts.Second));
  }
}

TEST(DateTime, InvalidFieldsAreRefused) {
  EXPECT_THROW(EncodeDate(2001, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(2001, 13, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  // No calendar year fits this many days.
  EXPECT_THROW(DecodeDateTime(1e300), EConvertError);
}
