// The load run through the real NarvoTester program: gates deciding the exit code, the report
// files checked by the real validators (the JSON schema and the JUnit XSD in docs/), the CSV
// adding up, reports of two runs merged, bad options, a run that reaches nothing, and the
// progress line: in place on a terminal, a line every 5 seconds in a log.
#include "../narvotester/Soap12Service.h"
#include "LoadService.h"
#include "ProgramRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>

using narvo::test::EnvironmentWithPassword;
using narvo::test::LoadService;
using narvo::test::ReadFile;
using narvo::test::RunProgram;
using narvo::test::Soap12Service;
using narvo::test::Soap12TestFileText;
using narvo::test::TempDir;
using narvo::test::TRun;
using narvo::test::TSeenCall;

namespace {

std::string SavedTest(const TempDir& Dir, const std::string& Url, int Cycles = 5) {
  return Dir.Write("test.sst", "[Connection]\nURI=" + Url +
                                   "\nServices=Calc\nPort=CalcSoapPort\nOperation=Add\n\n"
                                   "[Parameters]\na=2\nb=3\nOUT Result=[Empty]\n\n"
                                   "[Stress Test Parameters]\nCycles=" +
                                   std::to_string(Cycles) + "\n");
}

// Runs a validator; its exit code and what it said.
TRun Validate(const std::vector<std::string>& Args) {
  return RunProgram(Args[0], std::vector<std::string>(Args.begin() + 1, Args.end()));
}

void ExpectValidReports(const std::string& Json, const std::string& JUnit) {
  const TRun json = Validate({"/usr/bin/python3", "-m", "jsonschema", "-i", Json,
                              std::string(NARVO_DOCS) + "/load-report.schema.json"});
  EXPECT_EQ(json.ExitCode, 0) << json.Out << json.Err;
  const TRun junit = Validate({"/usr/bin/xmllint", "--noout", "--schema",
                               std::string(NARVO_DOCS) + "/load-junit.xsd", JUnit});
  EXPECT_EQ(junit.ExitCode, 0) << junit.Out << junit.Err;
}

// The CSV's rows (after the header) summed by column: calls and errors.
std::pair<uint64_t, uint64_t> CsvTotals(const std::string& Csv) {
  std::istringstream in(Csv);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line.rfind("second,calls,errors", 0), 0u) << line;
  uint64_t calls = 0;
  uint64_t errors = 0;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string second, c, e;
    std::getline(row, second, ',');
    std::getline(row, c, ',');
    std::getline(row, e, ',');
    calls += std::stoull(c);
    errors += std::stoull(e);
  }
  return {calls, errors};
}

// Every worker's processor carries the credentials: each call of a load run on a SOAP 1.2 port
// has its own token whose digest verifies; the options override the file's; without the password
// nothing is sent.
TEST(LoadCommandLine, Soap12CallsOfEveryWorkerCarryTheUsernameToken) {
  const std::string password = "pa55 word";
  Soap12Service service(password);
  TempDir dir;
  const std::string test =
      dir.Write("t.sst", Soap12TestFileText(service.Url(), 1, "User=alice\nPasswordType=Text\n"));
  TRun run = RunProgram(NARVOTESTER_EXE,
                        {"/R", test, "--calls", "6", "--concurrency", "2", "--password-type",
                         "digest", "--json", dir / "run.json"},
                        EnvironmentWithPassword(password));
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  const std::vector<TSeenCall> seen = service.Seen();
  ASSERT_EQ(seen.size(), 6u);
  std::set<std::string> nonces;
  for (const TSeenCall& call : seen) {
    EXPECT_EQ(call.ContentType.rfind("application/soap+xml", 0), 0u) << call.ContentType;
    EXPECT_EQ(call.User, "alice");
    EXPECT_TRUE(call.DigestMatches) << call.Body;
    nonces.insert(call.Nonce);
  }
  EXPECT_EQ(nonces.size(), 6u);
  EXPECT_EQ(nlohmann::json::parse(ReadFile(dir / "run.json"))["errors"], 0);
  for (const std::string& text : {run.Out, run.Err, ReadFile(dir / "run.json")}) {
    EXPECT_EQ(text.find("pa55"), std::string::npos) << text;
  }

  run = RunProgram(NARVOTESTER_EXE, {"/R", test, "--calls", "3"},
                   EnvironmentWithPassword(std::nullopt));
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err.rfind("NarvoTester: User \"alice\" needs a password", 0), 0u) << run.Err;
  EXPECT_EQ(service.Server().RequestCount(), 6u);
}

