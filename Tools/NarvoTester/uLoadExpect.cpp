#include "uLoadExpect.h"

#include <stdexcept>

namespace narvo {

namespace {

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
  e.Value = std::string(Text.substr(split + 1));
  if (Text[split] == '~') {
    e.Match = TExpectMatch::Regex;
    try {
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

bool ExpectationHolds(const TExpectation& Expectation, std::string_view Value) {
  if (Expectation.Match == TExpectMatch::Equal) {
    return Value == Expectation.Value;
  }
  return Expectation.Pattern && std::regex_match(Value.begin(), Value.end(), *Expectation.Pattern);
}

TExpectOutcome CheckExpectations(const std::vector<TExpectation>& Expectations,
                                 const TOutputLookup& Lookup) {
  std::string value;
  for (const TExpectation& e : Expectations) {
    if (!Lookup(e.Name, value)) {
      return TExpectOutcome::MissingOutput;
    }
    if (!ExpectationHolds(e, value)) {
      return TExpectOutcome::WrongValue;
    }
  }
  return TExpectOutcome::Met;
}

std::string_view ExpectedOutputName(const TExpectation& Expectation) {
  const std::string_view name(Expectation.Name);
  const size_t bracket = name.find('[');
  return bracket == std::string_view::npos || bracket == 0 || name.back() != ']'
             ? name
             : TrimBlanks(name.substr(0, bracket));
}

bool OutputValueFromLines(const std::vector<std::string>& Lines, std::string_view Name,
                          std::string& Value) {
  for (const std::string& line : Lines) {
    const std::string_view l(line);
    if (l.size() <= Name.size() || !l.starts_with(Name) || l[Name.size()] != '=') {
      continue;
    }
    const std::string_view shown = l.substr(Name.size() + 1);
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
