// The load run and the merge of load reports from the command line, without any window:
//
//   NarvoTester /R <test.sst> --concurrency 8 --duration 30 --json run.json --gate 'p99<50ms'
//       --expect Result=5
//   NarvoTester --merge all.json run-0.json run-1.json [--gate EXPR]...
//
// Options are GNU-style long options, "--name VALUE" or "--name=VALUE". Exit codes: 0 done,
// 1 an error (a bad option, a test file or report that cannot be read, no call reaching the
// service at all, a report that cannot be written), 2 a gate failed.
#pragma once

#include "uLoadRun.h"
#include "uTesterProgram.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace narvo {

inline constexpr int LoadExitOk = 0;
inline constexpr int LoadExitError = 1;
inline constexpr int LoadExitGateFailed = 2;

struct TLoadCommandLine {
  std::string TestFile;
  TLoadOptions Options;
  std::string JsonFile;
  std::string CsvFile;
  std::string JUnitFile;
  TCredentialOptions Credentials;
};

// The stress run's command line: "/R <file>" with no option but the stress run's own
// (IsStressRunOption).
struct TStressCommandLine {
  std::string TestFile;
  TCredentialOptions Credentials;
  TStressCommandOptions Options;
};
TStressCommandLine ParseStressCommandLine(const std::vector<std::string>& Args);
// "NarvoTester /R <file> [--user NAME] [--password-type digest|text] [--verbose] [--timing]
// [--timeout S] [--expect E]...": as RunTestFromCommandLine, and exit code 1 for a bad option.
int RunStressFromCommandLine(const std::vector<std::string>& Args, std::ostream& Out,
                             std::ostream& Err);

// Reads "/R <file> --option ..." (Args as main gets them) over Defaults, which the run takes
// from the test file's [Load] section: an option given replaces the file's figure or endpoint;
// --gate adds to the file's gates (they are the test's own pass conditions, and a line that
// asks for one more should not quietly drop them); --expect NAME... replaces the file's
// expectations of that output and keeps the others. std::invalid_argument with a message that
// names the option and says what is wrong.
TLoadCommandLine ParseLoadCommandLine(const std::vector<std::string>& Args,
                                      const TLoadOptions& Defaults = {});

// Runs the load run the arguments ask for: the summary goes to Out, errors to Err, and a
// progress line to Err: with ShowProgress (Err is a terminal) refreshed in place about twice a
// second, otherwise (a log) a line "progress: ..." of its own every 5 seconds. Returns the exit
// code.
int RunLoadFromCommandLine(const std::vector<std::string>& Args, std::ostream& Out,
                           std::ostream& Err, bool ShowProgress);

// "--merge OUT IN..." (Args as main gets them): reads the reports, merges them as one run made
// by all their runners, checks the gates given, writes OUT (and --csv, --junit when given) and
// prints the summary. Returns the exit code.
int MergeLoadReportsFromCommandLine(const std::vector<std::string>& Args, std::ostream& Out,
                                    std::ostream& Err);

} // namespace narvo
