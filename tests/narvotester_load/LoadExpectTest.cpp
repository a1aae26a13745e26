// Expectations of a load run's answers: how "NAME=VALUE" and "NAME~REGEX" are read and refused,
// how a value is checked (exactly, or the whole text against the pattern), and how the binding's
// output lines give an output's value.
#include "uLoadExpect.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using namespace narvo;

namespace {

// The separator is whichever of = or ~ comes first. "Msg=a=b~c" is Equal with value "a=b~c", and
// "Msg~a=b" is a Regex with pattern "a=b".
TEST(LoadExpect, ReadsBothFormsAndSplitsAtTheFirstSeparator) {
  const struct {
    const char* Text;
    const char* Name;
    TExpectMatch Match;
    const char* Value;
  } cases[] = {
      {"Result=5", "Result", TExpectMatch::Equal, "5"},
      {"Result~[0-9]+", "Result", TExpectMatch::Regex, "[0-9]+"},
      {" Result =5", "Result", TExpectMatch::Equal, "5"},   // the name is trimmed
      {"Result= 5 ", "Result", TExpectMatch::Equal, " 5 "}, // the value is not
      {"Result=", "Result", TExpectMatch::Equal, ""},       // an empty answer
      {"Msg=a=b~c", "Msg", TExpectMatch::Equal, "a=b~c"},
      {"Msg~a=b", "Msg", TExpectMatch::Regex, "a=b"},
      {"values[1]=x", "values[1]", TExpectMatch::Equal, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const TExpectation e = ParseExpectation(c.Text);
    // Text keeps the expectation exactly as given, blanks included.
    EXPECT_EQ(e.Text, c.Text);
    EXPECT_EQ(e.Name, c.Name);
    EXPECT_EQ(e.Match, c.Match);
    EXPECT_EQ(e.Value, c.Value);
    // A compiled pattern exists only for the Regex form, so a pattern error shows up when the text
    // is parsed.
    EXPECT_EQ(e.Pattern != nullptr, c.Match == TExpectMatch::Regex);
  }
}

// Each refusal is an invalid_argument that quotes the whole text in double quotes. A name of only
// blanks, as in "  ~x", counts as no name.
TEST(LoadExpect, RefusesWhatCannotBeCheckedWithAMessageThatQuotesIt) {
  const struct {
    const char* Text;
    const char* Says;
  } cases[] = {
      {"Result", "neither = nor ~"},
      {"", "neither = nor ~"},
      {"=5", "names no output before its ="},
      {"  ~x", "names no output before its ~"},
      {"Result~[0-9", "pattern that cannot be read"},
      {"Result~(a", "pattern that cannot be read"},
      {"Result~*a", "pattern that cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    try {
      (void)ParseExpectation(c.Text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("\"" + std::string(c.Text) + "\""), std::string::npos) << message;
      EXPECT_NE(message.find(c.Says), std::string::npos) << message;
    }
  }
  // In a list, the bad one is refused wherever it stands.
  EXPECT_THROW(ParseExpectations({"a=1", "b~(", "c=3"}), std::invalid_argument);
  EXPECT_EQ(ParseExpectations({"a=1", "a=2"}).size(), 2u); // repeated names are all kept
}

// Equal compares the text as it is: no trimming, no case folding and no reading as a number, so
// "05" differs from "5". A pattern must cover the whole value, so "[0-9]+" fails on "42x" and on
// "", while explicit anchors such as "^4$" are still accepted.
TEST(LoadExpect, EqualIsExactAndAPatternMustMatchTheWholeText) {
  const struct {
    const char* Expectation;
    const char* Value;
    bool Holds;
  } cases[] = {
      {"R=5", "5", true},         {"R=5", "4", false},      {"R=5", "5 ", false},
      {"R=5", "05", false},       {"R=", "", true},         {"R=", " ", false},
      {"R=Ab", "ab", false},      {"R~[0-9]+", "42", true}, {"R~[0-9]+", "42x", false},
      {"R~[0-9]+", "x42", false}, {"R~[0-9]+", "", false},  {"R~.*", "", true},
      {"R~OK|ok", "ok", true},    {"R~OK|ok", "oK", false}, {"R~^4$", "4", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Expectation) + " against \"" + c.Value + "\"");
    EXPECT_EQ(ExpectationHolds(ParseExpectation(c.Expectation), c.Value), c.Holds);
  }
}

// Expectations are checked in order, and the first one that is not met gives the outcome.
// "Result=4" then "Other=1" gives WrongValue, and the reverse order gives MissingOutput.
TEST(LoadExpect, TheFirstUnmetExpectationDecidesTheOutcome) {
  // std::less<> lets find take the lookup's string_view without building a string.
  const std::map<std::string, std::string, std::less<>> outputs = {{"Result", "5"},
                                                                   {"Note", "fine"}};
  // The lookup sets Value and returns true for a known output. For an unknown one it leaves Value
  // alone and returns false.
  const TOutputLookup lookup = [&outputs](std::string_view Name, std::string& Value) {
    const auto it = outputs.find(Name);
    if (it == outputs.end()) {
      return false;
    }
    Value = it->second;
    return true;
  };
  const struct {
    std::vector<std::string> Expectations;
    TExpectOutcome Outcome;
  } cases[] = {
      {{}, TExpectOutcome::Met},
      {{"Result=5", "Note~f.*"}, TExpectOutcome::Met},
      {{"Result=4"}, TExpectOutcome::WrongValue},
      {{"Result=5", "Note=bad"}, TExpectOutcome::WrongValue},
      {{"Other=1"}, TExpectOutcome::MissingOutput},
      {{"Result=4", "Other=1"}, TExpectOutcome::WrongValue},
      {{"Other=1", "Result=4"}, TExpectOutcome::MissingOutput},
      {{"Result=5", "Result=6"}, TExpectOutcome::WrongValue}, // two that cannot both hold
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Expectations));
    EXPECT_EQ(CheckExpectations(ParseExpectations(c.Expectations), lookup), c.Outcome);
  }
}

TEST(LoadExpect, ValuesComeFromTheBindingsOutputLines) {
  // Values are quoted, and only the outer pair of quotes is removed, so inner quotes stay. The
  // unquoted marker stands for an empty answer, while the same text in quotes is taken literally.
  // A line splits at its first "=", so "b=c" stays whole.
  const std::vector<std::string> lines = {
      "Result=\"5\"",          "Empty=[Empty return value]",
      "Quoted=\"say \"hi\"\"", "Literal=\"[Empty return value]\"",
      "values[0]=\"a\"",       "values[1]=\"b=c\""};
  const struct {
    const char* Name;
    bool Found;
    const char* Value;
  } cases[] = {
      {"Result", true, "5"},
      {"Empty", true, ""},
      {"Quoted", true, "say \"hi\""},
      {"Literal", true, "[Empty return value]"},
      {"values[1]", true, "b=c"},
      {"values", false, ""}, // a repeated output is named by element
      {"Res", false, ""},    // a prefix of a name is not the name
      {"Missing", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The sentinel shows that a miss leaves the caller's value untouched.
    std::string value = "untouched";
    EXPECT_EQ(OutputValueFromLines(lines, c.Name, value), c.Found);
    EXPECT_EQ(value, c.Found ? c.Value : "untouched");
  }
  // The element index is dropped, giving the name of the repeated output itself.
  EXPECT_EQ(ExpectedOutputName(ParseExpectation("values[1]=b")), "values");
  EXPECT_EQ(ExpectedOutputName(ParseExpectation("Result=5")), "Result");
}

} // namespace
