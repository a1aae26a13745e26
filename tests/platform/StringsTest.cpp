/*
 * Checks conversion between UTF-8 and UTF-16 in both directions, and that malformed input in
 * either encoding throws EConvertError. It also covers printf-style FormatMessage,
 * case-insensitive SameText, and StartsWithNoCase.
 */
#include "platform/Exception.h"
#include "platform/Strings.h"

#include <gtest/gtest.h>

using namespace narvo;

TEST(Strings, Utf8AndUtf16RoundTripEveryPlane) {
  // The text has one character of each UTF-8 length, from one byte to four. The four-byte one
  // becomes a surrogate pair in UTF-16.
  const std::string text = "a\x7F"
                           "\xC3\xA9"
                           "\xE6\x9D\xB1"
                           "\xF0\x9F\x99\x82";
  const std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(wide, u"a\u007F\u00E9\u6771\U0001F642");
  EXPECT_EQ(Utf16ToUtf8(wide), text);
}

TEST(Strings, DamagedTextIsRefusedNotPassedOn) {
  // The inputs are a truncated two-byte lead, an overlong encoding of '/', an encoded surrogate, a
  // code point above U+10FFFF, and a byte that never occurs in UTF-8.
  for (const std::string& bad :
       {std::string("\xC3"), std::string("\xC0\xAF"), std::string("\xED\xA0\x80"),
        std::string("\xF4\x90\x80\x80"), std::string("\xFF")}) {
    EXPECT_THROW(Utf8ToUtf16(bad), EConvertError);
  }
  // These are a low surrogate with no high one before it, and a high surrogate with nothing after
  // it.
  EXPECT_THROW(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), EConvertError);
  EXPECT_THROW(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), EConvertError);
}

TEST(Strings, FormatMessageAndSameText) {
  EXPECT_EQ(FormatMessage("Output Parameter \"%s\" not found", "x"),
            "Output Parameter \"x\" not found");
  EXPECT_TRUE(SameText("WebServices", "webservices"));
  EXPECT_FALSE(SameText("abc", "abd"));
}

TEST(Strings, StartsWithNoCase) {
  struct TCase {
    const char* Text;
    const char* Prefix;
    bool Starts;
  };
  // Text shorter than the prefix gives false. An empty prefix matches, even on empty text.
  for (const TCase& c : {TCase{"HTTPS://h/x", "https://", true},
                         TCase{"https://", "https://", true}, TCase{"hTtP://h", "HTTP://", true},
                         TCase{"http://h", "https://", false}, TCase{"http", "http://", false},
                         TCase{"", "", true}, TCase{"Location: x", "location:", true}}) {
    EXPECT_EQ(StartsWithNoCase(c.Text, c.Prefix), c.Starts) << c.Text << " / " << c.Prefix;
  }
}
