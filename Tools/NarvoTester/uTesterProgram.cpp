/*
 * The command-line side of the tester: it builds the usage text and the manual from shared option
 * lists, decides from the arguments which mode runs, reads and writes the URI history and the .sst
 * test file, and runs a saved stress test with its log on a stream. A command-line run goes from
 * the file to a TStressTestFile, then to a TStressTest. Credentials, time-out and expectations
 * from the options are laid over it, the binding is looked up in the WSDL, and RunStressTest
 * writes through a TStreamLog. Any exception from these steps is caught in RunTestFromCommandLine
 * and gives exit code 1.
 */
#include "uTesterProgram.h"

#include "uBindingCall.h"
#include "uLoadExpect.h"
#include "uLoadOptions.h"
#include "uLoadTestFile.h"

#include "ProgramFiles.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/IniFiles.h"
#include "platform/Strings.h"
#include "toolkit/HttpTransport.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>

namespace narvo {

namespace {

// Section and key names of the test file. kEmpty is written for a parameter whose value is blank,
// and reading it back gives an empty value.
constexpr const char* kConnection = "Connection";
constexpr const char* kParameters = "Parameters";
constexpr const char* kStress = "Stress Test Parameters";
constexpr const char* kEmpty = "[Empty]";
constexpr const char* kSoapAction = "SOAPAction";
constexpr const char* kEndpoint = "Endpoint";
constexpr const char* kUser = "User";
constexpr const char* kPasswordType = "PasswordType";
constexpr const char* kTimeout = "Timeout";
// A history is a list a person scrolls through; anything larger is not one.
constexpr uintmax_t MaxHistorySize = 64u * 1024u * 1024u;

// The log of a command-line run: every line goes out at once, so what was written before an
// error is there even if the program is stopped.
class TStreamLog : public IStressLog {
public:
  // Only a reference is kept, so the stream must outlive the log; in RunTestFromCommandLine, Out
  // does.
  explicit TStreamLog(std::ostream& Out) : out_(Out) {}
  void AddLogLine(const std::string& Text) override { out_ << Text << '\n' << std::flush; }

private:
  std::ostream& out_;
};

} // namespace

namespace {

using A = TArgumentKind;

// Used both in the usage text and in the manual's synopsis, so the two give the same merge line.
const char* const MergeSynopsis =
    "NarvoTester --merge <Out.json> <In.json>... [--gate EXPR]... [--csv FILE] [--junit FILE]";
const char* const MergeText =
    "merges the JSON reports of runs made side by side into one and prints its summary";
const char* const PasswordText = "the environment variable holding the password; it is never "
                                 "written to the test file, and a run with a user fails without it";
const char* const SecurityFileText =
    "[Security] User=NAME and PasswordType=Digest or Text (default Digest) in the test file";

// The argument kind tells the manual and the completion what follows a switch: nothing after /?, a
// file after /R.
std::vector<TManualEntry> TesterSwitches() {
  return {{"/?", "", "Displays this help", A::None},
          {"/R", "TESTFILE",
           "Runs the saved stress test without showing the main form and writes its log to "
           "standard output (non-interactive)",
           A::File}};
}

// The password is not among these; it is listed on its own through PasswordVariable and
// PasswordText.
std::vector<TManualEntry> CredentialOptions() {
  return {
      {"--user", "NAME", "the user name, over the test file's (--user \"\" sends none)", A::Text},
      {"--password-type", "digest|text", "how the password is sent, over the test file's",
       A::Choice}};
}

// The load options as the manual and the completion list them: the table's rows.
std::vector<TManualEntry> LoadOptionEntries() {
  // Maps each table row's kind to an argument kind: Flag gives None, Path gives File, and every
  // other kind gives Text.
  std::vector<TManualEntry> entries;
  for (const TLoadOptionRow& row : LoadOptionTable()) {
    const A argument = row.Kind == TLoadOptionKind::Flag   ? A::None
                       : row.Kind == TLoadOptionKind::Path ? A::File
                                                           : A::Text;
    entries.push_back(
        {std::string(row.Flag), std::string(row.Value), std::string(row.Help), argument});
  }
  return entries;
}

// What the stress run takes besides the credentials (IsStressRunOption): its own --timing, and
// three of the load run's rows, whose values it checks alike.
std::vector<TManualEntry> StressRunEntries() {
  // The result is --timing first, then the rows for verbose, timeout and expect in that order.
  std::vector<TManualEntry> entries = {
      {"--timing", "", "Write the calls' shortest, mean and longest time after the log", A::None}};
  for (const TLoadOptionId id :
       {TLoadOptionId::Verbose, TLoadOptionId::Timeout, TLoadOptionId::Expect}) {
    // LoadOptionEntries builds a fresh vector on each pass, so moving an entry out of it leaves
    // the table as it was.
    for (TManualEntry& entry : LoadOptionEntries()) {
      if (entry.Term == LoadOption(id).Flag) {
        entries.push_back(std::move(entry));
      }
    }
  }
  return entries;
}

// The exit codes of a load run or a merge; the stress run's are the first two.
std::vector<TManualEntry> LoadExitCodes() {
  // The order matters: NarvoTesterManual extends the texts of entries 1 and 2 by index.
  return {{"0", "", "done", A::None},
          {"1", "", "an error", A::None},
          {"2", "", "a gate failed", A::None}};
}

// A credential line of the usage text: the option and its value in a column of 17, at least
// two spaces before the text.
std::string CredentialLine(const std::string& Name, const std::string& Text) {
  // Example: "--user NAME" has 11 characters, so 6 spaces follow and the text starts 20 characters
  // in. Any name of 15 characters or more gets exactly 2 spaces.
  constexpr size_t Column = 17;
  return "   " + Name + std::string(Name.size() + 2 > Column ? 2 : Column - Name.size(), ' ') +
         Text + "\r";
}

std::string BuildTesterUsageText() {
  // "\r" ends each line of this text, including the one added by each CredentialLine.
  std::string text = "Usage: NarvoTester [switch] [Test File]\r\r"
                     "Switch can be:\r";
  for (const TManualEntry& entry : TesterSwitches()) {
    text += "   " + entry.Term + " - " + entry.Text + "\r";
  }
  // The stress run's options, from the entries the manual lists; without a load option /R stays
  // a stress run.
  text += "\rStress run: NarvoTester /R <Test File> [option ...]\r";
  for (const TManualEntry& entry : StressRunEntries()) {
    // Entries with no value, such as --timing and --verbose, show the option alone.
    text += CredentialLine(entry.Value.empty() ? entry.Term : entry.Term + " " + entry.Value,
                           entry.Text);
  }
  // The load options' lines come from their table, so the help says what the parser takes.
  text += "\r"
          "Load run: NarvoTester /R <Test File> --option VALUE ... (or --option=VALUE)\r" +
          LoadOptionsHelpText() +
          "   The test file's [Load] section gives the defaults; options override them\r" +
          MergeSynopsis + "\r   " + MergeText + "\r" + "Exit code of a load run or a merge:";
  const std::vector<TManualEntry> codes = LoadExitCodes();
  for (size_t i = 0; i < codes.size(); ++i) {
    // Gives " 0 done, 1 an error, 2 a gate failed" after the colon.
    text += (i == 0 ? " " : ", ") + codes[i].Term + " " + codes[i].Text;
  }
  text += "\r\r"
          "Credentials (a WS-Security UsernameToken in every call, for /R and load runs):\r"
          "   ";
  text += SecurityFileText;
  text += "\r";
  for (const TManualEntry& entry : CredentialOptions()) {
    text += CredentialLine(entry.Term + " " + entry.Value, entry.Text);
  }
  text += CredentialLine(PasswordVariable, PasswordText);
  text.pop_back(); // the last line has no end
  return text;
}

} // namespace

// Built once when the program starts, then used as a plain string.
const std::string TesterUsageText = BuildTesterUsageText();

// After the insert and push_back below, the option groups run in this order: Switches, Merge,
// Stress run options, Load options, Credentials, Options of --merge.
TProgramManual NarvoTesterManual() {
  TProgramManual m;
  m.Name = "NarvoTester";
  m.Summary = "call a SOAP operation many times, measure it and run load tests";
  m.Synopsis = {"NarvoTester",
                "NarvoTester /R TESTFILE [--user NAME] [--password-type digest|text] [--verbose] "
                "[--timing] [--timeout S] [--expect EXPECTATION]...",
                "NarvoTester /R TESTFILE --option VALUE ... (or --option=VALUE)", MergeSynopsis,
                "NarvoTester /?"};
  m.Description = {
      "NarvoTester calls one operation of a web service, chosen from its WSDL document, a given "
      "number of times and logs its outputs, the time each call took and the calls a second. "
      "Without a switch it opens its window, where a test is set up, run and saved as a test "
      "file (.sst); the window's Load page runs load tests with many connections and plots "
      "them.",
      "/R runs a saved test without any window and writes its log to standard output; the "
      "stress run options below change what it writes and checks. With any other load "
      "option it is a load run instead: many workers, each with its own connection, call "
      "at once or at a fixed rate for a number of calls or a time, and a summary with latency "
      "percentiles goes to standard output while reports go to files. The test file's [Load] "
      "section gives the defaults; options override them.",
      std::string("--merge ") + MergeText + ", checking the gates against the merged figures.",
      std::string("Credentials: a WS-Security UsernameToken goes in every call, for /R and load "
                  "runs, when the test names a user: ") +
          SecurityFileText + ", or the options below. The password comes only from " +
          PasswordVariable + "."};
  m.Options = {{"Switches", "", TesterSwitches()},
               {"Stress run options", "/R", StressRunEntries()},
               {"Load options", "/R", LoadOptionEntries()},
               {"Credentials", "/R", CredentialOptions()}};
  // --merge takes the load options that act on the figures it merges.
  TManualOptions merge{"Options of --merge", "--merge", {}};
  for (const TManualEntry& entry : LoadOptionEntries()) {
    // The three flags are matched against the load table's own flag texts, so a renamed flag still
    // matches.
    if (entry.Term == LoadOption(TLoadOptionId::Gate).Flag ||
        entry.Term == LoadOption(TLoadOptionId::CsvReport).Flag ||
        entry.Term == LoadOption(TLoadOptionId::JUnitReport).Flag) {
      merge.Entries.push_back(entry);
    }
  }
  m.Options.insert(m.Options.begin() + 1,
                   {"Merge", "", {{"--merge", "OUT.json IN.json...", MergeText, A::File}}});
  m.Options.push_back(std::move(merge));
  m.Environment = ProgramEnvironment();
  // The password variable is put first, ahead of the program's common environment entries.
  m.Environment.insert(m.Environment.begin(), {PasswordVariable, "", PasswordText, A::None});
  m.Files = {{"*.sst", "",
              "Test files: the URI, service, port, operation, parameters and cycles of a test, "
              "its [Security] user and password type (never a password) and its [Load] "
              "section.",
              A::None},
             {"$XDG_CONFIG_HOME/narvo/NarvoTester.ini", "",
              "The window's history of WSDL URIs ($HOME/.config/narvo/ when XDG_CONFIG_HOME is "
              "not set; beside the program when its folder can be written).",
              A::None}};
  // Copies all three codes before indexes 1 and 2 are used below, so those two entries exist.
  for (const TManualEntry& code : LoadExitCodes()) {
    m.ExitStatus.push_back(code);
  }
  m.ExitStatus[1].Text += " (a bad option, a test file or report that cannot be read or written; "
                          "in a load run also no call reaching the service at all)";
  m.ExitStatus[2].Text += " (load runs and merges only)";
  m.Examples = {
      {"NarvoTester /R calc.sst", "", "Runs the saved test and prints its log.", A::None},
      {"NARVO_PASSWORD=secret NarvoTester /R calc.sst --user alice", "",
       "The same test with a WS-Security UsernameToken for alice.", A::None},
      {"NarvoTester /R calc.sst --concurrency 8 --duration 30 --json run.json --gate "
       "'p99<250ms'",
       "",
       "Eight connections for 30 seconds; exit code 2 when the 99th percentile is 250 ms or more.",
       A::None},
      {"NarvoTester --merge all.json run-0.json run-1.json --gate 'p99<250ms'", "",
       "Merges the reports of two runs made side by side and checks a gate on the whole.",
       A::None}};
  m.SeeAlso = {"NarvoGen(1)"};
  return m;
}

// The names come without their leading "--". Any "--" name outside these six makes /R a load run,
// as DecideTesterSwitch shows.
bool IsStressRunOption(std::string_view Name) {
  return Name == "user" || Name == "password-type" || Name == "verbose" || Name == "timing" ||
         Name == "timeout" || Name == "expect";
}

// These two take no value, so DecideTesterSwitch does not skip the argument after them.
bool IsStressRunFlag(std::string_view Name) {
  return Name == "verbose" || Name == "timing";
}

// Returns false for a name this function leaves to others: a load option, or a credential, which
// is read into TCredentialOptions. It needs FindLoadOption to find a row for verbose, timeout and
// expect, because the result is dereferenced.
bool TakeStressRunOption(std::string_view Name, const std::string& Value,
                         TStressCommandOptions& Options) {
  if (!IsStressRunOption(Name) || Name == "user" || Name == "password-type") {
    return false;
  }
  if (Name == "timing") {
    if (!Value.empty()) {
      throw std::invalid_argument("--timing takes no value, not \"" + Value + "\"");
    }
    Options.Timing = true;
    return true;
  }
  // The load run's own rows check the values, so both runs take and refuse the same.
  const TLoadOptionRow& row = *FindLoadOption(Name);
  // A throwaway TLoadOptions: only the check and, for the time-out, the parsed seconds are kept
  // from it.
  TLoadOptions read;
  try {
    SetLoadOption(read, row, Value);
  } catch (const ELoadOptionValue& e) {
    // The message is the row's flag followed by the load parser's message.
    throw std::invalid_argument(std::string(row.Flag) + e.what());
  }
  if (row.Id == TLoadOptionId::Verbose) {
    Options.Verbose = true;
  } else if (row.Id == TLoadOptionId::Timeout) {
    Options.TimeoutSeconds = read.TimeoutSeconds;
  } else {
    // Each --expect is kept as written, in the given order, and a repeated option adds one more.
    Options.Expectations.push_back(Value);
  }
  return true;
}

// Args[0] is the program, so only Args[1] picks the mode. Anything other than /?, /R or --merge
// gives None.
TTesterSwitch DecideTesterSwitch(const std::vector<std::string>& Args) {
  const std::string first = Args.size() > 1 ? Args[1] : std::string();
  if (first == "/?") {
    return TTesterSwitch::Help;
  }
  if (first == "/R") {
    // Arguments not starting with "--", such as the test file, are passed over. Example: "/R t.sst
    // --user --x --timing" skips "--x" as --user's value and ends as Run. "/R t.sst --concurrency
    // 8" ends as LoadRun.
    for (size_t i = 2; i < Args.size(); ++i) {
      if (Args[i].rfind("--", 0) != 0) {
        continue;
      }
      const size_t eq = Args[i].find('=');
      // Without '=', eq - 2 wraps to a huge count, so substr takes the rest of the argument. A
      // bare "--" gives an empty name and so a load run.
      const std::string_view name = std::string_view(Args[i]).substr(2, eq - 2);
      if (!IsStressRunOption(name)) {
        return TTesterSwitch::LoadRun;
      }
      if (eq == std::string::npos && !IsStressRunFlag(name)) {
        ++i; // its value, which may itself begin with "--"
      }
    }
    return TTesterSwitch::Run;
  }
  if (first == "--merge") {
    return TTesterSwitch::Merge;
  }
  return TTesterSwitch::None;
}

// Reads at most MaxHistorySize bytes. No content gives an empty list, and a read failure leaves as
// EFOpenError with the file name.
std::vector<std::string> ReadUriHistory(const std::string& FileName) {
  std::vector<std::string> entries;
  std::optional<std::string> content;
  try {
    content = ReadFileContent(FileName, MaxHistorySize);
  } catch (const EInOutError& e) {
    throw EFOpenError("Cannot open file \"" + FileName + "\". " + e.Message());
  }
  const std::string text = content.value_or(std::string());
  std::string line;
  bool pending = false; // a line has begun and not yet ended
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // CR, LF and CRLF each end a line, and empty lines stay as empty entries. Example:
    // "a\r\n\r\nb" gives "a", "" and "b".
    if (c == '\r' || c == '\n') {
      entries.push_back(line);
      line.clear();
      pending = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
    } else {
      line += c;
      pending = true;
    }
  }
  // A last line with no line break still counts. Text ending in a break adds no empty entry after
  // it.
  if (pending) {
    entries.push_back(line);
  }
  return entries;
}

