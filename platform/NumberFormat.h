// Number text that reads the same under every locale: "." as the decimal separator, no grouping.
#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

NARVO_PUBLIC_BEGIN
namespace narvo {

// Currency: a 64-bit integer scaled by 10 000.
struct Currency {
  int64_t Value = 0;
  static constexpr int64_t Scale = 10000;
  // Rounds half to even, as OLE currency conversions do; EVariantOverflowError out of range.
  static Currency FromDouble(double value);
  static constexpr Currency FromScaled(int64_t scaled) { return Currency{scaled}; }
  double ToDouble() const { return static_cast<double>(Value) / Scale; }
  friend bool operator==(Currency a, Currency b) { return a.Value == b.Value; }
};

// General format: at most `precision` significant digits rounded from the exact binary value,
// trailing zeros dropped; fixed notation while the integer part has at most `precision` digits
// and the magnitude is at least 0.00001, otherwise mantissa, "E", sign only when negative and
// at least two exponent digits. Infinities and NaN as XML Schema spells them: INF, -INF, NaN.
std::string FloatToStrGeneral(double value, int precision);

// Fixed notation with at most four fraction digits; trailing zeros and a bare point dropped.
std::string CurrencyToStr(Currency value);

// Locale-independent readers. Leading and trailing white space is ignored; anything else that
// is not part of the number makes them return nothing.
std::optional<double> TextToFloat(std::string_view text);
std::optional<int64_t> TextToInt64(std::string_view text);
std::optional<uint64_t> TextToUInt64(std::string_view text);

// How decimal text reads as a currency.
enum class TCurrencyReading {
  Exact,      // every digit kept
  Rounded,    // digits past the fourth fraction digit were rounded away
  OutOfRange, // a number, but beyond the currency range
  NotANumber,
};
// Reads decimal text into a currency digit by digit, never through a double, so every amount
// the currency range holds (-922337203685477.5808 to 922337203685477.5807) reads exactly. The
// text is an optional sign, digits with at most one ".", and an optional exponent ("1.5E3");
// white space around it is ignored. Digits past the fourth fraction digit are rounded half to
// even, as OLE currency conversions round: "0.00005" reads as 0, "0.00015" as 0.0002,
// "0.000051" as 0.0001. value is set for Exact and Rounded only.
TCurrencyReading ReadCurrencyText(std::string_view text, Currency& value);
// ReadCurrencyText's value, exact or rounded; nothing when the text is not a number or does
// not fit.
std::optional<Currency> TextToCurrency(std::string_view text);

std::string_view TrimWhite(std::string_view text);

} // namespace narvo
NARVO_PUBLIC_END
