// The stress run against a real service on loopback: the log line by line, what goes on the
// wire, how every kind of failure ends the run, and the run time and throughput figures.
#include "LoopbackServer.h"
#include "TesterService.h"

#include "platform/Exception.h"
#include "runtime/uSoapProcessor.h"
#include "uStressRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

using namespace narvo;
using narvo::test::LoopbackServer;
using narvo::test::TesterService;

namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono;

// Records every log line in order. CompletedAt holds how many lines had been logged when
// RunCompleted was called, so a test can place that call relative to the banner. It stays -1 if
// the run never reported completion, which the failure tests check.
class TLinesLog : public IStressLog {
public:
  void AddLogLine(const std::string& Text) override { Lines.push_back(Text); }
  void RunCompleted() override { CompletedAt = static_cast<int>(Lines.size()); }
  std::vector<std::string> Lines;
  int CompletedAt = -1;
};

// A clock that shows chosen times: the start at Start, the finish Elapsed later.
class TFixedClock : public IRunClock {
public:
  // Each queue holds two readings: the first call returns the start and every later call returns
  // the finish. The steady clock starts at its epoch, so the two steady readings differ by exactly
  // Elapsed.
  TFixedClock(system_clock::time_point Start, system_clock::duration Elapsed)
      : wall_{Start, Start + Elapsed}, steady_{steady_clock::time_point{},
                                               steady_clock::time_point{} + Elapsed} {}
  system_clock::time_point WallNow() override { return Next(wall_); }
  steady_clock::time_point SteadyNow() override { return Next(steady_); }

private:
  // Pops only while more than one reading is left, so the last reading is returned for any number
  // of further calls instead of the queue running empty.
  template <class T> static T Next(std::deque<T>& Queue) {
    const T t = Queue.front();
    if (Queue.size() > 1) {
      Queue.pop_front();
    }
    return t;
  }
  std::deque<system_clock::time_point> wall_;
  std::deque<steady_clock::time_point> steady_;
};

// 2026-12-15 at the given time of day, UTC.
system_clock::time_point At(int H, int M, int S) {
  // Only the time of day reaches the expected lines. The day is built from whole days plus hours,
  // minutes and seconds, so adding Elapsed can cross midnight cleanly.
  return sys_days{year{2026} / 12 / 15} + hours{H} + minutes{M} + seconds{S};
}

// Times of day in UTC and in the POSIX locale's format, so the expected lines are exact.
class StressRun : public ::testing::Test {
protected:
  // tzset makes the C library read TZ again. Without it, local-time formatting in the run could
  // keep a zone cached earlier, and the expected times would shift.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C", 1);
    tzset();
  }
  // tzset runs again after the unset so tests that follow do not keep the UTC zone cached here.
  void TearDown() override {
    unsetenv("TZ");
    unsetenv("LC_ALL");
    tzset();
  }
};

// The whole log of a run that went through: the head, the cycle lines, the figures.
Lines ExpectedLog(const TStressTest& Test, const Lines& Inputs, const Lines& Cycles,
                  const std::string& Started, const std::string& Finished, int64_t Seconds,
                  const std::string& Rate) {
  // The head is the banner, a blank line, the Testing line naming the operation and the URI, and
  // the Parameters heading. The input lines and a blank follow it.
  Lines log{StartedBanner, "",
            "Testing " + Test.Service + "." + Test.Port + "." + Test.Operation + " using WSDL " +
                Test.URI,
            "Parameters"};
  log.insert(log.end(), Inputs.begin(), Inputs.end());
  log.push_back("");
  log.insert(log.end(), Cycles.begin(), Cycles.end());
  // The tail ends with a blank, the closing banner and a final blank. A second run's banner
  // therefore follows that blank directly.
  Lines tail{"",
             "Started at " + Started,
             "Finished at " + Finished,
             "Total run time (seconds) " + std::to_string(Seconds),
             "Total requests " + std::to_string(Test.Cycles),
             "Requests per second " + Rate,
             "",
             CompletedBanner,
             ""};
  log.insert(log.end(), tail.begin(), tail.end());
  return log;
}