// Each entry is written with CRLF after it, so ReadUriHistory gives back the same list for entries
// that hold no line breaks.
void WriteUriHistory(const std::string& FileName, const std::vector<std::string>& Entries) {
  std::string content;
  for (const std::string& entry : Entries) {
    content += entry;
    content += "\r\n";
  }
  // The user's configuration folder may not exist yet; a folder beside the program does.
  const auto folder = std::filesystem::path(FileName).parent_path();
  if (!folder.empty()) {
    // The error code of create_directories is not looked at. Only ReplaceFileContent's failure is
    // raised, as EFCreateError.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
  }
  try {
    ReplaceFileContent(FileName, content);
  } catch (const EInOutError& e) {
    throw EFCreateError("Cannot create file \"" + FileName + "\". " + e.Message());
  }
}

std::string_view PasswordTypeText(TPasswordType Type) {
  // Every value other than Text is written as "Digest".
  return Type == TPasswordType::Text ? "Text" : "Digest";
}

std::optional<TPasswordType> PasswordTypeFromText(std::string_view Text) {
  // Matches with SameText against the two texts PasswordTypeText gives. No match gives nullopt,
  // which the loader reports as an error.
  for (const TPasswordType type : {TPasswordType::Digest, TPasswordType::Text}) {
    if (SameText(Text, PasswordTypeText(type))) {
      return type;
    }
  }
  return std::nullopt;
}

