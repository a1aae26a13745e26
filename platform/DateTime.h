// Date-time values: a double counting days since 1899-12-30, the time of day as the fraction.
#pragma once

#include "platform/Export.h"

#include <cstdint>

NARVO_PUBLIC_BEGIN
namespace narvo {

using TDateTime = double;

struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Raise EConvertError for fields out of range (month 13, 30 February, hour 24, ...).
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
TDateTime EncodeDateTime(const TDateTimeParts& parts);
// Negative values keep the date before 1899-12-30 and a positive time of day, as OLE dates do.
TDateTimeParts DecodeDateTime(TDateTime value);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

} // namespace narvo
NARVO_PUBLIC_END
