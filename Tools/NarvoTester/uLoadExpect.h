// What a load run expects its answers to hold: an output's text exactly ("Result=5") or a regular
// expression it must match whole ("Result~[0-9]+"). A call whose answer holds anything else is
// counted as a wrong value, so a service that answers quickly but wrongly fails the run rather
// than passing it.
//
// The outputs are named as the run reads them: an output row's name, the binding's output name,
// and for a repeated output one element by its index ("values[1]").
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace narvo {

enum class TExpectMatch { Equal, Regex };

struct TExpectation {
  std::string Text; // as written, for messages and for the test file
  std::string Name;
  TExpectMatch Match = TExpectMatch::Equal;
  std::string Value; // the exact text, or the pattern
  // Compiled once; shared, so a worker's copy of the run's expectations costs no compile.
  std::shared_ptr<const std::regex> Pattern;
};

// Reads "NAME=VALUE" or "NAME~REGEX"; whichever of '=' and '~' comes first splits the two, so a
// value or a pattern may hold either. The value is taken as it stands, blanks included; the
// name is trimmed of blanks. std::invalid_argument, with a message that quotes the text, for no
// separator, an empty name or a pattern std::regex (ECMAScript) cannot compile.
TExpectation ParseExpectation(std::string_view Text);
std::vector<TExpectation> ParseExpectations(const std::vector<std::string>& Texts);
// A test file's expectations with a command line's over them: the file's expectations of an
// output the line names give way to the line's, the others are kept, the line's come last. A
// text that cannot be read stays, for the run to refuse with its text in the message.
std::vector<std::string> MergeExpectations(const std::vector<std::string>& File,
                                           const std::vector<std::string>& Line);

// Whether Value is what the expectation asks for (the whole text for a pattern).
bool ExpectationHolds(const TExpectation& Expectation, std::string_view Value);

// What a call's outputs make of the expectations: all met, one names an output the answer does
// not hold, or one does not hold. The first expectation that is not met, in order, decides.
enum class TExpectOutcome { Met, MissingOutput, WrongValue };
// Lookup gives an output's text by name, false when the answer has no such output.
using TOutputLookup = std::function<bool(std::string_view Name, std::string& Value)>;
TExpectOutcome CheckExpectations(const std::vector<TExpectation>& Expectations,
                                 const TOutputLookup& Lookup);
// The same, saying which expectation decided and what the output held, for a message.
struct TExpectCheck {
  TExpectOutcome Outcome = TExpectOutcome::Met;
  const TExpectation* Failed = nullptr; // the first one not met; null when all are
  std::string Value;                    // what its output held (WrongValue)
};
TExpectCheck CheckExpectationsFully(const std::vector<TExpectation>& Expectations,
                                    const TOutputLookup& Lookup);
// A check that failed as a log reads it: "AddResult is \"4\", expected AddResult=5", or
// "the answer has no output \"Note\" (expected Note~ok.*)".
std::string ExpectFailureText(const TExpectCheck& Check);

// The grid's "expected" cell of an output row and the expectation it stands for: a text the
// output must equal, or "~" and a pattern its whole text must match. An empty cell expects
// nothing. CellOfExpectation gives the cell back, and nothing for an expectation of another
// output or of an empty answer, which a cell cannot show.
std::optional<std::string> ExpectationOfCell(std::string_view OutputName, std::string_view Cell);
std::optional<std::string> CellOfExpectation(std::string_view OutputName,
                                             const std::string& Expectation);

// The name of the output an expectation reads: its name without an element's index
// ("values" for "values[1]").
std::string_view ExpectedOutputName(const TExpectation& Expectation);

// The value of output Name in the lines the binding's output read gives ("name=\"text\"",
// "name=[Empty return value]" for an empty or nil one, "name[k]=..." for each element of a
// repeated one). False when no line names it.
bool OutputValueFromLines(const std::vector<std::string>& Lines, std::string_view Name,
                          std::string& Value);

} // namespace narvo
