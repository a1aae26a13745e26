// The start of a body as error messages show it: one line, bounded, valid UTF-8, and never a
// password, wherever the cut falls.
#include "toolkit/HttpTransport.h"

#include <gtest/gtest.h>

using narvo::http::BodyExcerpt;

namespace {

struct ExcerptCase {
  const char* Name;
  std::string Body;
  size_t MaxChars;
  std::string Expected;
};

std::vector<ExcerptCase> ExcerptCases() {
  return {
      {"Empty", "", 10, ""},
      {"OnlyBlank", " \r\n\t ", 10, ""},
      {"ShortStaysWhole", "<html>x</html>", 20, "<html>x</html>"},
      {"BlankRunsAreOneSpace", "  a\r\n\t b \x01\x7F c  ", 20, "a b c"},
      {"CutMarked", "abcdefghij", 4, "abcd..."},
      {"TrailingBlankIsNoCut", "abcd \r\n", 4, "abcd"},
      {"CutCountsCharactersNotBytes", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3,
       "\xC3\xA9\xC3\xA9\xC3\xA9..."},
      {"FourByteCharacterKeptWhole", "a\xF0\x9F\x98\x80z", 2, "a\xF0\x9F\x98\x80..."},
      {"InvalidBytesAreQuestionMarks", "a\xFF\xC3x\xED\xA0\x80z", 20, "a??x???z"},
      {"CutSequenceIsQuestionMark", "ab\xE2\x82", 20, "ab??"},
      {"C1ControlsAreBlank", "a\xC2\x85\xC2\x9F b", 20, "a b"},
      {"ByteOrderMarkShowsAsNothing", "\xEF\xBB\xBF<html/>", 20, "<html/>"},
      {"CredentialsLeftOut", "see http://admin:s3cret@host/x now", 100, "see http://host/x now"},
      {"CredentialsLeftOutBeforeTheCut", "url: http://admin:s3cret@host/path", 18,
       "url: http://host/p..."},
      // The start looked at is 4 bytes a character shown and 4096 more. Where that ends inside
      // a URL's host part, the password's '@' may lie beyond it: that host part is not shown.
      {"LookEndsInsideAPassword",
       "see" + std::string(4096 + 4 * 20 - 16, ' ') + "http://admin:s3cret@host/", 20,
       "see http://..."},
      {"EchoedPasswordElementMasked",
       "<r><wsse:Password Type=\"#PasswordText\">s3cret</wsse:Password><Password>x</Password></r>",
       200,
       "<r><wsse:Password Type=\"#PasswordText\">***</wsse:Password><Password>***</Password></r>"},
      {"CutAfterTheHostKeepsIt", "url: http://example.org/path/more", 26,
       "url: http://example.org/pa..."},
  };
}

class BodyExcerptTest : public ::testing::TestWithParam<ExcerptCase> {};

TEST_P(BodyExcerptTest, IsOneBoundedLine) {
  const ExcerptCase& c = GetParam();
  EXPECT_EQ(BodyExcerpt(c.Body, c.MaxChars), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Bodies, BodyExcerptTest, ::testing::ValuesIn(ExcerptCases()),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(BodyExcerpt, LooksOnlyAtTheStartOfAHugeBody) {
  // A password far beyond what is shown, and a body of blank space before any text: the
  // excerpt ends where it stopped looking and says it was cut.
  std::string body(64 * 1024 * 1024, ' ');
  body += "http://u:p@host/";
  EXPECT_EQ(BodyExcerpt(body), "...");
  EXPECT_EQ(BodyExcerpt(std::string(300, 'x')), std::string(200, 'x') + "...");
}

} // namespace
