// NarvoTester run as a real process: the usage, a saved test run from the command line against
// a service on loopback, what a failure leaves on standard output and standard error, and the
// window program started off screen.
#include "../narvotester/Soap12Service.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "TesterService.h"

#include "uTesterProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

using namespace narvo;
using narvo::test::EnvironmentWithoutDisplay;
using narvo::test::EnvironmentWithPassword;
using narvo::test::ReadFile;
using narvo::test::RunProgram;
using narvo::test::Soap12Service;
using narvo::test::Soap12TestFileText;
using narvo::test::TempDir;
using narvo::test::TesterService;
using narvo::test::TRun;
using narvo::test::TSeenCall;

namespace {

namespace fs = std::filesystem;

// Running a copy inside the temporary directory lets a test check what the program writes beside
// itself, as the NarvoTester.ini check at the end of RunWritesTheLogTheWindowWouldWrite does.
std::string CopyOfProgram(const TempDir& Dir) {
  return narvo::test::CopyOfProgram(Dir.Path().string(), NARVOTESTER_EXE);
}

std::string SavedTest(const TempDir& Dir, const std::string& Url, const std::string& Operation,
                      const std::string& Parameters, int Cycles) {
  // Only the URI, operation, parameter lines and cycle count vary; the service and port are always
  // Calc and CalcSoapPort. Parameters must end in a newline of their own, so "a=2\nb=3\nOUT
  // Result=\n" with Cycles 5 ends the file with "[Stress Test Parameters]\nCycles=5\n". The path
  // returned by Dir.Write is what /R is given.
  return Dir.Write("test.sst",
                   "[Connection]\nURI=" + Url + "\nServices=Calc\nPort=CalcSoapPort\nOperation=" +
                       Operation + "\n\n[Parameters]\n" + Parameters +
                       "\n[Stress Test Parameters]\nCycles=" + std::to_string(Cycles) + "\n");
}

// The log with the clock's figures masked.
std::string Masked(std::string Log) {
  // In std::regex the dot stops at a newline, so ".*" masks only the rest of that line and the
  // lines after it are kept.
  Log = std::regex_replace(Log, std::regex("(Started at |Finished at ).*"), "$1<time>");
  // Only the digits are replaced, so anything else left on the line still shows in the compared
  // text; "Total run time (seconds) 3" becomes "Total run time (seconds) <n>".
  Log = std::regex_replace(Log, std::regex("(Total run time \\(seconds\\) )[0-9]+"), "$1<n>");
  // The rate may not be a whole number, so the whole rest of the line is masked rather than digits
  // only.
  return std::regex_replace(Log, std::regex("(Requests per second ).*"), "$1<rate>");
}

TEST(TesterCommandLine, HelpPrintsTheUsage) {
  TempDir dir;
  // A test file after /? must not be opened: the run still exits 0 and leaves standard error
  // empty.
  const TRun run = RunProgram(CopyOfProgram(dir), {"/?", "ignored.sst"});
  EXPECT_EQ(run.ExitCode, 0);
  // The switches' lines as they always were, then the load run's options.
  const std::string switches = "Usage: NarvoTester [switch] [Test File]\n\n"
                               "Switch can be:\n"
                               "   /? - Displays this help\n"
                               "   /R - Runs the saved stress test without showing the main form "
                               "and writes its log to standard output (non-interactive)\n";
  // substr from position 0 never throws, so a shorter output gives a shorter string and a plain
  // mismatch.
  EXPECT_EQ(run.Out.substr(0, switches.size()), switches);
  EXPECT_NE(run.Out.find("\n   --concurrency C "), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("\n   --expect NAME=VALUE or NAME~REGEX "), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("\nNarvoTester --merge "), std::string::npos) << run.Out;
  // The stress run's own options, between the switches and the load run.
  const size_t stress = run.Out.find("\nStress run: NarvoTester /R <Test File> [option ...]\n");
  ASSERT_NE(stress, std::string::npos) << run.Out;
  // The two checks together place --timing between the stress heading and the load heading. A
  // missing --timing gives npos, which passes this check but always fails the next one.
  EXPECT_GT(run.Out.find("\n   --timing "), stress) << run.Out;
  EXPECT_LT(run.Out.find("\n   --timing "), run.Out.find("\nLoad run: ")) << run.Out;
  EXPECT_EQ(run.Err, "");
}

// The credentials are documented after every line that was there before.
TEST(TesterCommandLine, HelpDocumentsTheCredentialsAfterTheOldLines) {
  TempDir dir;
  const TRun run = RunProgram(CopyOfProgram(dir), {"/?"});
  EXPECT_EQ(run.ExitCode, 0);
  const size_t exitCodes = run.Out.find("Exit code of a load run or a merge: 0 done, 1 an error, "
                                        "2 a gate failed\n");
  ASSERT_NE(exitCodes, std::string::npos) << run.Out;
  for (const char* line :
       {"\n   [Security] User=NAME and PasswordType=Digest or Text", "\n   --user NAME ",
        "\n   --password-type digest|text ", "\n   NARVO_PASSWORD "}) {
    // Each credential line must come after the exit-code line, so the earlier lines of the usage
    // keep their places.
    EXPECT_GT(run.Out.find(line), exitCodes) << line;
  }
}

// A SOAP 1.2 port called from the command line with the test file's user and the password from
// the environment; the options override the file; the password shows nowhere.
TEST(TesterCommandLine, Soap12RunCarriesTheUsernameTokenOfTheFileOrTheOptions) {
  // The password holds a space, and only its first four characters are searched for later, so a
  // partly written password is still found.
  const std::string password = "pa55 word";
  Soap12Service service(password);
  TempDir dir;
  const std::string exe = CopyOfProgram(dir);
  const std::string test = dir.Write("t.sst", Soap12TestFileText(service.Url(), 2, "User=alice\n"));

  TRun run = RunProgram(exe, {"/R", test}, EnvironmentWithPassword(password));
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find("Cycle 2 results:\n   AddResult=\"5\"\n"), std::string::npos) << run.Out;
  std::vector<TSeenCall> seen = service.Seen();
  ASSERT_EQ(seen.size(), 2u);
  for (const TSeenCall& call : seen) {
    // rfind with position 0 is a starts-with test, so parameters after the media type are allowed.
    EXPECT_EQ(call.ContentType.rfind("application/soap+xml", 0), 0u) << call.ContentType;
    EXPECT_EQ(call.User, "alice");
    EXPECT_TRUE(call.DigestMatches) << call.Body;
  }
  // Each call must carry a nonce of its own.
  EXPECT_NE(seen[0].Nonce, seen[1].Nonce);

