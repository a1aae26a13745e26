// "NarvoTester /R" as a real process with the stress run's own options: the log of a run without
// them exactly as it always was, --verbose showing the first and the failing call's exchange,
// --timing, a per-call time-out, and expected outputs that decide the exit code.
#include "../narvotester/Soap12Service.h"
#include "LoopbackServer.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "TesterService.h"

#include "uTesterProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::LoopbackServer;
using narvo::test::RecordedRequest;
using narvo::test::RunProgram;
using narvo::test::TempDir;
using narvo::test::TesterService;
using narvo::test::TRun;

namespace {

// Calc.CalcSoapPort.Add(a=2, b=3) -> Result, with Extra lines added to [Stress Test Parameters].
std::string AddTest(const TempDir& Dir, const std::string& Url, int Cycles,
                    const std::string& Extra = "") {
  return Dir.Write("add.sst", "[Connection]\nURI=" + Url +
                                  "\nServices=Calc\nPort=CalcSoapPort\nOperation=Add\n\n"
                                  "[Parameters]\na=2\nb=3\nOUT Result=[Empty]\n\n"
                                  "[Stress Test Parameters]\nCycles=" +
                                  std::to_string(Cycles) + "\n" + Extra);
}

std::string Masked(std::string Log) {
  Log = std::regex_replace(Log, std::regex("(Started at |Finished at ).*"), "$1<time>");
  Log = std::regex_replace(Log, std::regex("(Total run time \\(seconds\\) )[0-9]+"), "$1<n>");
  return std::regex_replace(Log, std::regex("(Requests per second ).*"), "$1<rate>");
}

std::string Log(const std::string& Url, const std::string& Cycles, const std::string& Tail) {
  return "************* Stress test started ************* \n\n"
         "Testing Calc.CalcSoapPort.Add using WSDL " +
         Url + "\nParameters\n  a=\"2\"\n  b=\"3\"\n\n" + Cycles + Tail;
}

const std::string kSummary2 = "\nStarted at <time>\nFinished at <time>\n"
                              "Total run time (seconds) <n>\nTotal requests 2\n"
                              "Requests per second <rate>\n\n"
                              "************* Stress test completed ************* \n\n";

size_t Count(const std::string& Text, const std::string& What) {
  size_t n = 0;
  for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1)) {
    ++n;
  }
  return n;
}

// Without any of the new options or keys, the run writes the lines it always wrote and nothing
// else; --timing adds one line after them and changes none of them.
TEST(WorkbenchCommandLine, PlainRunIsUnchangedAndTimingAddsOneLineAfterIt) {
  TesterService service;
  TempDir dir;
  const std::string test = AddTest(dir, service.Url(), 2);
  const std::string expected =
      Log(service.Url(), "Cycle 1 results:\n   Result=\"5\"\nCycle 2 results:\n   Result=\"5\"\n",
          kSummary2);

  const TRun plain = RunProgram(NARVOTESTER_EXE, {"/R", test});
  EXPECT_EQ(plain.ExitCode, 0) << plain.Err;
  EXPECT_EQ(Masked(plain.Out), expected);
  EXPECT_EQ(plain.Err, "");

  const TRun timed = RunProgram(NARVOTESTER_EXE, {"/R", test, "--timing"});
  EXPECT_EQ(timed.ExitCode, 0) << timed.Err;
  const std::string masked = Masked(timed.Out);
  ASSERT_EQ(masked.substr(0, expected.size()), expected);
  const std::string line = masked.substr(expected.size());
  EXPECT_TRUE(std::regex_match(
      line, std::regex("Call time \\(ms\\): min [0-9.]+, mean [0-9.]+, max [0-9.]+\n")))
      << line;
  EXPECT_EQ(timed.Err, "");
  EXPECT_EQ(service.Calls(), 4);
}