TEST_F(StressRun, TwoCyclesOfOneInputAndOneOutputOverOneConnection) {
  TesterService service;
  TStressTest test{
      service.Url(), "Calc", "CalcSoapPort", "Echo", {{"text", "a < b"}, {"OUT Result", ""}}, 2};
  TLinesLog log;
  // Across midnight: 23:59:58 to 00:00:01 is 3 seconds.
  TFixedClock clock(At(23, 59, 58), seconds(3));
  // The wall clock gives 23:59:58 and then 00:00:01, and the steady clock gives 3 seconds for the
  // run time. Two requests over 3 seconds is shown with 15 significant digits: 0.666666666666667.
  RunStressTest(test, log, clock);

  EXPECT_EQ(log.Lines, ExpectedLog(test, {"  text=\"a < b\""},
                                   {"Cycle 1 results:", "   Result=\"a < b\"",
                                    "Cycle 2 results:", "   Result=\"a < b\""},
                                   "23:59:58", "00:00:01", 3, "0.666666666666667"));
  // The title comes back before the closing banner.
  EXPECT_EQ(log.CompletedAt, static_cast<int>(log.Lines.size()) - 3);

  const auto requests = service.Server().Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Both cycles went over one connection, so the client keeps the connection open between cycles.
  EXPECT_EQ(service.Server().ConnectionCount(), 1u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.Method, "POST");
    EXPECT_EQ(r.Path, "/tester");
    EXPECT_EQ(r.Header("SOAPAction"), "\"http://tempuri.org/action/Calc.Echo\"");
    // The "<" in the input is escaped as &lt; in the body, while the log shows the raw value.
    EXPECT_NE(r.Body.find("<text>a &lt; b</text>"), std::string::npos) << r.Body;
    EXPECT_EQ(r.Body.find("Result"), std::string::npos) << "an output row was sent";
  }
}

TEST_F(StressRun, RowsCyclesAndPortsInTheLog) {
  // Action shows how the SOAPAction is made: the port with every "SoapPort" removed, then ".",
  // then the operation. For example, "SoapPortXSoapPort" gives X.Add. With zero or negative cycles
  // nothing is sent, so Action goes unchecked.
  struct Case {
    const char* Name;
    std::string Port;
    std::string Operation;
    std::vector<TGridRow> Rows;
    int Cycles;
    Lines Inputs;
    Lines CycleLines;
    std::string Action;
    std::string Rate; // in 0 seconds, that is per 1 second
  } cases[] = {
      {"empty output",
       "CalcSoapPort",
       "Echo",
       {{"text", ""}, {"OUT Result", ""}},
       1,
       {"  text=\"\""},
       {"Cycle 1 results:", "   Result=[Empty return value]"},
       "http://tempuri.org/action/Calc.Echo",
       "1"},
      {"blank output",
       "CalcSoapPort",
       "Echo",
       {{"text", "  "}, {"OUT Result", ""}},
       1,
       {"  text=\"  \""},
       {"Cycle 1 results:", "   Result=\"  \""},
       "http://tempuri.org/action/Calc.Echo",
       "1"},
      {"in/out row sent, its value not logged",
       "CalcSoapPort",
       "Mix",
       {{"a", "x"}, {"b", "y"}, {"OUT c", "typed into an output row"}},
       1,
       {"  a=\"x\"", "  b=\"y\""},
       {"Cycle 1 results:", "   c=\"xy\""},
       "http://tempuri.org/action/Calc.Mix",
       "1"},
      {"zero cycles",
       "CalcSoapPort",
       "Add",
       {{"a", "1"}, {"b", "2"}},
       0,
       {"  a=\"1\"", "  b=\"2\""},
       {},
       "",
       "0"},
      {"negative cycles", "CalcSoapPort", "Add", {{"a", "1"}}, -3, {"  a=\"1\""}, {}, "", "-3"},
      {"port without SoapPort",
       "Calc",
       "Add",
       {{"a", "1"}, {"b", "2"}, {"OUT Result", ""}},
       3,
       {"  a=\"1\"", "  b=\"2\""},
       {"Cycle 1 results:", "   Result=\"3\"", "Cycle 2 results:", "   Result=\"3\"",
        "Cycle 3 results:", "   Result=\"3\""},
       "http://tempuri.org/action/Calc.Add",
       "3"},
      {"every SoapPort removed",
       "SoapPortXSoapPort",
       "Add",
       {},
       1,
       {},
       {"Cycle 1 results:"},
       "http://tempuri.org/action/X.Add",
       "1"},
  };
  // A fresh service per case keeps request counts separate. 400 ms rounds down to 0 seconds, and
  // with 0 seconds the rate shown equals the cycle count, even -3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TesterService service;
    TStressTest test{service.Url(), "Calc", c.Port, c.Operation, c.Rows, c.Cycles};
    TLinesLog log;
    TFixedClock clock(At(12, 0, 0), milliseconds(400));
    RunStressTest(test, log, clock);
    EXPECT_EQ(log.Lines,
              ExpectedLog(test, c.Inputs, c.CycleLines, "12:00:00", "12:00:00", 0, c.Rate));
    const auto requests = service.Server().Requests();
    // Negative cycles send no request, so the expected count is clamped at 0.
    ASSERT_EQ(requests.size(), static_cast<size_t>(std::max(c.Cycles, 0)));
    for (const auto& r : requests) {
      EXPECT_EQ(r.Header("SOAPAction"), "\"" + c.Action + "\"");
    }
  }
}

