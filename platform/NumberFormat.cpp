#include "platform/NumberFormat.h"

#include "platform/Exception.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace narvo {

Currency Currency::FromDouble(double value) {
  const double scaled = std::nearbyint(value * Scale); // default rounding: half to even
  if (!std::isfinite(scaled) || scaled >= 9223372036854775807.0 ||
      scaled < -9223372036854775808.0) {
    throw EVariantOverflowError("Arithmetic overflow converting to Currency");
  }
  return Currency{static_cast<int64_t>(scaled)};
}

std::string FloatToStrGeneral(double value, int precision) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value < 0 ? "-INF" : "INF";
  }
  if (value == 0) {
    return "0";
  }
  char buf[64];
  auto res =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  // sci looks like "-d.ddddde+XX"
  bool negative = sci.front() == '-';
  if (negative) {
    sci.remove_prefix(1);
  }
  const auto epos = sci.find('e');
  int exponent = std::atoi(std::string(sci.substr(epos + 1)).c_str());
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') {
      digits.push_back(c);
    }
  }
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
  }
  std::string out = negative ? "-" : "";
  // exponent is the power of ten of the first digit.
  if (exponent < precision && exponent >= -5) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      const size_t intDigits = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= intDigits) {
        out += digits;
        out.append(intDigits - digits.size(), '0');
      } else {
        out += digits.substr(0, intDigits);
        out += '.';
        out += digits.substr(intDigits);
      }
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'E';
  if (exponent < 0) {
    out += '-';
    exponent = -exponent;
  }
  if (exponent < 10) {
    out += '0';
  }
  out += std::to_string(exponent);
  return out;
}

std::string CurrencyToStr(Currency value) {
  const bool negative = value.Value < 0;
  // Work in unsigned so the most negative value does not overflow.
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(value.Value) : static_cast<uint64_t>(value.Value);
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude / Currency::Scale);
  uint64_t frac = magnitude % Currency::Scale;
  if (frac != 0) {
    std::string f = std::to_string(frac);
    f.insert(0, 4 - f.size(), '0');
    while (f.back() == '0') {
      f.pop_back();
    }
    out += '.';
    out += f;
  }
  return out;
}

std::string_view TrimWhite(std::string_view text) {
  const char* ws = " \t\r\n";
  const auto first = text.find_first_not_of(ws);
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(ws);
  return text.substr(first, last - first + 1);
}

std::optional<double> TextToFloat(std::string_view text) {
  text = TrimWhite(text);
  if (text == "INF" || text == "+INF" || text == "Infinity") {
    return std::numeric_limits<double>::infinity();
  }
  if (text == "-INF" || text == "-Infinity") {
    return -std::numeric_limits<double>::infinity();
  }
  if (text == "NaN") {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  double value = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec == std::errc::result_out_of_range && res.ptr == text.data() + text.size()) {
    // A number too small for a double ("1E-400") is that double's nearest value, a zero of its
    // sign, as XML Schema maps it; one too large stays refused.
    long double wide = 0;
    const auto again = std::from_chars(text.data(), text.data() + text.size(), wide);
    if (again.ec == std::errc() && std::fabs(wide) < 1.0L) {
      return static_cast<double>(wide);
    }
    return std::nullopt;
  }
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<int64_t> TextToInt64(std::string_view text) {
  text = TrimWhite(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') {
      return std::nullopt;
    }
  }
  if (text.empty()) {
    return std::nullopt;
  }
  int64_t value = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<uint64_t> TextToUInt64(std::string_view text) {
  text = TrimWhite(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '-') {
    return std::nullopt;
  }
  uint64_t value = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

TCurrencyReading ReadCurrencyText(std::string_view text, Currency& value) {
  text = TrimWhite(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  while (i < text.size() && isDigit(text[i])) {
    ++i;
  }
  const std::string_view intDigits = text.substr(0, i);
  std::string_view fracDigits;
  if (i < text.size() && text[i] == '.') {
    const size_t start = ++i;
    while (i < text.size() && isDigit(text[i])) {
      ++i;
    }
    fracDigits = text.substr(start, i - start);
  }
  if (intDigits.empty() && fracDigits.empty()) {
    return TCurrencyReading::NotANumber;
  }
  // Past a billion the exponent's exact size no longer matters: every digit lands beyond the
  // currency range or below its last place either way.
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
      expNegative = text[i] == '-';
      ++i;
    }
    const size_t start = i;
    for (; i < text.size() && isDigit(text[i]); ++i) {
      if (exponent < 1000000000) {
        exponent = exponent * 10 + (text[i] - '0');
      }
    }
    if (i == start) {
      return TCurrencyReading::NotANumber;
    }
    if (expNegative) {
      exponent = -exponent;
    }
  }
  if (i != text.size()) {
    return TCurrencyReading::NotANumber;
  }

  // The digits of intDigits and fracDigits read as one run; the scaled value is the run's first
  // `kept` digits (zero-filled when the run is shorter), the rest decide the rounding.
  const size_t runSize = intDigits.size() + fracDigits.size();
  const auto digit = [&](size_t k) {
    return k < intDigits.size() ? intDigits[k] - '0' : fracDigits[k - intDigits.size()] - '0';
  };
  const int64_t kept = static_cast<int64_t>(intDigits.size()) + exponent + 4;
  // Unsigned, so that the most negative currency value reads without overflowing on the way.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t scaled = 0;
  const auto push = [&](int d) {
    if (scaled > limit / 10) {
      return false;
    }
    scaled = scaled * 10 + static_cast<uint64_t>(d);
    return scaled <= limit;
  };
  const size_t whole = kept <= 0 ? 0 : std::min(runSize, static_cast<size_t>(kept));
  for (size_t k = 0; k < whole; ++k) {
    if (!push(digit(k))) {
      return TCurrencyReading::OutOfRange;
    }
  }
  // Zero fill: a non-zero value leaves the range within twenty places.
  for (int64_t k = static_cast<int64_t>(runSize); k < kept && scaled != 0; ++k) {
    if (!push(0)) {
      return TCurrencyReading::OutOfRange;
    }
  }
  // The first dropped digit, and whether any later one is not zero. Below the last place
  // altogether (kept < 0) the first dropped digit is a zero that the run does not spell.
  int first = 0;
  bool restNonZero = false;
  bool dropped = false;
  for (size_t k = whole; k < runSize; ++k) {
    const int d = digit(k);
    if (k == whole && kept >= 0) {
      first = d;
    } else if (d != 0) {
      restNonZero = true;
    }
    dropped = dropped || d != 0;
  }
  if (first > 5 || (first == 5 && (restNonZero || (scaled & 1) != 0))) {
    if (++scaled > limit) {
      return TCurrencyReading::OutOfRange;
    }
  }
  value = Currency{negative ? static_cast<int64_t>(0 - scaled) : static_cast<int64_t>(scaled)};
  return dropped ? TCurrencyReading::Rounded : TCurrencyReading::Exact;
}

std::optional<Currency> TextToCurrency(std::string_view text) {
  Currency c;
  switch (ReadCurrencyText(text, c)) {
  case TCurrencyReading::Exact:
  case TCurrencyReading::Rounded: return c;
  default: return std::nullopt;
  }
}

} // namespace narvo