// --verbose: the first call's exchange and the failing one's on standard error, bodies indented,
// each once; the log on standard output is the one a plain run writes.
TEST(WorkbenchCommandLine, VerboseShowsTheFirstAndTheFailingCall) {
  TesterService service;
  service.FaultOn(3);
  TempDir dir;
  const std::string test = AddTest(dir, service.Url(), 4);
  const TRun run = RunProgram(NARVOTESTER_EXE, {"/R", test, "--verbose"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(Masked(run.Out),
            Log(service.Url(),
                "Cycle 1 results:\n   Result=\"5\"\nCycle 2 results:\n   Result=\"5\"\n"
                "Cycle 3 failed: Server busy\n",
                ""));
  const size_t first = run.Err.find("Cycle 1, request and answer:\n==> POST " + service.Url());
  const size_t failed = run.Err.find("Cycle 3 failed, request and answer:\n==> POST ");
  ASSERT_NE(first, std::string::npos) << run.Err;
  ASSERT_NE(failed, std::string::npos) << run.Err;
  EXPECT_LT(first, failed);
  EXPECT_EQ(Count(run.Err, "==> POST "), 2u) << run.Err;
  EXPECT_EQ(Count(run.Err, "request and answer:"), 2u) << run.Err;
  // One element a line, indented under its parent.
  EXPECT_TRUE(std::regex_search(run.Err, std::regex("\n +<a[^>]*>2</a>\n"))) << run.Err;
  EXPECT_NE(run.Err.find("<== HTTP/1.1 500"), std::string::npos) << run.Err;
  EXPECT_TRUE(std::regex_search(run.Err, std::regex("\n +<faultstring>Server busy</faultstring>")))
      << run.Err;
  EXPECT_EQ(run.Err.substr(run.Err.size() - 25), "NarvoTester: Server busy\n");
}

// What --verbose shows is fit to paste into a ticket: the password of a WS-Security token is
// masked, and an answer that is not well-formed XML (here a proxy's page under status 200) shows
// as it came rather than not at all.
TEST(WorkbenchCommandLine, VerboseMasksPasswordsAndShowsOtherBodiesAsTheyCame) {
  const std::string password = "pa55-word";
  narvo::test::Soap12Service secured(password);
  TempDir dir;
  const std::string test =
      dir.Write("s.sst", narvo::test::Soap12TestFileText(secured.Url(), 1, "User=alice\n"));
  const TRun run = RunProgram(NARVOTESTER_EXE, {"/R", test, "--verbose", "--password-type", "text"},
                              narvo::test::EnvironmentWithPassword(password));
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_TRUE(std::regex_search(run.Err, std::regex("\n +<[A-Za-z0-9]+:Password[^>]*>\\*\\*\\*<")))
      << run.Err;
  EXPECT_EQ(run.Err.find(password), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out.find(password), std::string::npos) << run.Out;

  LoopbackServer broken;
  CannedResponse page;
  page.ContentType = "text/html";
  page.Body = "<html><p>upstream down";
  broken.Respond(page);
  const TRun failed =
      RunProgram(NARVOTESTER_EXE, {"/R", AddTest(dir, broken.Url("/calc"), 2), "--verbose"});
  EXPECT_EQ(failed.ExitCode, 1);
  EXPECT_NE(failed.Err.find("Cycle 1 failed, request and answer:\n"), std::string::npos)
      << failed.Err;
  EXPECT_NE(failed.Err.find("\r\n<html><p>upstream down\n"), std::string::npos) << failed.Err;

  // The same page under an HTTP error: the error's message quotes its start, and the exchange
  // shows it whole.
  page.Status = 503;
  page.Body = "<html><p>upstream down since 10:00, try the standby at 10.0.0.2</p></html>";
  broken.Respond(page);
  const TRun refused =
      RunProgram(NARVOTESTER_EXE, {"/R", AddTest(dir, broken.Url("/calc"), 2), "--verbose"});
  EXPECT_EQ(refused.ExitCode, 1);
  const size_t shown = refused.Err.find("Cycle 1 failed, request and answer:\n");
  ASSERT_NE(shown, std::string::npos) << refused.Err;
  const size_t answer = refused.Err.find("<== HTTP/1.1 503 ", shown);
  ASSERT_NE(answer, std::string::npos) << refused.Err;
  EXPECT_NE(
      refused.Err.find("<p>upstream down since 10:00, try the standby at 10.0.0.2</p>\n", answer),
      std::string::npos)
      << refused.Err;
}

// Expected outputs from the command line and from the test file, checked after every call: a
// value, a pattern, a wrong value and an output the answer lacks.
TEST(WorkbenchCommandLine, ExpectationsDecideTheExitCodeAndNameTheCycle) {
  TesterService service;
  TempDir dir;
  const struct {
    std::vector<std::string> Options;
    std::string FileKeys;
    int ExitCode;
    std::string Failure; // the log's last line; empty: none
  } cases[] = {
      {{"--expect", "Result=5"}, "", 0, ""},
      {{"--expect=Result~[0-9]+"}, "", 0, ""},
      {{}, "Expect1=Result~5|6\n", 0, ""},
      {{"--expect", "Result=4"}, "", 1, "Cycle 1 failed: Result is \"5\", expected Result=4"},
      {{"--expect", "Result~[a-z]+"},
       "",
       1,
       "Cycle 1 failed: Result is \"5\", expected Result~[a-z]+"},
      {{"--expect", "Note=ok"},
       "",
       1,
       "Cycle 1 failed: the answer has no output \"Note\" (expected Note=ok)"},
      {{}, "Expect1=Result=4\n", 1, "Cycle 1 failed: Result is \"5\", expected Result=4"},
      // The line's expectation of an output replaces the file's.
      {{"--expect", "Result=5"}, "Expect1=Result=4\n", 0, ""},
  };
  int calls = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FileKeys + (c.Options.empty() ? "" : c.Options.back()));
    std::vector<std::string> args = {"/R", AddTest(dir, service.Url(), 2, c.FileKeys)};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    const TRun run = RunProgram(NARVOTESTER_EXE, args);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Out << run.Err;
    calls += c.ExitCode == 0 ? 2 : 1;
    EXPECT_EQ(service.Calls(), calls);
    if (c.Failure.empty()) {
      EXPECT_NE(run.Out.find("Total requests 2\n"), std::string::npos) << run.Out;
      EXPECT_EQ(run.Err, "");
      continue;
    }
    EXPECT_EQ(run.Out.substr(run.Out.size() - c.Failure.size() - 1), c.Failure + "\n");
    EXPECT_NE(run.Out.find("Cycle 1 results:\n   Result=\"5\"\n" + c.Failure), std::string::npos);
    EXPECT_EQ(run.Err,
              "NarvoTester: " + c.Failure.substr(std::string("Cycle 1 failed: ").size()) + "\n");
  }
}