// 10:00:00 plus 49 h 4.999 s gives 11:00:04 as the time of day. The run time is 49*3600+4 = 176404
// seconds with the 0.999 dropped. The rate is 10/176404 = 0.0000566880569601596.
TEST_F(StressRun, RunTimeCountsWholeDaysAndDropsTheFraction) {
  TesterService service;
  TStressTest test{service.Url(), "Calc", "CalcSoapPort", "Add", {{"a", "1"}, {"b", "1"}}, 10};
  TLinesLog log;
  TFixedClock clock(At(10, 0, 0), hours(49) + seconds(4) + milliseconds(999));
  RunStressTest(test, log, clock);
  // Skips the final blank, banner and blank, keeping the six lines from the blank before "Started
  // at" through the rate.
  const Lines figures(log.Lines.end() - 9, log.Lines.end() - 3);
  EXPECT_EQ(figures, (Lines{"", "Started at 10:00:00", "Finished at 11:00:04",
                            "Total run time (seconds) 176404", "Total requests 10",
                            "Requests per second 0.0000566880569601596"}));
}

// Every failure ends the run where it happens, leaves the log as it was with the failing cycle
// and its error added, and reaches the caller.
TEST_F(StressRun, FaultInTheSecondCycleEndsTheRun) {
  TesterService service;
  service.FaultOn(2);
  TStressTest test{service.Url(),
                   "Calc",
                   "CalcSoapPort",
                   "Add",
                   {{"a", "2"}, {"b", "3"}, {"OUT Result", ""}},
                   5};
  TLinesLog log;
  try {
    // No clock is passed here, so the run uses its default clock; only cycle lines and errors are
    // checked.
    RunStressTest(test, log);
    FAIL() << "no error";
  } catch (const ESoapCallException& e) {
    EXPECT_STREQ(e.what(), "Server busy");
  }
  ASSERT_GE(log.Lines.size(), 3u);
  // The first cycle's result stays in the log, and the failure line names the cycle and carries
  // the fault text that reached the caller.
  EXPECT_EQ(Lines(log.Lines.end() - 3, log.Lines.end()),
            (Lines{"Cycle 1 results:", "   Result=\"5\"", "Cycle 2 failed: Server busy"}));
  // No request follows the failed one, and RunCompleted is never called.
  EXPECT_EQ(service.Server().RequestCount(), 2u);
  EXPECT_EQ(log.CompletedAt, -1);
}

TEST_F(StressRun, MissingOutputEndsTheRunAfterTheOutputsBeforeIt) {
  TesterService service;
  TStressTest test{service.Url(),
                   "Calc",
                   "CalcSoapPort",
                   "Add",
                   {{"a", "2"}, {"OUT Result", ""}, {"OUT Missing", ""}, {"OUT Later", ""}},
                   3};
  TLinesLog log;
  try {
    RunStressTest(test, log);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    // Outputs are read in row order. Result is logged, then the missing one ends the run, and
    // Later is never looked for.
    EXPECT_STREQ(e.what(), "Output Parameter \"Missing\" not found");
  }
  EXPECT_EQ(Lines(log.Lines.end() - 3, log.Lines.end()),
            (Lines{"Cycle 1 results:", "   Result=\"2\"",
                   "Cycle 1 failed: Output Parameter \"Missing\" not found"}));
  EXPECT_EQ(service.Server().RequestCount(), 1u);
}