std::optional<std::string> PasswordFromEnvironment() {
  // A variable that is set but empty gives an empty password, not nullopt.
  const char* value = std::getenv(PasswordVariable);
  if (!value) {
    return std::nullopt;
  }
  return std::string(value);
}

// Writes the connection, parameters, cycles, time-out, expectations, SOAPAction, endpoint and
// security user in turn. The password is not among the keys written.
void SaveStressTestFile(const std::string& FileName, const TStressTestFile& Test) {
  TIniFile ini(FileName, TIniReadLimits::None);
  ini.WriteString(kConnection, "URI", Test.URI);
  ini.WriteString(kConnection, "Services", Test.Service);
  ini.WriteString(kConnection, "Port", Test.Port);
  ini.WriteString(kConnection, "Operation", Test.Operation);
  // One write of the file for all rows: row by row, a large grid would rewrite it once per row.
  std::vector<std::pair<std::string, std::string>> parameters;
  parameters.reserve(Test.Parameters.size());
  for (const TGridRow& row : Test.Parameters) {
    // A row whose name is blank after trimming is not saved. A value that is blank after trimming,
    // even one of spaces only, is saved as kEmpty and loads back as empty.
    if (Trim(row.Name).empty()) {
      continue;
    }
    parameters.emplace_back(row.Name, Trim(row.Value).empty() ? kEmpty : row.Value);
  }
  ini.WriteStrings(kParameters, parameters);
  ini.WriteInteger(kStress, "Cycles", Test.Cycles);
  // A time-out of 0 or less means the processor's own, so its key is removed rather than written
  // as 0.
  if (Test.TimeoutSeconds > 0) {
    ini.WriteString(kStress, kTimeout, LoadFigureText(Test.TimeoutSeconds));
  } else if (ini.ValueExists(kStress, kTimeout)) {
    ini.DeleteKey(kStress, kTimeout);
  }
  WriteNumberedKeys(ini, kStress, LoadOption(TLoadOptionId::Expect).FileKey, Test.Expectations);
  // After every key the file always had, so a file saved with the defaults keeps its layout.
  for (const auto& [key, value] :
       {std::pair{kSoapAction, &Test.SoapAction}, std::pair{kEndpoint, &Test.Endpoint}}) {
    if (!value->empty()) {
      ini.WriteString(kConnection, key, *value);
    } else if (ini.ValueExists(kConnection, key)) {
      ini.DeleteKey(kConnection, key);
    }
  }
  // Without a user the whole [Security] section is erased, password type included.
  if (!Test.User.empty()) {
    ini.WriteString(SecuritySection, kUser, Test.User);
    ini.WriteString(SecuritySection, kPasswordType,
                    std::string(PasswordTypeText(Test.PasswordType)));
  } else if (ini.SectionExists(SecuritySection)) {
    ini.EraseSection(SecuritySection);
  }
}