// A binding-shaped call (the SOAP 1.2 port, its outputs read by the binding's names) is checked
// by the same names.
TEST(WorkbenchCommandLine, ExpectationsReadABindingShapedAnswerByItsNames) {
  narvo::test::Soap12Service service; // answers a + b: 5 for the test's 2 + 3
  TempDir dir;
  const std::string test =
      dir.Write("s.sst", narvo::test::Soap12TestFileText(service.Url(), 2, ""));
  const auto env = narvo::test::EnvironmentWithPassword(std::nullopt);
  TRun run = RunProgram(NARVOTESTER_EXE, {"/R", test, "--expect", "AddResult~[1-9]"}, env);
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("Total requests 2\n"), std::string::npos) << run.Out;
  run = RunProgram(NARVOTESTER_EXE, {"/R", test, "--expect", "AddResult=4"}, env);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Out.find("   AddResult=\"5\"\nCycle 1 failed: AddResult is \"5\", expected "
                         "AddResult=4\n"),
            std::string::npos)
      << run.Out;
  EXPECT_EQ(service.Seen().size(), 3u);
}

// What cannot be read is refused before any call, naming it.
TEST(WorkbenchCommandLine, BadValuesAreRefusedBeforeAnyCall) {
  TesterService service;
  TempDir dir;
  const struct {
    std::vector<std::string> Args;
    std::string Says;
  } cases[] = {
      {{"--expect", "Result~[0-9"}, "--expect: the expectation \"Result~[0-9\" has a pattern"},
      {{"--timeout", "soon"}, "--timeout needs a number more than 0"},
      {{"--timing=yes"}, "--timing takes no value, not \"yes\""},
      {{"--verbose=1"}, "--verbose takes no value"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"/R", AddTest(dir, service.Url(), 1)};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const TRun run = RunProgram(NARVOTESTER_EXE, args);
    EXPECT_EQ(run.ExitCode, 1) << c.Says;
    EXPECT_EQ(run.Out, "") << c.Says;
    EXPECT_EQ(run.Err.rfind("NarvoTester: " + c.Says, 0), 0u) << run.Err;
  }
  const TRun badKey =
      RunProgram(NARVOTESTER_EXE, {"/R", AddTest(dir, service.Url(), 1, "Timeout=later\n")});
  EXPECT_EQ(badKey.ExitCode, 1);
  EXPECT_NE(badKey.Err.find("has Timeout=later in [Stress Test Parameters]"), std::string::npos)
      << badKey.Err;
  const TRun badPattern =
      RunProgram(NARVOTESTER_EXE, {"/R", AddTest(dir, service.Url(), 1, "Expect1=Result~(\n")});
  EXPECT_EQ(badPattern.ExitCode, 1);
  EXPECT_EQ(badPattern.Out, "");
  EXPECT_NE(badPattern.Err.find("the expectation \"Result~(\""), std::string::npos)
      << badPattern.Err;
  EXPECT_EQ(service.Calls(), 0);
}