TEST_F(StressRun, RefusedConnectionEndsTheRunBeforeAnyCycle) {
  std::string url;
  {
    // The server is destroyed at the end of this block, so its port is closed and connecting to it
    // is refused.
    LoopbackServer closed;
    url = closed.Url("/tester");
  }
  TStressTest test{url, "Calc", "CalcSoapPort", "Add", {{"a", "1"}}, 2};
  TLinesLog log;
  EXPECT_THROW(RunStressTest(test, log), EOleException);
  // Six head lines plus the failure line. Only the failure message's prefix is fixed, so the rest
  // is not compared.
  ASSERT_EQ(log.Lines.size(), 7u);
  EXPECT_EQ(Lines(log.Lines.begin(), log.Lines.end() - 1),
            (Lines{StartedBanner, "", "Testing Calc.CalcSoapPort.Add using WSDL " + url,
                   "Parameters", "  a=\"1\"", ""}));
  EXPECT_EQ(log.Lines.back().rfind("Cycle 1 failed: Connector: cannot connect", 0), 0u)
      << log.Lines.back();
}

TEST_F(StressRun, EmptyGridRowsAreRefusedBeforeAnythingIsSent) {
  // The grid as it starts: rows with no name. An element without a name cannot be written.
  TesterService service;
  TStressTest test{service.Url(), "", "", "", {{"", ""}, {"", ""}}, 1};
  TLinesLog log;
  EXPECT_THROW(RunStressTest(test, log), EOleException);
  EXPECT_EQ(log.Lines.back(), "Cycle 1 failed: SoapSerializer: \"\" is not a valid element name");
  // The error comes from building the request, so the service gets no call.
  EXPECT_EQ(service.Calls(), 0);
}

TEST_F(StressRun, TwoRunsInARowFollowEachOther) {
  TesterService service;
  TStressTest test{service.Url(),
                   "Calc",
                   "CalcSoapPort",
                   "Add",
                   {{"a", "1"}, {"b", "2"}, {"OUT Result", ""}},
                   1};
  TLinesLog log;
  // The same log is passed twice: a run appends to it and clears nothing.
  RunStressTest(test, log);
  const size_t first = log.Lines.size();
  test.Rows[1].Value = "40";
  RunStressTest(test, log);
  ASSERT_EQ(log.Lines.size(), 2 * first);
  EXPECT_EQ(log.Lines[first - 1], "");
  EXPECT_EQ(log.Lines[first], StartedBanner);
  // Index 8 in the second run: banner, blank, Testing, Parameters, a, b, blank, "Cycle 1
  // results:", then Result. With b now 40, the result is 1+40 = 41.
  EXPECT_EQ(log.Lines[first + 8], "   Result=\"41\"");
}

// The log is kept and shared; a password given in the URI must not be in it, neither in the
// head nor in what a failed run leaves behind. The URL itself stays recognisable.
TEST_F(StressRun, CredentialsInTheUriStayOutOfTheLog) {
  TesterService service;
  const std::string plain = service.Url();
  const std::string withCredentials = "http://alice:S3cretPW@" + plain.substr(7);
  std::string refused;
  {
    LoopbackServer closed;
    refused = closed.Url("/tester");
  }
  // Shown is what the Testing line must contain, the same URL without the user information.
  const struct {
    std::string Uri;
    std::string Shown;
    bool Fails;
  } cases[] = {
      {withCredentials, plain, false},
      {"http://alice:S3cretPW@" + refused.substr(7), refused, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Uri);
    TStressTest test{c.Uri, "Calc", "CalcSoapPort", "Add", {{"a", "1"}, {"OUT Result", ""}}, 1};
    TLinesLog log;
    std::string error;
    try {
      RunStressTest(test, log);
    } catch (const std::exception& e) {
      error = e.what();
    }
    // Only the refused URI is expected to throw; the other must run through.
    EXPECT_EQ(!error.empty(), c.Fails) << error;
    ASSERT_GE(log.Lines.size(), 3u);
    EXPECT_EQ(log.Lines[2], "Testing Calc.CalcSoapPort.Add using WSDL " + c.Shown);
    for (const std::string& line : log.Lines) {
      EXPECT_EQ(line.find("S3cretPW"), std::string::npos) << line;
    }
    EXPECT_EQ(error.find("S3cretPW"), std::string::npos) << error;
  }
  // Only the reachable case reaches the service, for one cycle.
  EXPECT_EQ(service.Calls(), 1);
}

