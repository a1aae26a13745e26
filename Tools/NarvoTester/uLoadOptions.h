// The load run's options, described once: the command line's long option, the test file's
// [Load] key, the JSON report's key, the kind of value, its limits and its help. The command
// line, the test file and the window's Load page all read a value through its row here, so a
// value one of them takes the others take too, and what 0 means is said in one place.
#pragma once

#include "uLoadRun.h"

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace narvo {

enum class TLoadOptionId {
  Concurrency,
  Threads,
  Calls,
  Duration,
  Stages,
  Rate,
  Warmup,
  Timeout,
  Endpoint,
  CsvInputs,
  Gate,
  Expect,
  Verbose,
  JsonReport,
  CsvReport,
  JUnitReport,
};

enum class TLoadOptionKind {
  Integer,      // a whole number within Min..Max (Concurrency, Threads)
  Count,        // a whole number of calls, Min or more
  Seconds,      // a time in seconds, fractions allowed: "30", "2.5"
  Rate,         // calls a second, fractions allowed
  Url,          // an http:// or https:// URL
  Stages,       // "10s:50,1m:200,10s:0" (uLoadStages.h)
  Path,         // a file name
  Flag,         // no value
  RepeatedText, // given again for each one more (gates, expectations)
};

struct TLoadOptionRow {
  TLoadOptionId Id;
  std::string_view Flag; // the command line's long option, "--rate"
  // The test file's [Load] key; empty: the file does not keep it. A repeated option's ends in
  // N, numbered from 1 in the file (Gate1=, Gate2=, ...).
  std::string_view FileKey;
  std::string_view ReportKey; // the JSON report's key under "run"; empty: not reported
  TLoadOptionKind Kind;
  std::string_view Value; // the value's name in the help: "R", "FILE"
  // The numbers' limits: a value from Min to Max (no upper limit when Max is 0), or 0 when Zero
  // is not empty. Numbers are never negative; Min 0 means "more than 0".
  double Min = 0;
  double Max = 0;
  // What 0 (a number) or an empty text means ("back to back"); empty: 0 or an empty text is
  // refused.
  std::string_view Zero;
  std::string_view Help;
};

// Every row, in the order the help lists them.
std::span<const TLoadOptionRow> LoadOptionTable();
const TLoadOptionRow& LoadOption(TLoadOptionId Id);
// The row of a long option ("--rate" or "rate"); nullptr for none.
const TLoadOptionRow* FindLoadOption(std::string_view Flag);

// Why a value is refused, without whose value it is (" needs a number of 0 or more ..., not
// \"-5\""): the command line puts the option before it, the page the box's name.
class ELoadOptionValue : public std::invalid_argument {
public:
  using std::invalid_argument::invalid_argument;
};

// Reads Text as the row's value into Options (for a repeated one, adds it). Raises
// ELoadOptionValue when the row refuses it. The report rows (JsonReport, CsvReport, JUnitReport)
// are checked here but kept by the command line, not in TLoadOptions.
void SetLoadOption(TLoadOptions& Options, const TLoadOptionRow& Row, std::string_view Text);
// The value as the test file keeps it ("" for an empty text, a figure's shortest text).
std::string LoadOptionText(const TLoadOptions& Options, const TLoadOptionRow& Row);
// A time in seconds as every seconds option takes it: a plain decimal number of 0 or more.
bool ParseLoadSeconds(std::string_view Text, double& Seconds);

// Whether the options can make a run, each value checked as the command line checks it; raises
// std::invalid_argument naming the option and what is wrong. Also refuses stages together with
// a duration: the stages are the run's length.
void CheckLoadOptions(const TLoadOptions& Options);

// The load options' lines of the program's help, each ending in '\r' as the usage text has it.
std::string LoadOptionsHelpText();

} // namespace narvo