TEST(LoadCommandLine, GatesDecideTheExitCodeAndTheReportsValidate) {
  LoadService service;
  TempDir dir;
  const std::string test = SavedTest(dir, service.Url());
  const struct {
    std::vector<std::string> Gates;
    int ExitCode;
  } cases[] = {
      {{"calls>=40", "errors<=0", "p99<30s", "throughput>0"}, 0},
      {{"calls>=40", "calls>40"}, 2},
      {{"p99<1ns"}, 2},
      {{"errors>0"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Gates.back());
    std::vector<std::string> args = {
        "/R",         test,           "--concurrency",  "4",
        "--calls=40", "--json",       dir / "run.json", "--csv=" + (dir / "run.csv"),
        "--junit",    dir / "run.xml"};
    for (const std::string& gate : c.Gates) {
      args.push_back("--gate");
      args.push_back(gate);
    }
    const TRun run = RunProgram(NARVOTESTER_EXE, args);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Out << run.Err;
    EXPECT_FALSE(run.Out.empty()); // the summary
    EXPECT_EQ(run.Err, "");        // no terminal: no progress line
    ExpectValidReports(dir / "run.json", dir / "run.xml");
    const auto report = nlohmann::json::parse(ReadFile(dir / "run.json"));
    EXPECT_EQ(report["calls"], 40);
    EXPECT_EQ(report["gates"].size(), c.Gates.size());
    EXPECT_EQ(CsvTotals(ReadFile(dir / "run.csv")), std::make_pair(uint64_t{40}, uint64_t{0}));
    const std::string junit = ReadFile(dir / "run.xml");
    EXPECT_EQ(junit.find("<failure") != std::string::npos, c.ExitCode == 2) << junit;
  }
  EXPECT_EQ(service.Calls(), 4u * 40u);
}

TEST(LoadCommandLine, CsvAddsUpWithErrorsOverSeveralSeconds) {
  LoadService service;
  service.AnswerWith([](uint64_t n) {
    narvo::test::CannedResponse answer;
    if (n % 4 == 0) {
      answer.Status = 503;
      answer.Body = "busy";
    }
    return answer;
  });
  TempDir dir;
  const TRun run = RunProgram(NARVOTESTER_EXE,
                              {"/R", SavedTest(dir, service.Url()), "--rate", "40", "--duration",
                               "2.2", "--csv", dir / "run.csv", "--json", dir / "run.json"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  const auto report = nlohmann::json::parse(ReadFile(dir / "run.json"));
  const uint64_t calls = report["calls"];
  const uint64_t errors = report["errors"];
  EXPECT_GE(calls, 80u);
  EXPECT_LE(calls, 92u);
  EXPECT_EQ(errors, calls / 4);
  EXPECT_EQ(report["errors_by_kind"]["http_503"], errors);
  EXPECT_GE(report["seconds"].size(), 3u);
  EXPECT_EQ(CsvTotals(ReadFile(dir / "run.csv")), std::make_pair(calls, errors));
}

TEST(LoadCommandLine, MergedReportHoldsBothRunsCalls) {
  LoadService service;
  TempDir dir;
  const std::string test = SavedTest(dir, service.Url());
  const TRun first =
      RunProgram(NARVOTESTER_EXE, {"/R", test, "--calls", "30", "--json", dir / "a.json"});
  const TRun second = RunProgram(NARVOTESTER_EXE, {"/R", test, "--calls", "12", "--concurrency",
                                                   "3", "--json", dir / "b.json"});
  ASSERT_EQ(first.ExitCode, 0) << first.Err;
  ASSERT_EQ(second.ExitCode, 0) << second.Err;
  const struct {
    std::string Gate;
    int ExitCode;
  } cases[] = {{"calls>=42", 0}, {"calls>42", 2}};
  for (const auto& c : cases) {
    const TRun merge =
        RunProgram(NARVOTESTER_EXE, {"--merge", dir / "all.json", dir / "a.json", dir / "b.json",
                                     "--gate", c.Gate, "--junit", dir / "all.xml"});
    EXPECT_EQ(merge.ExitCode, c.ExitCode) << merge.Err;
    EXPECT_FALSE(merge.Out.empty());
    const auto merged = nlohmann::json::parse(ReadFile(dir / "all.json"));
    EXPECT_EQ(merged["calls"], 42);
    EXPECT_EQ(merged["errors"], 0);
    EXPECT_EQ(merged["run"]["runners"], 2);
    EXPECT_EQ(merged["run"]["concurrency"], 4);
    ASSERT_EQ(merged["gates"].size(), 1u);
    EXPECT_EQ(merged["gates"][0]["passed"], c.ExitCode == 0);
    ExpectValidReports(dir / "all.json", dir / "all.xml");
  }
  // A report that cannot be read is an error, and nothing is written.
  dir.Write("bad.json", "{\"calls\": 1}");
  const TRun bad =
      RunProgram(NARVOTESTER_EXE, {"--merge", dir / "out.json", dir / "a.json", dir / "bad.json"});
  EXPECT_EQ(bad.ExitCode, 1);
  EXPECT_NE(bad.Err.find(dir / "bad.json"), std::string::npos) << bad.Err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.json"));
}

TEST(LoadCommandLine, BadOptionsAreRefusedClearly) {
  LoadService service;
  TempDir dir;
  const std::string test = SavedTest(dir, service.Url());
  const struct {
    std::vector<std::string> Args;
    std::string Says;
  } cases[] = {
      {{"/R", test, "--concurrency", "0"}, "--concurrency needs a whole number from 1"},
      {{"/R", test, "--calls=many"}, "--calls needs a whole number"},
      {{"/R", test, "--rate", "-5"}, "--rate needs a number of 0 or more"},
      {{"/R", test, "--stages", "1s:5", "--duration", "3"}, "--stages and --duration cannot go"},
      {{"/R", test, "--verbose=1"}, "--verbose takes no value"},
      {{"/R", test, "--duration"}, "--duration needs a value"},
      {{"/R", test, "--endpoint", "ftp://host/x"}, "--endpoint needs an http:// or https:// URL"},
      {{"/R", test, "--gate", "p99 <<< 5ms"}, "--gate \"p99 <<< 5ms\" cannot be read"},
      {{"/R", test, "--bogus", "1"}, "unknown option --bogus"},
      {{"/R", test, "--expect", "Result~[0-9"},
       "--expect: the expectation \"Result~[0-9\" has a pattern that cannot be read"},
      {{"/R", test, "--expect=Result"}, "--expect: the expectation \"Result\" has neither"},
      {{"/R", test, "--expect", "=5"}, "--expect: the expectation \"=5\" names no output"},
      {{"/R", dir.Write("bad-load.sst", ReadFile(test) + "\n[Load]\nExpect1=Result~(\n"), "--calls",
        "2"},
       "--expect: the expectation \"Result~(\" has a pattern that cannot be read"},
      {{"/R", test, "--calls", "5", "stray"}, "unexpected argument \"stray\""},
      {{"/R", "--calls", "5"}, "No test file given"},
      {{"/R", dir / "missing.sst", "--calls", "5"}, "Cannot open test file"},
      {{"--merge", dir / "out.json"}, "Usage: NarvoTester --merge"},
      {{"--merge", dir / "out.json", dir / "missing.json", dir / "missing.json"},
       "Cannot read the report"},
  };
  for (const auto& c : cases) {
    const TRun run = RunProgram(NARVOTESTER_EXE, c.Args);
    EXPECT_EQ(run.ExitCode, 1) << c.Says;
    EXPECT_EQ(run.Out, "") << c.Says;
    EXPECT_EQ(run.Err.rfind("NarvoTester: " + c.Says, 0), 0u) << run.Err;
  }
  EXPECT_EQ(service.Calls(), 0u);
}

// --verbose shows the first call as it went and came back, on standard error, once: the
// summary on standard output stays what a script reads.
TEST(LoadCommandLine, VerbosePrintsTheFirstExchangeOnce) {
  LoadService service;
  TempDir dir;
  const std::string test = SavedTest(dir, service.Url());
  const TRun quiet = RunProgram(NARVOTESTER_EXE, {"/R", test, "--calls", "3"});
  const TRun verbose =
      RunProgram(NARVOTESTER_EXE, {"/R", test, "--verbose", "--calls", "3", "--concurrency", "2"});
  ASSERT_EQ(verbose.ExitCode, 0) << verbose.Err;
  EXPECT_EQ(quiet.Err, "");
  const auto count = [&](const std::string& What) {
    size_t n = 0;
    for (size_t at = verbose.Err.find(What); at != std::string::npos;
         at = verbose.Err.find(What, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count("POST "), 1u) << verbose.Err;
  EXPECT_EQ(count("<a>2</a>"), 1u) << verbose.Err;
  EXPECT_EQ(verbose.Out.find("<a>2</a>"), std::string::npos);
  EXPECT_EQ(service.Calls(), 6u);
}

// Expectations on a binding-shaped call (the SOAP 1.2 port, its outputs read by the binding's
// names): an answer that holds the wrong value fails the run even though every call was answered.
TEST(LoadCommandLine, ExpectationsDecideTheExitCode) {
  Soap12Service service; // answers a + b: 5 for the test's 2 + 3
  TempDir dir;
  const std::string test = dir.Write("t.sst", Soap12TestFileText(service.Url(), 1, ""));
  const struct {
    std::vector<std::string> Options;
    int ExitCode;
    int WrongValues;
  } cases[] = {
      {{"--expect", "AddResult=5"}, 0, 0},
      {{"--expect=AddResult~[1-9][0-9]*"}, 0, 0},
      {{"--expect", "AddResult=4"}, 1, 6},
      {{"--expect", "AddResult~5.+"}, 1, 6},
      {{"--expect", "AddResult=4", "--gate", "errors<1"}, 2, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options.front() + " " + c.Options.back());
    std::vector<std::string> args = {
        "/R", test, "--calls", "6", "--json", dir / "run.json", "--junit", dir / "run.xml"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    const TRun run = RunProgram(NARVOTESTER_EXE, args, EnvironmentWithPassword(std::nullopt));
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Out << run.Err;
    EXPECT_EQ(run.Err.find("no answer held the expected values (6 of 6 calls wrong)") !=
                  std::string::npos,
              c.WrongValues > 0)
        << run.Err;
    ExpectValidReports(dir / "run.json", dir / "run.xml");
    const auto report = nlohmann::json::parse(ReadFile(dir / "run.json"));
    EXPECT_EQ(report["calls"], 6);
    EXPECT_EQ(report["errors"], c.WrongValues);
    EXPECT_EQ(report["errors_by_kind"].value("wrong_value", 0), c.WrongValues);
    EXPECT_EQ(run.Out.find("wrong_value") != std::string::npos, c.WrongValues > 0) << run.Out;
  }
  EXPECT_EQ(service.Seen().size(), 5u * 6u);
}

// The test file's [Load] section is what a command-line load run does unless an option says
// otherwise: figures and the endpoint are replaced, gates added to, expectations replaced by
// output name.
TEST(LoadCommandLine, TheTestFilesLoadSectionGivesTheDefaults) {
  LoadService service;
  TempDir dir;
  // The test's own URI reaches nothing: only the section's endpoint gets calls through.
  const std::string test =
      dir.Write("t.sst", ReadFile(SavedTest(dir, "http://127.0.0.1:9/tester", 50)) +
                             "\n[Load]\nConcurrency=3\nCalls=7\nEndpoint=" + service.Url() +
                             "\nGate1=calls>=7\nExpect1=Result=4\nExpect2=Result~[0-9]\n");
  const auto run = [&](std::vector<std::string> Options) {
    std::vector<std::string> args = {"/R", test, "--json", dir / "run.json"};
    args.insert(args.end(), Options.begin(), Options.end());
    const TRun r = RunProgram(NARVOTESTER_EXE, args);
    return std::make_pair(r, nlohmann::json::parse(ReadFile(dir / "run.json")));
  };

  auto [plain, report] = run({});
  EXPECT_EQ(plain.ExitCode, 1) << plain.Err; // the file's Result=4 holds for no answer
  EXPECT_EQ(report["calls"], 7);
  EXPECT_EQ(report["run"]["concurrency"], 3);
  EXPECT_EQ(report["run"]["endpoint"], service.Url());
  EXPECT_EQ(report["errors_by_kind"]["wrong_value"], 7);
  ASSERT_EQ(report["gates"].size(), 1u);
  EXPECT_EQ(report["gates"][0]["expression"], "calls>=7");

  // --expect Result=... replaces both of the file's expectations of Result; --gate adds one.
  std::tie(plain, report) =
      run({"--calls", "4", "--concurrency", "1", "--expect", "Result=5", "--gate", "errors<=0"});
  EXPECT_EQ(plain.ExitCode, 2) << plain.Err; // the file's calls>=7 fails on 4 calls
  EXPECT_EQ(report["calls"], 4);
  EXPECT_EQ(report["run"]["concurrency"], 1);
  EXPECT_EQ(report["errors"], 0);
  ASSERT_EQ(report["gates"].size(), 2u);
  EXPECT_FALSE(report["gates"][0]["passed"]);
  EXPECT_TRUE(report["gates"][1]["passed"]);

  std::tie(plain, report) = run({"--expect", "Result~[0-9]", "--endpoint", service.Url() + "2"});
  EXPECT_EQ(plain.ExitCode, 0) << plain.Err;
  EXPECT_EQ(report["calls"], 7);
  EXPECT_EQ(report["run"]["endpoint"], service.Url() + "2");
  EXPECT_EQ(service.Calls(), 7u + 4u + 7u);
}

TEST(LoadCommandLine, RunThatReachesNothingIsAnError) {
  TempDir dir;
  // Port 9 (discard) on loopback: nothing listens there.
  const TRun run = RunProgram(NARVOTESTER_EXE, {"/R", SavedTest(dir, "http://127.0.0.1:9/tester"),
                                                "--calls", "3", "--json", dir / "run.json"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("no call reached the service"), std::string::npos) << run.Err;
  const auto report = nlohmann::json::parse(ReadFile(dir / "run.json"));
  EXPECT_EQ(report["errors_by_kind"]["refused"], 3);
}

// Runs the program on a pseudo-terminal (standard error included) and returns all it wrote.
std::string OnTerminal(const std::vector<std::string>& Args) {
  // Made before the fork: the service's threads run on, so the child may not allocate.
  std::vector<char*> argv{const_cast<char*>(NARVOTESTER_EXE)};
  for (const auto& a : Args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::execv(NARVOTESTER_EXE, argv.data());
    ::_exit(127);
  }
  std::string out;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 200) == 0) {
      continue; // nothing yet: look at the clock again
    }
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) {
      break; // the program ended and closed the terminal
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(master);
  return out;
}

TEST(LoadCommandLine, ProgressLineInPlaceOnATerminalAndEveryFiveSecondsInALog) {
  LoadService service;
  TempDir dir;
  const std::string test = SavedTest(dir, service.Url());
  const std::vector<std::string> args = {"/R", test, "--rate", "20", "--calls", "16"};
  const TRun piped = RunProgram(NARVOTESTER_EXE, args);
  EXPECT_EQ(piped.ExitCode, 0) << piped.Err;
  EXPECT_EQ(piped.Err, "");
  EXPECT_EQ(piped.Out.find('\r'), std::string::npos);
  // A log (CI) gets a line of its own every 5 seconds, never a carriage return: one line in a
  // run of 5.6 seconds.
  const TRun logged =
      RunProgram(NARVOTESTER_EXE, {"/R", test, "--rate", "20", "--duration", "5.6"});
  EXPECT_EQ(logged.ExitCode, 0) << logged.Err;
  EXPECT_EQ(logged.Err.rfind("progress: calls ", 0), 0u) << logged.Err;
  EXPECT_EQ(std::count(logged.Err.begin(), logged.Err.end(), '\n'), 1) << logged.Err;
  EXPECT_EQ(logged.Err.find('\r'), std::string::npos);
  // On a terminal the line is written over itself with a carriage return while the run goes.
  const std::string shown = OnTerminal(args);
  EXPECT_NE(shown.find("\rcalls "), std::string::npos) << shown;
}

} // namespace
