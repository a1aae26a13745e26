// What the NarvoTester program does, without any window: the command-line switches, the URI
// history file, the stress test files and the run from the command line. The window (fMainForm)
// and the program's start (NarvoTester.cpp) only show and pass on what these give.
#pragma once

#include "uStressRun.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace narvo {

// Run is the stress run; LoadRun is "/R <file>" followed by long options (uLoadCommandLine.h);
// Merge is "--merge", which merges load reports.
enum class TTesterSwitch { None, Help, Run, LoadRun, Merge };

// Decided from the first argument, compared exactly: "/?", "/R" or "--merge"; anything else, and
// no argument at all, means none (the window). "/R" is a load run when a later argument is a long
// option ("--name"), the stress run otherwise.
TTesterSwitch DecideTesterSwitch(const std::vector<std::string>& Args);

// The usage text, lines separated by a carriage return alone.
extern const char* const TesterUsageText;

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
};

inline constexpr const char* TestFileFilter = "SOAP Stress Test|*.sst";
inline constexpr const char* TestFileExtension = "sst";

// Saves into FileName through the INI-file service, keeping whatever else the file holds. Values
// that are empty or blank are written as "[Empty]". A row with an empty name cell carries no
// parameter and is not written. EIniFileException when the file cannot be written; the keys
// written before stay.
void SaveStressTestFile(const std::string& FileName, const TStressTestFile& Test);
// Reads a test file whole: values and parameter names are not cut at the profile functions'
// limits, so a test comes back as it was saved. A missing file reads as a test with every value
// missing. "[Empty]" values come back empty. EIniFileException when the file cannot be read.
TStressTestFile LoadStressTestFile(const std::string& FileName);

// The run a loaded test makes without a window: its texts, rows and cycle count (brought into
// 1 to 10000, as the window's spin edit does).
TStressTest StressTestFromFile(const TStressTestFile& File);

// Reads the test's WSDL and gives the test its operation's binding. When the WSDL cannot be read
// the test runs from its texts alone, as a test always could, unless it asks for the WSDL's
// SOAPAction, which is then an error. A WSDL that lacks the test's service, port or operation is
// an error that names what was asked for.
void ResolveTestBinding(TStressTest& Test);

// "NarvoTester /R <file>": loads the test file and runs it, writing the log to Out line by line
// and an error's message to Err. Returns the exit code: 0, or 1 after an error (the log written
// so far stays in Out). A missing test file is an error here.
int RunTestFromCommandLine(const std::string& FileName, std::ostream& Out, std::ostream& Err);

} // namespace narvo
