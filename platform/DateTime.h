// Date-time values: a double counting days since 1899-12-30, the time of day as the fraction.
#pragma once

#include "platform/Export.h"

#include <cstdint>

NARVO_PUBLIC_BEGIN
namespace narvo {

using TDateTime = double;

// The range every conversion keeps to: 0001-01-01 00:00:00.000 to 9999-12-31 23:59:59.999. A
// negative value's time of day is its fraction taken positively, so the first day's times lie
// between -693593 and -693594.
inline constexpr TDateTime MinDateTime = -693593.0;
inline constexpr TDateTime MaxDateTime = 2958465.0 + 86399999.0 / 86400000.0;

struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Raise EConvertError for fields out of range (month 13, 30 February, hour 24, ...).
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
TDateTime EncodeDateTime(const TDateTimeParts& parts);
// Negative values keep the date before 1899-12-30 and a positive time of day, as OLE dates do.
// The time is rounded to the millisecond; a time that rounds up to midnight is the next day's
// start, except on 9999-12-31, where it stays at 23:59:59.999. EConvertError for a value that
// is not finite or lies outside the days of 0001-01-01 to 9999-12-31.
TDateTimeParts DecodeDateTime(TDateTime value);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

} // namespace narvo
NARVO_PUBLIC_END