  // The service's Seen list keeps growing across runs, so this run's calls are entries 2 and 3 and
  // seen[3] is its last call.
  run = RunProgram(exe, {"/R", test, "--user", "bob", "--password-type=text"},
                   EnvironmentWithPassword(password));
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  seen = service.Seen();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].User, "bob");
  // With --password-type=text the token carries the password itself, which the service reports
  // back.
  EXPECT_EQ(seen[3].Password, password);
  // The program's standard output and standard error, and the test file after the run, must all
  // lack the password.
  for (const std::string& text : {run.Out, run.Err, ReadFile(test)}) {
    EXPECT_EQ(text.find("pa55"), std::string::npos) << text;
  }
}

// Without the password there is no run at all: one clear line, the usage errors' exit code, and
// nothing sent. A bad option fails the same way.
TEST(TesterCommandLine, UserWithoutPasswordOrBadTypeIsAnErrorBeforeAnyCall) {
  Soap12Service service;
  TempDir dir;
  const std::string exe = CopyOfProgram(dir);
  const std::string test = dir.Write("t.sst", Soap12TestFileText(service.Url(), 1, "User=alice\n"));
  const struct {
    std::vector<std::string> Args;
    std::optional<std::string> Password;
    std::string Says;
  } cases[] = {
      {{"/R", test},
       std::nullopt,
       "NarvoTester: User \"alice\" needs a password: set the environment variable "
       "NARVO_PASSWORD"},
      {{"/R", test, "--user", "carol"}, std::nullopt, "NarvoTester: User \"carol\" needs"},
      {{"/R", test, "--password-type", "plain"},
       std::string("x"),
       "NarvoTester: --password-type must be digest or text, not \"plain\""},
  };
  // Every case must fail before any request is made: exit code 1, nothing on standard output, and
  // standard error beginning with the case's text.
  for (const auto& c : cases) {
    const TRun run = RunProgram(exe, c.Args, EnvironmentWithPassword(c.Password));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.rfind(c.Says, 0), 0u) << run.Err;
  }
  // One count taken after all three cases shows that none of them reached the service.
  EXPECT_EQ(service.Server().RequestCount(), 0u);
  // An empty --user runs without credentials, and so needs no password.
  const TRun run = RunProgram(exe, {"/R", test, "--user="}, EnvironmentWithPassword(std::nullopt));
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  ASSERT_EQ(service.Seen().size(), 1u);
  EXPECT_FALSE(service.Seen()[0].HasToken);
}

