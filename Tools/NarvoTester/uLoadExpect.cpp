/*
 * Parses a load run's expectations on answer outputs, merges a test file's expectations with a
 * command line's, and checks a call's outputs against them. ParseExpectation turns "NAME=VALUE" or
 * "NAME~REGEX" text into a TExpectation with its pattern compiled once. CheckExpectationsFully
 * walks the expectations in order through a caller's lookup and stops at the first that is not
 * met, and ExpectFailureText turns that result into a log line. ExpectationOfCell and
 * CellOfExpectation convert between the text form and a grid cell, and OutputValueFromLines serves
 * as a lookup over the binding's printed output lines.
 */
#include "uLoadExpect.h"

#include <algorithm>
#include <stdexcept>

namespace narvo {

namespace {

// Strips only spaces and tabs. An all-blank text must return before the substr, because there both
// finds give npos and substr(npos, ...) would throw.
std::string_view TrimBlanks(std::string_view Text) {
  const size_t first = Text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return Text.substr(first, Text.find_last_not_of(" \t") - first + 1);
}

// How the binding's output read shows an empty value (see ReadBindingOutputs).
constexpr std::string_view EmptyShown = "[Empty return value]";

} // namespace

TExpectation ParseExpectation(std::string_view Text) {
  TExpectation e;
  e.Text = std::string(Text);
  // The first of either sign splits the text, so "A~x=y" is the pattern "x=y" on output A, and
  // "A=x~y" is the exact text "x~y".
  const size_t split = Text.find_first_of("=~");
  if (split == std::string_view::npos) {
    throw std::invalid_argument("the expectation \"" + e.Text +
                                "\" has neither = nor ~: write NAME=VALUE or NAME~REGEX");
  }
  e.Name = std::string(TrimBlanks(Text.substr(0, split)));
  if (e.Name.empty()) {
    throw std::invalid_argument("the expectation \"" + e.Text + "\" names no output before its " +
                                std::string(1, Text[split]));
  }
  // The value is kept untrimmed, so "Result= 5" expects " 5" with its leading blank.
  e.Value = std::string(Text.substr(split + 1));
  if (Text[split] == '~') {
    e.Match = TExpectMatch::Regex;
    try {
      // A pattern std::regex rejects becomes the same invalid_argument as the other parse errors,
      // so callers catch only one kind of exception.
      e.Pattern = std::make_shared<const std::regex>(e.Value, std::regex::ECMAScript);
    } catch (const std::regex_error& error) {
      throw std::invalid_argument("the expectation \"" + e.Text +
                                  "\" has a pattern that cannot be read: " + error.what());
    }
  }
  return e;
}

std::vector<TExpectation> ParseExpectations(const std::vector<std::string>& Texts) {
  std::vector<TExpectation> all;
  all.reserve(Texts.size());
  for (const std::string& text : Texts) {
    all.push_back(ParseExpectation(text));
  }
  return all;
}

std::vector<std::string> MergeExpectations(const std::vector<std::string>& File,
                                           const std::vector<std::string>& Line) {
  // Example: File {"A=1","B=2"} and Line {"A~x"} give {"B=2","A~x"}. A file entry is dropped
  // whenever a line entry names the same output, whatever the operator of either.
  if (Line.empty()) {
    return File;
  }
  // Unreadable texts map to an empty name, and the filter below keeps those rather than matching
  // on them, so no unreadable text is lost from either side.
  const auto nameOf = [](const std::string& Text) {
    try {
      return ParseExpectation(Text).Name;
    } catch (const std::invalid_argument&) {
      return std::string(); // names no output; kept whole
    }
  };
  std::vector<std::string> names;
  for (const std::string& e : Line) {
    names.push_back(nameOf(e));
  }
  std::vector<std::string> merged;
  for (const std::string& e : File) {
    const std::string name = nameOf(e);
    if (name.empty() || std::find(names.begin(), names.end(), name) == names.end()) {
      merged.push_back(e);
    }
  }
  merged.insert(merged.end(), Line.begin(), Line.end());
  return merged;
}

bool ExpectationHolds(const TExpectation& Expectation, std::string_view Value) {
  if (Expectation.Match == TExpectMatch::Equal) {
    return Value == Expectation.Value;
  }
  // A regex expectation with no compiled pattern never holds. regex_match needs the whole value to
  // match, so "Result~[0-9]+" rejects "5a".
  return Expectation.Pattern && std::regex_match(Value.begin(), Value.end(), *Expectation.Pattern);
}

TExpectOutcome CheckExpectations(const std::vector<TExpectation>& Expectations,
                                 const TOutputLookup& Lookup) {
  return CheckExpectationsFully(Expectations, Lookup).Outcome;
}

TExpectCheck CheckExpectationsFully(const std::vector<TExpectation>& Expectations,
                                    const TOutputLookup& Lookup) {
  // check.Value doubles as the lookup's output buffer. It is left filled only for WrongValue, so
  // the failure text can show what the output held, and is cleared in every other case.
  TExpectCheck check;
  for (const TExpectation& e : Expectations) {
    if (!Lookup(e.Name, check.Value)) {
      check.Outcome = TExpectOutcome::MissingOutput;
      // Failed points into Expectations, so the returned check is usable only while that vector
      // lives unchanged.
      check.Failed = &e;
      check.Value.clear();
      return check;
    }
    if (!ExpectationHolds(e, check.Value)) {
      check.Outcome = TExpectOutcome::WrongValue;
      check.Failed = &e;
      return check;
    }
  }
  check.Value.clear();
  return check;
}

std::string ExpectFailureText(const TExpectCheck& Check) {
  if (Check.Failed == nullptr) {
    return {};
  }
  if (Check.Outcome == TExpectOutcome::MissingOutput) {
    return "the answer has no output \"" + Check.Failed->Name + "\" (expected " +
           Check.Failed->Text + ")";
  }
  return Check.Failed->Name + " is \"" + Check.Value + "\", expected " + Check.Failed->Text;
}

// Example: for output Result, the cell "~[0-9]+" gives "Result~[0-9]+" and the cell "5" gives
// "Result=5".
std::optional<std::string> ExpectationOfCell(std::string_view OutputName, std::string_view Cell) {
  if (Cell.empty()) {
    return std::nullopt;
  }
  const std::string name(OutputName);
  return Cell.front() == '~' ? name + "~" + std::string(Cell.substr(1))
                             : name + "=" + std::string(Cell);
}

std::optional<std::string> CellOfExpectation(std::string_view OutputName,
                                             const std::string& Expectation) {
  TExpectation e;
  try {
    e = ParseExpectation(Expectation);
  } catch (const std::invalid_argument&) {
    return std::nullopt; // kept as written, and refused by the run that reads it
  }
  // An expectation of another output has no cell. Neither has an empty value: "Result=" would
  // become an empty cell, which ExpectationOfCell reads as no expectation at all.
  if (e.Name != OutputName || e.Value.empty()) {
    return std::nullopt;
  }
  // A value that starts with "~" would read back as a pattern.
  if (e.Match == TExpectMatch::Equal && e.Value.front() == '~') {
    return std::nullopt;
  }
  return e.Match == TExpectMatch::Regex ? "~" + e.Value : e.Value;
}

std::string_view ExpectedOutputName(const TExpectation& Expectation) {
  const std::string_view name(Expectation.Name);
  const size_t bracket = name.find('[');
  // Example: "values[1]" and "values [1]" both give "values". "[1]", with its bracket first, and
  // "values[1", with no closing bracket, come back unchanged.
  return bracket == std::string_view::npos || bracket == 0 || name.back() != ']'
             ? name
             : TrimBlanks(name.substr(0, bracket));
}

bool OutputValueFromLines(const std::vector<std::string>& Lines, std::string_view Name,
                          std::string& Value) {
  for (const std::string& line : Lines) {
    const std::string_view l(line);
    // The size test ensures l[Name.size()] exists. Requiring '=' right after the name keeps Name
    // "Result" from matching a "ResultCode=..." line. The first matching line wins.
    if (l.size() <= Name.size() || !l.starts_with(Name) || l[Name.size()] != '=') {
      continue;
    }
    const std::string_view shown = l.substr(Name.size() + 1);
    // Example: Result="5" gives 5, Result=[Empty return value] gives an empty value, and an
    // unquoted Result=abc gives abc.
    if (shown.size() >= 2 && shown.front() == '"' && shown.back() == '"') {
      Value = std::string(shown.substr(1, shown.size() - 2));
    } else if (shown == EmptyShown) {
      Value.clear();
    } else {
      Value = std::string(shown);
    }
    return true;
  }
  return false;
}

} // namespace narvo
