#include "platform/NumberFormat.h"

#include "platform/Exception.h"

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

std::optional<Currency> TextToCurrency(std::string_view text) {
  text = TrimWhite(text);
  // Exact decimal reading where the text has at most four fraction digits, so 0.1 is 1000
  // and not the nearest double scaled.
  bool negative = false;
  std::string_view t = text;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  const auto dot = t.find('.');
  std::string_view intPart = t.substr(0, dot);
  std::string_view fracPart =
      dot == std::string_view::npos ? std::string_view{} : t.substr(dot + 1);
  auto allDigits = [](std::string_view s) {
    for (char c : s) {
      if (c < '0' || c > '9') {
        return false;
      }
    }
    return true;
  };
  if (!t.empty() && (intPart.size() + fracPart.size()) > 0 && allDigits(intPart) &&
      allDigits(fracPart) && fracPart.size() <= 4 && intPart.size() <= 15) {
    int64_t whole = 0;
    for (char c : intPart) {
      whole = whole * 10 + (c - '0');
    }
    int64_t frac = 0;
    for (size_t i = 0; i < 4; ++i) {
      frac = frac * 10 + (i < fracPart.size() ? fracPart[i] - '0' : 0);
    }
    // Unsigned, so the most negative currency value reads without overflowing on the way.
    const uint64_t v = static_cast<uint64_t>(whole) * Currency::Scale + static_cast<uint64_t>(frac);
    if (v > (negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1)) {
      return std::nullopt;
    }
    return Currency{negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v)};
  }
  auto d = TextToFloat(text);
  if (!d || !std::isfinite(*d)) {
    return std::nullopt;
  }
  try {
    return Currency::FromDouble(*d);
  } catch (const EVariantOverflowError&) {
    return std::nullopt;
  }
}

} // namespace narvo