TEST(TesterCommandLine, RunWritesTheLogTheWindowWouldWrite) {
  TesterService service;
  TempDir dir;
  const std::string exe = CopyOfProgram(dir);
  const std::string test =
      SavedTest(dir, service.Url(), "Mix", "a=one\nb=[Empty]\nOUT c=[Empty]\n", 2);
  // No display is given, so the /R run must not need a window; LC_ALL=C fixes the locale the log
  // is written under.
  const TRun run = RunProgram(exe, {"/R", test}, EnvironmentWithoutDisplay({"LC_ALL=C"}));
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  // b=[Empty] in the file is logged as an empty quoted value. The output c is listed only under
  // each cycle's results, not under Parameters.
  EXPECT_EQ(Masked(run.Out), "************* Stress test started ************* \n"
                             "\n"
                             "Testing Calc.CalcSoapPort.Mix using WSDL " +
                                 service.Url() +
                                 "\n"
                                 "Parameters\n"
                                 "  a=\"one\"\n"
                                 "  b=\"\"\n"
                                 "\n"
                                 "Cycle 1 results:\n"
                                 "   c=\"one\"\n"
                                 "Cycle 2 results:\n"
                                 "   c=\"one\"\n"
                                 "\n"
                                 "Started at <time>\n"
                                 "Finished at <time>\n"
                                 "Total run time (seconds) <n>\n"
                                 "Total requests 2\n"
                                 "Requests per second <rate>\n"
                                 "\n"
                                 "************* Stress test completed ************* \n"
                                 "\n");
  // One call for each of the two cycles.
  EXPECT_EQ(service.Calls(), 2);
  // A run from the command line keeps no history: nothing appears beside the program.
  EXPECT_FALSE(fs::exists(dir / "NarvoTester.ini"));
}

TEST(TesterCommandLine, FaultEndsWithExitCodeOneAndKeepsTheLog) {
  TesterService service;
  // The service faults on its second call, so cycle 2 fails and cycles 3 to 5 never run, as the
  // count of two calls below shows.
  service.FaultOn(2);
  TempDir dir;
  const std::string test = SavedTest(dir, service.Url(), "Add", "a=2\nb=3\nOUT Result=\n", 5);
  const TRun run = RunProgram(CopyOfProgram(dir), {"/R", test});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "NarvoTester: Server busy\n");
  const std::string tail = "Cycle 1 results:\n   Result=\"5\"\nCycle 2 failed: Server busy\n";
  // This guard keeps the substr below from throwing when the output is shorter than the expected
  // tail.
  ASSERT_GE(run.Out.size(), tail.size()) << run.Out;
  EXPECT_EQ(run.Out.substr(run.Out.size() - tail.size()), tail) << run.Out;
  EXPECT_EQ(service.Calls(), 2);
}

TEST(TesterCommandLine, TestFileThatCannotBeReadIsAnError) {
  TempDir dir;
  const std::string exe = CopyOfProgram(dir);
  // A directory with a test file's name exists but cannot be read as a file, which gives a message
  // different from a missing file.
  fs::create_directory(dir / "folder.sst");
  const struct {
    std::vector<std::string> Args;
    std::string Says;
  } cases[] = {
      {{"/R", dir / "missing.sst"}, "Cannot open test file \"" + (dir / "missing.sst") + "\""},
      {{"/R", dir / "folder.sst"}, "Unable to read " + (dir / "folder.sst")},
      {{"/R"}, "No test file given"},
  };
  for (const auto& c : cases) {
    const TRun run = RunProgram(exe, c.Args);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, "");
    // The text of every case follows the same "NarvoTester: " prefix at the very start of standard
    // error.
    EXPECT_EQ(run.Err.rfind("NarvoTester: " + c.Says, 0), 0u) << run.Err;
  }
}