// A service that takes the request and never answers: the file's time-out, or the option's over
// it, ends the call and the run, long before the processor's own ten minutes.
TEST(WorkbenchCommandLine, TimeoutEndsACallThatIsNeverAnswered) {
  LoopbackServer server;
  server.SetHandler([](const RecordedRequest& Request) {
    CannedResponse answer;
    if (Request.Method == "GET") {
      answer.Status = 404; // no WSDL: the test runs from its texts
    } else {
      answer.Hang = true;
    }
    return answer;
  });
  TempDir dir;
  for (const auto& [keys, options] :
       {std::pair<std::string, std::vector<std::string>>{"Timeout=0.5\n", {}},
        {"Timeout=600\n", {"--timeout", "0.5"}}}) {
    SCOPED_TRACE(keys);
    std::vector<std::string> args = {"/R", AddTest(dir, server.Url("/calc"), 3, keys)};
    args.insert(args.end(), options.begin(), options.end());
    const auto start = std::chrono::steady_clock::now();
    const TRun run =
        RunProgram(NARVOTESTER_EXE, args, narvo::test::EnvironmentWithoutDisplay(), 20);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_NE(run.Out.find("Cycle 1 failed: "), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find("Cycle 2"), std::string::npos) << run.Out;
    EXPECT_NE(run.Err, "");
  }
}

// Which runs the stress run's options make: alone they keep /R the stress run; any load option
// makes it a load run.
TEST(WorkbenchCommandLine, StressOptionsKeepTheStressRun) {
  const struct {
    std::vector<std::string> Args;
    TTesterSwitch Expected;
  } cases[] = {
      {{"NarvoTester", "/R", "t.sst", "--verbose"}, TTesterSwitch::Run},
      {{"NarvoTester", "/R", "t.sst", "--timing", "--timeout", "2"}, TTesterSwitch::Run},
      {{"NarvoTester", "/R", "t.sst", "--expect", "--calls"}, TTesterSwitch::Run},
      {{"NarvoTester", "/R", "t.sst", "--expect=Result=5", "--user", "bob"}, TTesterSwitch::Run},
      {{"NarvoTester", "/R", "t.sst", "--verbose", "--calls", "3"}, TTesterSwitch::LoadRun},
      {{"NarvoTester", "/R", "t.sst", "--timing", "--concurrency=2"}, TTesterSwitch::LoadRun},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecideTesterSwitch(c.Args), c.Expected) << c.Args[3];
  }
}

} // namespace
