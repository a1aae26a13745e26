// NarvoTester run as a real process: the usage, a saved test run from the command line against
// a service on loopback, what a failure leaves on standard output and standard error, and the
// window program started off screen.
#include "ProgramRun.h"
#include "TempDir.h"
#include "TesterService.h"

#include "uTesterProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

using namespace narvo;
using narvo::test::EnvironmentWithoutDisplay;
using narvo::test::ReadFile;
using narvo::test::RunProgram;
using narvo::test::TempDir;
using narvo::test::TesterService;
using narvo::test::TRun;

namespace {

namespace fs = std::filesystem;

std::string CopyOfProgram(const TempDir& Dir) {
  return narvo::test::CopyOfProgram(Dir.Path().string(), NARVOTESTER_EXE);
}

std::string SavedTest(const TempDir& Dir, const std::string& Url, const std::string& Operation,
                      const std::string& Parameters, int Cycles) {
  return Dir.Write("test.sst",
                   "[Connection]\nURI=" + Url + "\nServices=Calc\nPort=CalcSoapPort\nOperation=" +
                       Operation + "\n\n[Parameters]\n" + Parameters +
                       "\n[Stress Test Parameters]\nCycles=" + std::to_string(Cycles) + "\n");
}

// The log with the clock's figures masked.
std::string Masked(std::string Log) {
  Log = std::regex_replace(Log, std::regex("(Started at |Finished at ).*"), "$1<time>");
  Log = std::regex_replace(Log, std::regex("(Total run time \\(seconds\\) )[0-9]+"), "$1<n>");
  return std::regex_replace(Log, std::regex("(Requests per second ).*"), "$1<rate>");
}

TEST(TesterCommandLine, HelpPrintsTheUsage) {
  TempDir dir;
  const TRun run = RunProgram(CopyOfProgram(dir), {"/?", "ignored.sst"});
  EXPECT_EQ(run.ExitCode, 0);
  // The switches' lines as they always were, then the load run's options.
  const std::string switches = "Usage: NarvoTester [switch] [Test File]\n\n"
                               "Switch can be:\n"
                               "   /? - Displays this help\n"
                               "   /R - Runs the saved stress test without showing the main form "
                               "and writes its log to standard output (non-interactive)\n";
  EXPECT_EQ(run.Out.substr(0, switches.size()), switches);
  EXPECT_NE(run.Out.find("\n   --concurrency C "), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("\nNarvoTester --merge "), std::string::npos) << run.Out;
  EXPECT_EQ(run.Err, "");
}

TEST(TesterCommandLine, RunWritesTheLogTheWindowWouldWrite) {
  TesterService service;
  TempDir dir;
  const std::string exe = CopyOfProgram(dir);
  const std::string test =
      SavedTest(dir, service.Url(), "Mix", "a=one\nb=[Empty]\nOUT c=[Empty]\n", 2);
  const TRun run = RunProgram(exe, {"/R", test}, EnvironmentWithoutDisplay({"LC_ALL=C"}));
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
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
  EXPECT_EQ(service.Calls(), 2);
  // A run from the command line keeps no history: nothing appears beside the program.
  EXPECT_FALSE(fs::exists(dir / "NarvoTester.ini"));
}

TEST(TesterCommandLine, FaultEndsWithExitCodeOneAndKeepsTheLog) {
  TesterService service;
  service.FaultOn(2);
  TempDir dir;
  const std::string test = SavedTest(dir, service.Url(), "Add", "a=2\nb=3\nOUT Result=\n", 5);
  const TRun run = RunProgram(CopyOfProgram(dir), {"/R", test});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "NarvoTester: Server busy\n");
  const std::string tail = "Cycle 1 results:\n   Result=\"5\"\nCycle 2 failed: Server busy\n";
  ASSERT_GE(run.Out.size(), tail.size()) << run.Out;
  EXPECT_EQ(run.Out.substr(run.Out.size() - tail.size()), tail) << run.Out;
  EXPECT_EQ(service.Calls(), 2);
}

TEST(TesterCommandLine, TestFileThatCannotBeReadIsAnError) {
  TempDir dir;
  const std::string exe = CopyOfProgram(dir);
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
    EXPECT_EQ(run.Err.rfind("NarvoTester: " + c.Says, 0), 0u) << run.Err;
  }
}

TEST(TesterCommandLine, WindowWithoutDisplayFailsClearly) {
  TempDir dir;
  const TRun run = RunProgram(CopyOfProgram(dir), {});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_NE(run.Err.find("no display"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("NarvoTester /R"), std::string::npos) << run.Err;
}

#ifdef NARVOTESTER_WINDOW
TEST(TesterCommandLine, WindowLoadsRunsAndRemembersTheUri) {
  // The window program itself, off screen: it loads the test with its WSDL, runs it, draws both
  // pages and closes, writing the URI history beside the program.
  TesterService service;
  TempDir dir;
  const std::string exe = CopyOfProgram(dir);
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
  EXPECT_EQ(ReadFile(dir / "NarvoTester.ini"), service.Url() + "\r\n");
}
#endif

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