TEST(StressRunRules, RowsOutputNamesActionsAndCycleTexts) {
  EXPECT_TRUE(IsOutputRow("OUT Result"));
  // The marker is "OUT" followed by a space, and it is case-sensitive. OutputName drops the first
  // four characters wherever the marker is, so "xOUT y" gives " y".
  EXPECT_TRUE(IsOutputRow("xOUT y")); // anywhere in the name
  EXPECT_FALSE(IsOutputRow("OUTPUT"));
  EXPECT_FALSE(IsOutputRow("out Result"));
  EXPECT_EQ(OutputName("OUT Result"), "Result");
  EXPECT_EQ(OutputName("xOUT y"), " y");
  // Names are cut to 100 characters. With 99 "n" plus "東京", the 100th character is "東", counted as
  // one character even though it takes several bytes in UTF-8.
  EXPECT_EQ(OutputName("OUT " + std::string(150, 'n')), std::string(100, 'n'));
  // Characters, not bytes: "ü" and "東" are one each.
  EXPECT_EQ(OutputName("OUT Grüße"), "Grüße");
  EXPECT_EQ(OutputName("OUT " + std::string(99, 'n') + "東京"), std::string(99, 'n') + "東");

  EXPECT_EQ(StressSoapAction("CalcSoapPort", "Add"), "http://tempuri.org/action/Calc.Add");
  EXPECT_EQ(StressSoapAction("Calc", "Add"), "http://tempuri.org/action/Calc.Add");
  // Removing "SoapPort" is case-sensitive, so a lowercase port is kept whole.
  EXPECT_EQ(StressSoapAction("calcsoapport", "Add"), "http://tempuri.org/action/calcsoapport.Add");

  const struct {
    const char* Text;
    int Cycles;
  } texts[] = {{"12", 12}, {"0", 0}, {"-4", -4}, {"abc", 1}, {"", 1}, {"99999999999", 1}};
  for (const auto& t : texts) {
    EXPECT_EQ(CyclesFromText(t.Text), t.Cycles) << t.Text;
  }
  EXPECT_EQ(ClampCycles(0), 1);
  EXPECT_EQ(ClampCycles(-1), 1);
  EXPECT_EQ(ClampCycles(20000), 10000);
  EXPECT_EQ(ClampCycles(16), 16);
}

// The rate is cycles divided by seconds, to 15 significant digits with trailing zeros dropped;
// 100/3 gives 33.3333333333333. With 0 seconds the rate is the cycle count itself, so 0/0 gives 0.
// The decimal separator follows LC_ALL.
TEST(StressRunRules, RequestsPerSecondInTheGeneralFormatAndTheUsersSeparator) {
  setenv("LC_ALL", "C", 1);
  const struct {
    int Cycles;
    int64_t Seconds;
    const char* Text;
  } cases[] = {{100, 3, "33.3333333333333"},
               {10, 4, "2.5"},
               {10, 2, "5"},
               {0, 0, "0"},
               {7, 0, "7"},
               {-5, 0, "-5"}};
  for (const auto& c : cases) {
    EXPECT_EQ(RequestsPerSecondText(c.Cycles, c.Seconds), c.Text) << c.Cycles << "/" << c.Seconds;
  }
  // The set-up script generates this locale, whose decimal separator is a comma.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(RequestsPerSecondText(100, 3), "33,3333333333333");
  // A whole number shows no separator in any locale.
  EXPECT_EQ(RequestsPerSecondText(10, 2), "5");
  unsetenv("LC_ALL");
}

} // namespace