// Reads the same keys SaveStressTestFile writes. Parameters come back in the order the section
// lists them.
TStressTestFile LoadStressTestFile(const std::string& FileName) {
  const TIniFile ini(FileName, TIniReadLimits::None);
  TStressTestFile test;
  test.URI = ini.ReadString(kConnection, "URI", "");
  test.Service = ini.ReadString(kConnection, "Services", "");
  test.Port = ini.ReadString(kConnection, "Port", "");
  test.Operation = ini.ReadString(kConnection, "Operation", "");
  for (const std::string& key : ini.ReadSection(kParameters)) {
    TGridRow row{key, ini.ReadString(kParameters, key, "")};
    if (row.Value == kEmpty) {
      row.Value.clear();
    }
    test.Parameters.push_back(std::move(row));
  }
  // A missing Cycles reads as -1, which ClampCycles in StressTestFromFile turns into 1.
  test.Cycles = ini.ReadInteger(kStress, "Cycles", -1);
  const std::string timeout = ini.ReadString(kStress, kTimeout, "");
  // An empty Timeout keeps the test's default. Any other text must parse as seconds, or loading
  // fails with the key and section named.
  if (!timeout.empty() && !ParseLoadSeconds(timeout, test.TimeoutSeconds)) {
    throw EIniFileException("The test file \"" + FileName + "\" has Timeout=" + timeout + " in [" +
                            kStress + "]; it must be a number of seconds (0: none)");
  }
  test.Expectations = ReadNumberedKeys(ini, kStress, LoadOption(TLoadOptionId::Expect).FileKey);
  test.SoapAction = ini.ReadString(kConnection, kSoapAction, "");
  test.Endpoint = ini.ReadString(kConnection, kEndpoint, "");
  test.User = ini.ReadString(SecuritySection, kUser, "");
  const std::string type = ini.ReadString(SecuritySection, kPasswordType, "");
  // A missing PasswordType keeps the default, while an unknown one is an error, not a silent
  // default.
  if (!type.empty()) {
    const auto parsed = PasswordTypeFromText(type);
    if (!parsed) {
      throw EIniFileException("The test file \"" + FileName + "\" has PasswordType=" + type +
                              " in [Security]; it must be Digest or Text");
    }
    test.PasswordType = *parsed;
  }
  return test;
}

