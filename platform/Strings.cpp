/*
 * Converts text between UTF-8 and UTF-16, raising EConvertError for malformed input, and provides
 * ASCII-only case folding, comparison and a one-argument message formatter. Both converters copy a
 * leading ASCII run unit for unit and switch to full decoding only at the first non-ASCII
 * character. Utf8Sequence decodes a single sequence without raising, for callers that step through
 * text themselves.
 */
#include "platform/Strings.h"

#include "platform/Exception.h"

#include <cstdint>

namespace narvo {

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  Utf8ToUtf16(text, out);
  return out;
}

void Utf8ToUtf16(std::string_view text, std::u16string& out) {
  // Most text on the wire is ASCII: widen that run in one pass.
  out.resize(text.size());
  char16_t* wide = out.data();
  size_t ascii = 0;
  for (; ascii < text.size(); ++ascii) {
    const auto c = static_cast<unsigned char>(text[ascii]);
    if (c >= 0x80) {
      break;
    }
    wide[ascii] = c;
  }
  if (ascii == text.size()) {
    return;
  }
  out.resize(ascii);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + ascii;
  const auto* end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
  while (p < end) {
    uint32_t c = *p;
    int extra = 0;
    if (c < 0x80) {
      out.push_back(static_cast<char16_t>(c));
      ++p;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      c &= 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      c &= 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      c &= 0x07;
      extra = 3;
    } else {
      throw EConvertError("Invalid UTF-8 text");
    }
    // end - p counts the lead byte too, so it must exceed extra.
    if (end - p <= extra) {
      throw EConvertError("Invalid UTF-8 text: truncated sequence");
    }
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) {
        throw EConvertError("Invalid UTF-8 text");
      }
      c = (c << 6) | (p[i] & 0x3F);
    }
    // Each length has a smallest value it may encode, so an overlong form such as C0 80 for zero
    // is rejected, as are values past U+10FFFF and surrogate code points.
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      throw EConvertError("Invalid UTF-8 text");
    }
    p += extra + 1;
    // For U+1F600, subtracting 0x10000 leaves 0xF600, which splits into the pair 0xD83D, 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
}

// Picks the length from the code point's range and puts six bits in each continuation byte, so
// U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  size_t ascii = 0;
  while (ascii < text.size() && text[ascii] < 0x80) {
    ++ascii;
  }
  out.resize(ascii);
  for (size_t i = 0; i < ascii; ++i) {
    out[i] = static_cast<char>(text[i]);
  }
  if (ascii == text.size()) {
    return out;
  }
  // Reserves extra room, since non-ASCII units take two or three bytes each.
  out.reserve(text.size() + text.size() / 2);
  for (size_t i = ascii; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate must be followed by a low one; the two combine into one code point and
      // the loop skips the second. A low surrogate on its own is rejected.
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
        throw EConvertError("Invalid UTF-16 text: unpaired surrogate");
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      throw EConvertError("Invalid UTF-16 text: unpaired surrogate");
    }
    AppendUtf8(out, c);
  }
  return out;
}

// Only a to z change. Other bytes, including those of UTF-8 sequences, stay as they are, so case
// folding covers ASCII only.
static char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
static char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Strings of different length never match; otherwise each byte is compared after ASCII
// upper-casing.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
      return false;
    }
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = AsciiUpper(c);
  }
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = AsciiLower(c);
  }
  return out;
}

// Only the first %s is replaced. A pattern without one is returned unchanged, and the argument is
// dropped.
std::string FormatMessage(std::string_view pattern, std::string_view arg) {
  std::string out;
  const auto pos = pattern.find("%s");
  if (pos == std::string_view::npos) {
    return std::string(pattern);
  }
  out.append(pattern.substr(0, pos));
  out.append(arg);
  out.append(pattern.substr(pos + 2));
  return out;
}

// Returns the length of the valid multi-byte sequence at i with its code point in cp, or 0. ASCII,
// continuation bytes, C0, C1 and F5 and above as leads all give 0, as do truncation, bad
// continuations, overlong forms and surrogates. i must be inside text.
size_t Utf8Sequence(std::string_view text, size_t i, char32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = b(0);
  size_t len = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2, cp = lead & 0x1Fu, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3, cp = lead & 0x0Fu, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4, cp = lead & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  // text.size() - i is the number of bytes left from i, so the continuation loop never reads past
  // the end.
  if (text.size() - i < len) {
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0u) != 0x80u) {
      return 0;
    }
    cp = (cp << 6) | (b(k) & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return len;
}

} // namespace narvo
