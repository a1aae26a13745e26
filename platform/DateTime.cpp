#include "platform/DateTime.h"

#include "platform/Exception.h"

#include <cmath>

namespace narvo {

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (month == 2 && IsLeapYear(year)) ? 29 : kDays[month - 1];
}

// Days from 0001-01-01 to the given date, proleptic Gregorian calendar.
static int64_t DayNumber(int year, int month, int day) {
  int64_t y = year - 1;
  int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < month; ++m) {
    days += DaysInMonth(year, m);
  }
  return days + day - 1;
}

// DayNumber(1899, 12, 30), the day the date-time count starts from. A constant rather than a
// computed static: other files' globals may encode dates while the program starts, before a
// computed one would be set.
static constexpr int64_t kEpochDayNumber = 693593;

TDateTime EncodeDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    throw EConvertError("Invalid argument to date encode");
  }
  return static_cast<double>(DayNumber(year, month, day) - kEpochDayNumber);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999) {
    throw EConvertError("Invalid argument to time encode");
  }
  return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / 86400000.0;
}

TDateTime EncodeDateTime(const TDateTimeParts& p) {
  const double date = EncodeDate(p.Year, p.Month, p.Day);
  const double time = EncodeTime(p.Hour, p.Minute, p.Second, p.Millisecond);
  return date >= 0 ? date + time : date - time;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  if (!std::isfinite(value) || value <= MinDateTime - 1.0 || value >= std::trunc(MaxDateTime) + 1) {
    throw EConvertError("Invalid date-time value");
  }
  // Whole milliseconds, rounded, so 13:05:09 stored with binary noise reads back as 13:05:09.
  double days = std::trunc(value);
  double frac = std::fabs(value - days);
  int64_t ms = static_cast<int64_t>(std::llround(frac * 86400000.0));
  if (ms >= 86400000) {
    // Midnight of the next day in time, for negative values too (-1.9999999999 is 1899-12-29
    // 23:59:59.99999..., which rounds to 1899-12-30 00:00). Past the last day the rounding
    // stops at its last millisecond instead of inventing year 10000.
    if (days + 1 > std::trunc(MaxDateTime)) {
      ms = 86399999;
    } else {
      ms -= 86400000;
      days += 1;
    }
  }
  TDateTimeParts p;
  int64_t n = static_cast<int64_t>(days) + kEpochDayNumber; // days since 0001-01-01
  int64_t y400 = n / 146097;
  n %= 146097;
  int64_t y100 = n / 36524;
  if (y100 == 4) {
    y100 = 3;
  }
  n -= y100 * 36524;
  int64_t y4 = n / 1461;
  n %= 1461;
  int64_t y1 = n / 365;
  if (y1 == 4) {
    y1 = 3;
  }
  n -= y1 * 365;
  p.Year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
  p.Month = 1;
  while (n >= DaysInMonth(p.Year, p.Month)) {
    n -= DaysInMonth(p.Year, p.Month);
    ++p.Month;
  }
  p.Day = static_cast<int>(n) + 1;
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.Millisecond = static_cast<int>(ms % 1000);
  return p;
}

} // namespace narvo