// Cycles are clamped to 1 to 10000: 20000 gives 10000 and -1 gives 1. Password and Binding stay
// empty, to be filled by ApplyCommandLineCredentials and ResolveTestBinding.
TStressTest StressTestFromFile(const TStressTestFile& File) {
  TStressTest test;
  test.URI = File.URI;
  test.Service = File.Service;
  test.Port = File.Port;
  test.Operation = File.Operation;
  test.Rows = File.Parameters;
  test.Cycles = ClampCycles(File.Cycles);
  test.SoapAction = File.SoapAction;
  test.Endpoint = File.Endpoint;
  test.User = File.User;
  test.PasswordType = File.PasswordType;
  test.TimeoutSeconds = File.TimeoutSeconds;
  test.Expectations = File.Expectations;
  return test;
}

// The options override the file only where they are given; --user "" gives an empty user, so no
// password is read.
void ApplyCommandLineCredentials(TStressTest& Test, const TCredentialOptions& Options) {
  if (Options.User) {
    Test.User = *Options.User;
  }
  if (Options.PasswordType) {
    Test.PasswordType = *Options.PasswordType;
  }
  // Cleared first, so the password can only come from the environment variable, and only when
  // there is a user.
  Test.Password.clear();
  if (Test.User.empty()) {
    return;
  }
  const auto password = PasswordFromEnvironment();
  if (!password) {
    throw Exception("User \"" + Test.User + "\" needs a password: set the environment variable " +
                    PasswordVariable + " (or run without a user: --user \"\")");
  }
  Test.Password = *password;
}