TEST(TesterCommandLine, WindowWithoutDisplayFailsClearly) {
  TempDir dir;
  // With no arguments the window program starts. With no display it must exit with 1 rather than
  // wait, and its message points to the /R form.
  const TRun run = RunProgram(CopyOfProgram(dir), {});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_NE(run.Err.find("no display"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("NarvoTester /R"), std::string::npos) << run.Err;
}

TEST(TesterCommandLine, ShippedProgramCarriesNoScreenshotDriver) {
  // The driver that draws the window to files is built only into narvotester_screenshots.
  const std::string program = ReadFile(NARVOTESTER_EXE);
  ASSERT_FALSE(program.empty());
  // The shipped binary is read as raw bytes. The environment variable's name must not appear
  // anywhere in it, so the hook that reads the variable is not built in.
  EXPECT_EQ(program.find("NARVOTESTER_SCREENSHOT"), std::string::npos);
}

#ifdef NARVOTESTER_WINDOW
TEST(TesterCommandLine, WindowLoadsRunsAndRemembersTheUri) {
  // The program's own main, off screen, built with the screenshot hook and named as the program
  // so that its URI history has the program's name: it loads the test with its WSDL, runs it,
  // draws both pages and closes, writing the URI history beside the program.
  TesterService service;
  TempDir dir;
  // The copy gets the program's name so that its history file is NarvoTester.ini, which is checked
  // at the end.
  const std::string exe = dir / "NarvoTester";
  fs::copy_file(NARVOTESTER_SCREENSHOTS_EXE, exe);
  const std::string test = SavedTest(dir, service.Url(), "Add", "a=20\nb=22\nOUT Result=\n", 3);
  const TRun run = RunProgram(exe, {},
                              EnvironmentWithoutDisplay({"QT_QPA_PLATFORM=offscreen",
                                                         "NARVOTESTER_SCREENSHOT=" + (dir / "shot"),
                                                         "NARVOTESTER_SCREENSHOT_TEST=" + test}),
                              60);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_TRUE(fs::exists(dir / "shot-parameters.png"));
  EXPECT_TRUE(fs::exists(dir / "shot-results.png"));
  EXPECT_EQ(service.Calls(), 3);
  // The history holds the one URI connected to, ending in CR LF.
  EXPECT_EQ(ReadFile(dir / "NarvoTester.ini"), service.Url() + "\r\n");
}
#endif

// Element 0 is the program's name. Only an exact "/?", "/R" or "--merge" in element 1 picks a
// switch. Lowercase "/r", a switch in a later place and an empty argument give None. Extra plain
// arguments after /R keep Run, while a load option such as --calls turns it into LoadRun.
TEST(TesterProgramRules, SwitchComesFromTheFirstArgumentExactly) {
  const struct {
    std::vector<std::string> Args;
    TTesterSwitch Expected;
  } cases[] = {
      {{"NarvoTester"}, TTesterSwitch::None},
      {{"NarvoTester", "/?"}, TTesterSwitch::Help},
      {{"NarvoTester", "/R", "t"}, TTesterSwitch::Run},
      {{"NarvoTester", "/R", "t", "x"}, TTesterSwitch::Run},
      {{"NarvoTester", "/R", "t", "--calls", "5"}, TTesterSwitch::LoadRun},
      {{"NarvoTester", "--merge", "o.json", "i.json"}, TTesterSwitch::Merge},
      {{"NarvoTester", "/r", "t"}, TTesterSwitch::None},
      {{"NarvoTester", "t", "/R"}, TTesterSwitch::None},
      {{"NarvoTester", ""}, TTesterSwitch::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecideTesterSwitch(c.Args), c.Expected);
  }
}

} // namespace
