// What the NarvoTester program does, without any window: the command-line switches, the URI
// history file, the stress test files and the run from the command line. The window (fMainForm)
// and the program's start (NarvoTester.cpp) only show and pass on what these give.
#pragma once

#include "uStressRun.h"

#include "ProgramManual.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace narvo {

// Run is the stress run; LoadRun is "/R <file>" followed by long options (uLoadCommandLine.h);
// Merge is "--merge", which merges load reports.
enum class TTesterSwitch { None, Help, Run, LoadRun, Merge };

// Decided from the first argument, compared exactly: "/?", "/R" or "--merge"; anything else, and
// no argument at all, means none (the window). "/R" is a load run when a later argument is a long
// option ("--name") other than the stress run's (IsStressRunOption: the credentials, --verbose,
// --timing, --timeout and --expect, each with its value where it takes one), the stress run
// otherwise.
TTesterSwitch DecideTesterSwitch(const std::vector<std::string>& Args);

// What "/R <file>" takes besides the credentials, all off unless given, so that "/R <file>"
// alone writes what it always wrote.
struct TStressCommandOptions {
  // The first call's request and answer, and a failing call's, on standard error.
  bool Verbose = false;
  // The calls' timing line (CallTimingText) on standard output after the log.
  bool Timing = false;
  // Over the test file's Timeout= (seconds one call may take).
  std::optional<double> TimeoutSeconds;
  // Over the test file's expectations of the same outputs (MergeExpectations).
  std::vector<std::string> Expectations;
};
// Whether "--Name" (without the dashes) is an option of the stress run, and whether it takes no
// value (--verbose, --timing).
bool IsStressRunOption(std::string_view Name);
bool IsStressRunFlag(std::string_view Name);
// Reads one such option into Options, checking its value as the load run's option of the same
// name does. False for an option that is not the stress run's; std::invalid_argument naming the
// option for a value it refuses.
bool TakeStressRunOption(std::string_view Name, const std::string& Value,
                         TStressCommandOptions& Options);

// The usage text, lines separated by a carriage return alone, made from the manual's entries.
extern const std::string TesterUsageText;
// The program's manual page and shell completion: the usage text's switches and options (the
// load options from their table) with what the page says beyond them.
TProgramManual NarvoTesterManual();

// The URI history file: one entry a line, in list order. Reading takes CR, LF or CR LF as a line
// end; a missing file is an empty history. EFOpenError when the file exists but cannot be read.
std::vector<std::string> ReadUriHistory(const std::string& FileName);
// Writes every entry followed by CR LF, creating the file's folder when needed; the file is
// replaced whole, so a failed write leaves the old history. EFCreateError on failure.
void WriteUriHistory(const std::string& FileName, const std::vector<std::string>& Entries);

// A stress test as a test file (".sst") holds it.
struct TStressTestFile {
  std::string URI;
  std::string Service; // stored under the key "Services"
  std::string Port;
  std::string Operation;
  std::vector<TGridRow> Parameters; // name cells as in the grid, output rows with "OUT "
  int Cycles = -1;                  // as read: -1 when missing or not a number
  // "Connection"/"SOAPAction" and "Connection"/"Endpoint", as TStressTest holds them: written
  // only when not empty (a key left from an earlier save is removed), so a test with the
  // defaults is the file it always was.
  std::string SoapAction{};
  std::string Endpoint{};
  // [Security] User and PasswordType ("Digest" or "Text"): written only with a user (the
  // section is removed without one), so a test without credentials is the file it always was.
  // No password is ever kept in the file.
  std::string User{};
  TPasswordType PasswordType = TPasswordType::Digest;
  // [Stress Test Parameters] Timeout= (seconds, fractions allowed) and Expect1=, Expect2=...
  // (what the outputs must hold, as --expect writes it): written only when set, so a test
  // without them is the file it always was.
  double TimeoutSeconds = 0;
  std::vector<std::string> Expectations{};
};

// The section and the environment variable that hold a run's credentials.
inline constexpr const char* SecuritySection = "Security";
inline constexpr const char* PasswordVariable = "NARVO_PASSWORD";

// A password type as the file and the command line write it: "Digest" or "Text"; reading ignores
// letter case. Nothing for any other text.
std::string_view PasswordTypeText(TPasswordType Type);
std::optional<TPasswordType> PasswordTypeFromText(std::string_view Text);
// NARVO_PASSWORD's value; nothing when it is not set (an empty value is an empty password).
std::optional<std::string> PasswordFromEnvironment();

inline constexpr const char* TestFileFilter = "SOAP Stress Test|*.sst";
inline constexpr const char* TestFileExtension = "sst";

// Saves into FileName through the INI-file service, keeping whatever else the file holds. Values
// that are empty or blank are written as "[Empty]". A row with an empty name cell carries no
// parameter and is not written. EIniFileException when the file cannot be written; the keys
// written before stay.
void SaveStressTestFile(const std::string& FileName, const TStressTestFile& Test);
// Reads a test file whole: values and parameter names are not cut at the profile functions'
// limits, so a test comes back as it was saved. A missing file reads as a test with every value
// missing. "[Empty]" values come back empty. EIniFileException when the file cannot be read,
// its PasswordType is neither Digest nor Text, or its Timeout is not a number of seconds.
TStressTestFile LoadStressTestFile(const std::string& FileName);

// The run a loaded test makes without a window: its texts, rows, user and password type, and
// cycle count (brought into 1 to 10000, as the window's spin edit does). No password.
TStressTest StressTestFromFile(const TStressTestFile& File);

// Reads the test's WSDL and gives the test its operation's binding. When the WSDL cannot be read
// the test runs from its texts alone, as a test always could, unless it asks for the WSDL's
// SOAPAction, which is then an error. A WSDL that lacks the test's service, port or operation is
// an error that names what was asked for.
void ResolveTestBinding(TStressTest& Test);

// The credential options of a command line ("--user", "--password-type"), over the test file's.
struct TCredentialOptions {
  std::optional<std::string> User; // "" runs without credentials whatever the file says
  std::optional<TPasswordType> PasswordType;
};

// Gives a run without a window its credentials: the user and type from Options over the test's
// own, and with a user the password from NARVO_PASSWORD. A user without that variable is an
// Exception that says how to give the password (and never names one).
void ApplyCommandLineCredentials(TStressTest& Test, const TCredentialOptions& Options);

// "NarvoTester /R <file>": loads the test file and runs it, writing the log to Out line by line
// and an error's message to Err. Returns the exit code: 0, or 1 after an error (the log written
// so far stays in Out). A missing test file is an error here, and so is a user without a password.
// With Options: --verbose writes the first call's exchange and a failing one's to Err, --timing
// the timing line to Out after the log; an answer that does not hold what is expected fails the
// run.
int RunTestFromCommandLine(const std::string& FileName, std::ostream& Out, std::ostream& Err,
                           const TCredentialOptions& Credentials = {},
                           const TStressCommandOptions& Options = {});

} // namespace narvo
