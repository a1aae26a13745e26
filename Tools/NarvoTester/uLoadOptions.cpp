/*
 * Reads, checks and shows the load run's command-line options through one table of rows, each
 * holding an option's flag, value kind, placeholder, limits, meaning of 0 or empty, and help text.
 * SetLoadOption parses one value into TLoadOptions by the row's kind and refuses bad input with
 * ELoadOptionValue. LoadOptionText writes a value back as text. CheckLoadOptions uses these two to
 * re-validate a whole TLoadOptions, feeding each non-default value through SetLoadOption again.
 * LoadOptionsHelpText lays out the same rows as help lines.
 */
#include "uLoadOptions.h"

#include "uLoadExpect.h"
#include "uLoadGates.h"
#include "uLoadStages.h"
#include "uLoadTestFile.h"

#include "toolkit/HttpTransport.h"

#include <algorithm>
#include <cstdint>

namespace narvo {

namespace {

using K = TLoadOptionKind;
using I = TLoadOptionId;

// The runner's limits: a worker is a connection and a processor, and past ten thousand one
// machine runs out of ports and memory before the service is stressed; an event loop is a
// thread, and more than a few hundred only compete for the same cores.
constexpr double MaxConcurrency = 10000;
constexpr double MaxThreads = 256;

// Min and Max bound numeric values, and a Max of 0 means no upper bound. A non-empty Zero column,
// the one before the help, allows 0 or an empty value and names what it means, as "one per core"
// does for --threads.
constexpr TLoadOptionRow Rows[] = {
    {I::Concurrency, "--concurrency", "Concurrency", "concurrency", K::Integer, "C", 1,
     MaxConcurrency, "",
     "Workers calling at once, each with its own connection (1 to 10000; default 1)."},
    {I::Threads, "--threads", "Threads", "", K::Integer, "N", 1, MaxThreads, "one per core",
     "Event loops the connections share (1 to 256; 0 or none: one per core)."},
    {I::Calls, "--calls", "Calls", "", K::Count, "N", 1, 0, "",
     "Measured calls in all, shared among the workers; warm-up calls come on top."},
    {I::Duration, "--duration", "Duration", "", K::Seconds, "S", 0, 0, "",
     "Measure for S seconds (fractions allowed); with --calls too, whichever ends first."},
    {I::Stages, "--stages", "Stages", "", K::Stages, "PLAN", 0, 0, "no stages",
     "Ramp the rate (or, without --rate, the workers in use) through stages such as "
     "10s:50,1m:200,10s:0; they are the run's length, so not with --duration."},
    {I::Rate, "--rate", "Rate", "rate_per_s", K::Rate, "R", 0, 0, "back to back",
     "Start R calls a second in all on a fixed schedule, latency counted from each call's "
     "start (0 or none: back to back)."},
    {I::Warmup, "--warmup", "Warmup", "warmup_s", K::Seconds, "S", 0, 0, "no warm-up",
     "Call for S seconds first and leave those calls out of every figure."},
    {I::Timeout, "--timeout", "", "", K::Seconds, "S", 0, 0, "",
     "Seconds one call may take, connecting included (default 30); later is timed_out."},
    {I::Endpoint, "--endpoint", "Endpoint", "endpoint", K::Url, "URL", 0, 0, "the test's URI",
     "Send the calls here (http or https) instead of the test's URI."},
    {I::CsvInputs, "--csv-inputs", "CsvFile", "", K::Path, "FILE", 0, 0, "the test's values",
     "Take each call's inputs from a row of this CSV file, whose first row names them."},
    {I::Gate, "--gate", "GateN", "", K::RepeatedText, "EXPR", 0, 0, "",
     "A pass/fail condition on the measured part, such as p99<250ms; repeat for more."},
    {I::Expect, "--expect", "ExpectN", "", K::RepeatedText, "NAME=VALUE or NAME~REGEX", 0, 0, "",
     "What an output must hold, else the call fails as wrong_value; repeat for more."},
    {I::Verbose, "--verbose", "", "", K::Flag, "", 0, 0, "",
     "Print the first call's request and answer to standard error after the run."},
    {I::JsonReport, "--json", "", "", K::Path, "FILE", 0, 0, "", "Write the report as JSON."},
    {I::CsvReport, "--csv", "", "", K::Path, "FILE", 0, 0, "",
     "Write the per-second figures as CSV."},
    {I::JUnitReport, "--junit", "", "", K::Path, "FILE", 0, 0, "",
     "Write the gates as JUnit XML, one test case per gate."},
};

[[noreturn]] void Refuse(const std::string& Why) {
  // Refusal texts begin after the flag, with a space or a colon, because CheckLoadOptions puts the
  // flag in front of them.
  throw ELoadOptionValue(Why);
}

std::string Quoted(std::string_view Text) {
  return "\"" + std::string(Text) + "\"";
}

std::string Figure(double Value) {
  return LoadFigureText(Value);
}

bool IsNumber(TLoadOptionKind Kind) {
  return Kind == K::Integer || Kind == K::Count || Kind == K::Seconds || Kind == K::Rate;
}

// A whole number within the row's limits.
uint64_t ReadWhole(const TLoadOptionRow& Row, std::string_view Text) {
  // Example: --threads "0" passes through its Zero text, while "300" is above 256 and refused with
  // the range and the meaning of 0. --calls "0" is refused, because that row has no Zero text and
  // needs 1 or more.
  uint64_t value = 0;
  const bool read = ParseLoadCount(Text, value);
  const auto number = static_cast<double>(value);
  const bool zero = read && value == 0 && !Row.Zero.empty();
  const bool within = read && number >= Row.Min && (Row.Max == 0 || number <= Row.Max);
  if (zero || within) {
    return value;
  }
  std::string what = " needs a whole number ";
  what += Row.Max == 0 ? "of " + Figure(Row.Min) + " or more"
                       : "from " + Figure(Row.Min) + " to " + Figure(Row.Max);
  if (!Row.Zero.empty()) {
    what += ", or 0 for " + std::string(Row.Zero);
  }
  Refuse(what + ", not " + Quoted(Text));
}

// A figure (seconds or a rate) within the row's limits.
double ReadFigure(const TLoadOptionRow& Row, std::string_view Text) {
  double value = 0;
  const bool read =
      Row.Kind == K::Seconds ? ParseLoadSeconds(Text, value) : ParseLoadFigure(Text, value);
  const bool zero = read && value == 0 && !Row.Zero.empty();
  // value > 0 is required even where Min is 0, so --duration and --timeout refuse 0, while --rate
  // and --warmup accept it through their Zero text.
  const bool within = read && value > 0 && value >= Row.Min && (Row.Max == 0 || value <= Row.Max);
  if (zero || within) {
    return value;
  }
  const std::string unit = Row.Kind == K::Seconds ? "seconds" : "calls a second";
  if (!Row.Zero.empty()) {
    Refuse(" needs a number of 0 or more (" + unit + "; 0: " + std::string(Row.Zero) + "), not " +
           Quoted(Text));
  }
  Refuse(" needs a number more than 0 (" + unit + "), not " + Quoted(Text));
}

} // namespace

std::span<const TLoadOptionRow> LoadOptionTable() {
  return Rows;
}

const TLoadOptionRow& LoadOption(TLoadOptionId Id) {
  for (const TLoadOptionRow& row : Rows) {
    if (row.Id == Id) {
      return row;
    }
  }
  // Reached only for an Id that has no row in the table.
  throw std::logic_error("a load option without a row");
}

const TLoadOptionRow* FindLoadOption(std::string_view Flag) {
  for (const TLoadOptionRow& row : Rows) {
    // A flag is found with or without its leading dashes: "--rate" and "rate" give the same row.
    if (row.Flag == Flag || row.Flag.substr(2) == Flag) {
      return &row;
    }
  }
  return nullptr;
}

bool ParseLoadSeconds(std::string_view Text, double& Seconds) {
  double value = 0;
  // Negative seconds fail here, before any row's limits are looked at.
  if (!ParseLoadFigure(Text, value) || value < 0) {
    return false;
  }
  Seconds = value;
  return true;
}

void SetLoadOption(TLoadOptions& Options, const TLoadOptionRow& Row, std::string_view Text) {
  TLoadOptions& o = Options;
  const std::string text(Text);
  // An empty text means what the row's Zero says; a row without a meaning for it refuses.
  if (Text.empty() && Row.Kind != K::Flag && (IsNumber(Row.Kind) || Row.Zero.empty())) {
    Refuse(Row.Kind == K::Path ? " needs a file name" : " needs a value");
  }
  switch (Row.Id) {
  case I::Concurrency: o.Concurrency = static_cast<int>(ReadWhole(Row, Text)); return;
  case I::Threads: o.Threads = static_cast<int>(ReadWhole(Row, Text)); return;
  case I::Calls: o.Calls = ReadWhole(Row, Text); return;
  case I::Duration: o.DurationSeconds = ReadFigure(Row, Text); return;
  case I::Rate: o.RatePerSecond = ReadFigure(Row, Text); return;
  case I::Warmup: o.WarmupSeconds = ReadFigure(Row, Text); return;
  case I::Timeout: o.TimeoutSeconds = ReadFigure(Row, Text); return;
  case I::Stages:
    if (!Text.empty()) {
      // The plan is built only so a parse or plan error surfaces now; what is stored is the text,
      // not the plan.
      try {
        (void)TLoadPlan(ParseStages(Text));
      } catch (const std::exception& e) {
        Refuse(" " + Quoted(Text) + " cannot be read: " + e.what());
      }
    }
    o.Stages = text;
    return;
  case I::Endpoint:
    // The refusal quotes the text after http::ScrubCredentials rather than as given.
    if (!Text.empty() && !http::IsHttpUrl(text)) {
      Refuse(" needs an http:// or https:// URL, not " + Quoted(http::ScrubCredentials(text)));
    }
    o.Endpoint = text;
    return;
  case I::CsvInputs: o.CsvFile = text; return;
  case I::Gate: try { (void)ParseGate(Text);
    } catch (const std::exception& e) {
      Refuse(" " + Quoted(Text) + " cannot be read: " + e.what());
    }
    o.Gates.push_back(text);
    return;
  case I::Expect: try { (void)ParseExpectation(text);
    } catch (const std::exception& e) {
      // ParseExpectation's message already quotes the text, so only a colon goes before it.
      Refuse(": " + std::string(e.what()));
    }
    o.Expectations.push_back(text);
    return;
  case I::Verbose:
    if (!Text.empty()) {
      Refuse(" takes no value, not " + Quoted(Text));
    }
    o.Verbose = true;
    return;
  case I::JsonReport:
  case I::CsvReport:
  // Report rows change nothing in TLoadOptions.
  case I::JUnitReport: return; // the command line keeps the file names
  }
}

std::string LoadOptionText(const TLoadOptions& Options, const TLoadOptionRow& Row) {
  switch (Row.Id) {
  case I::Concurrency: return std::to_string(Options.Concurrency);
  case I::Threads: return std::to_string(Options.Threads);
  case I::Calls: return std::to_string(Options.Calls);
  case I::Duration: return Figure(Options.DurationSeconds);
  case I::Rate: return Figure(Options.RatePerSecond);
  case I::Warmup: return Figure(Options.WarmupSeconds);
  case I::Timeout: return Figure(Options.TimeoutSeconds);
  case I::Stages: return Options.Stages;
  case I::Endpoint: return Options.Endpoint;
  case I::CsvInputs: return Options.CsvFile;
  // Verbose reads as "1" or empty, so an unset Verbose compares equal to the default.
  case I::Verbose: return Options.Verbose ? "1" : "";
  default: return "";
  }
}

void CheckLoadOptions(const TLoadOptions& Options) {
  // defaults supplies each row's unset text. scratch takes the parsed values, which are thrown
  // away, because only whether parsing throws matters.
  const TLoadOptions defaults;
  TLoadOptions scratch;
  const auto check = [&](const TLoadOptionRow& Row, const std::string& Text) {
    try {
      SetLoadOption(scratch, Row, Text);
    } catch (const ELoadOptionValue& e) {
      // Putting the flag before the refusal yields, for example, "--concurrency needs a whole
      // number ..." as an invalid_argument.
      throw std::invalid_argument(std::string(Row.Flag) + e.what());
    }
  };
  for (const TLoadOptionRow& row : Rows) {
    // Repeated texts are checked one by one below. Flag and path rows are skipped, since
    // SetLoadOption checks nothing of them beyond emptiness.
    if (row.Kind == K::RepeatedText || row.Kind == K::Flag || row.Kind == K::Path) {
      continue;
    }
    // A value at its default is the option not given (0 calls: no limit of calls).
    const std::string text = LoadOptionText(Options, row);
    if (text != LoadOptionText(defaults, row)) {
      check(row, text);
    }
  }
  for (const std::string& gate : Options.Gates) {
    check(LoadOption(I::Gate), gate);
  }
  for (const std::string& expectation : Options.Expectations) {
    check(LoadOption(I::Expect), expectation);
  }
  // The conflict is checked after every single value, so a bad value is reported before it.
  if (!Options.Stages.empty() && Options.DurationSeconds > 0) {
    throw std::invalid_argument(
        "--stages and --duration cannot go together: the stages are the run's length");
  }
}

std::string LoadOptionsHelpText() {
  constexpr size_t Column = 17;
  std::string text;
  for (const TLoadOptionRow& row : Rows) {
    std::string name = std::string(row.Flag);
    if (!row.Value.empty()) {
      name += " " + std::string(row.Value);
    }
    // The flag and its placeholder are padded to 17 columns, or get one space when longer, so the
    // help always starts after a blank. "--concurrency C", 15 characters, is padded to 17.
    name.resize(std::max(Column, name.size() + 1), ' ');
    text += "   " + name + std::string(row.Help) + "\r";
  }
  return text;
}

} // namespace narvo
