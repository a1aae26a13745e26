// Text at the boundary between Narvo's 8-bit interfaces (UTF-8) and the toolkit's 16-bit ones.
#pragma once

#include <string>
#include <string_view>

namespace narvo {

// Both raise EConvertError on text that is not valid UTF-8 / UTF-16 (for example a lone
// surrogate), so damaged text is never passed on silently.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Utf8ToUtf16 into out, replacing what it held and keeping its storage: for text converted on
// every call. On failure out holds a part of the text.
void Utf8ToUtf16(std::string_view text, std::u16string& out);
// Whether every byte is ASCII: such text is valid UTF-8 and reads the same in UTF-16.
bool IsAscii(std::string_view text);
// Appends one code point (at most U+10FFFF, not a surrogate) as UTF-8.
void AppendUtf8(std::string& out, char32_t c);
// The length of the UTF-8 sequence of two to four bytes at text[i], with its code point in cp;
// 0 when the bytes there are not one (ASCII, a stray continuation byte, an overlong form, a
// surrogate, past U+10FFFF, cut short). For code that takes damaged text apart byte by byte
// instead of refusing it.
size_t Utf8Sequence(std::string_view text, size_t i, char32_t& cp);

// Case-insensitive comparison of ASCII letters, as identifiers and names are compared.
bool SameText(std::string_view a, std::string_view b);
// Whether text begins with prefix, letters compared as SameText compares them ("HTTPS://h"
// begins with "https://").
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// printf-style "%s" substitution used by the fixed messages of the system.
std::string FormatMessage(std::string_view pattern, std::string_view arg);

} // namespace narvo