// A WSDL that cannot be read is no error unless the SOAPAction must come from it. Otherwise the
// binding stays empty and the run works from the texts alone. The URI in the message has its
// credentials scrubbed.
void ResolveTestBinding(TStressTest& Test) {
  wsdlschema::TSchemaView view;
  try {
    view = LoadTesterView(Test.URI);
  } catch (const std::exception& e) {
    if (Test.SoapAction == SoapActionFromWsdl) {
      throw Exception("The SOAPAction is to come from the WSDL, but the WSDL \"" +
                      http::ScrubCredentials(Test.URI) + "\" cannot be read: " + e.what());
    }
    return;
  }
  Test.Binding = FindBindingCall(view, Test.Service, Test.Port, Test.Operation);
}

// Returns 0 when the run completes and 1 on any exception. The log and the timing line go to Out;
// errors and verbose exchanges go to Err.
int RunTestFromCommandLine(const std::string& FileName, std::ostream& Out, std::ostream& Err,
                           const TCredentialOptions& Credentials,
                           const TStressCommandOptions& Options) {
  try {
    if (FileName.empty()) {
      throw EFOpenError("No test file given. Usage: NarvoTester /R <Test File>");
    }
    std::error_code ec;
    // status is given an error code, so a path that cannot be examined counts as missing instead
    // of throwing a filesystem error.
    if (!std::filesystem::exists(std::filesystem::status(FileName, ec))) {
      throw EFOpenError("Cannot open test file \"" + FileName + "\". No such file");
    }
    TStressTest test = StressTestFromFile(LoadStressTestFile(FileName));
    // Before the WSDL is read: a run that cannot send its credentials sends nothing.
    ApplyCommandLineCredentials(test, Credentials);
    // A --timeout on the command line replaces the file's value, even when it is 0.
    if (Options.TimeoutSeconds) {
      test.TimeoutSeconds = *Options.TimeoutSeconds;
    }
    // The file's expectations and the command line's are combined through MergeExpectations before
    // the run reads them.
    test.Expectations = MergeExpectations(test.Expectations, Options.Expectations);
    ResolveTestBinding(test);
    TStreamLog log(Out);
    TStressRunControl control;
    if (Options.Verbose) {
      // Standard error, as the load run's: standard output stays the log a script reads.
      control.OnExchange = [&Err](const TStressExchange& Exchange) {
        // Only the first call's exchange and failing ones are printed. A later successful call's
        // exchange, which the run also gives, is dropped.
        if (Exchange.Cycle != 1 && !Exchange.Failed) {
          return; // the last call's, which the window shows
        }
        Err << "Cycle " << Exchange.Cycle << (Exchange.Failed ? " failed" : "")
            << ", request and answer:\n"
            << Exchange.Text << (Exchange.Text.ends_with('\n') ? "" : "\n") << std::flush;
      };
    }
    const TStressRunResult result = RunStressTest(test, log, SystemRunClock(), control);
    // The timing line follows the log, so it comes after the completed banner on standard output.
    if (Options.Timing) {
      Out << CallTimingText(result) << '\n' << std::flush;
    }
    return 0;
  } catch (const std::exception& e) {
    // Out is flushed before the error line, so a script reading both streams sees the log lines
    // written before the failure.
    Out << std::flush;
    Err << "NarvoTester: " << StressErrorText(e) << '\n' << std::flush;
  } catch (...) {
    Out << std::flush;
    Err << "NarvoTester: Unknown error\n" << std::flush;
  }
  return 1;
}

} // namespace narvo
