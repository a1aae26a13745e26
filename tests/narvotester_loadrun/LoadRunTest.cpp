// The load runner in process against real loopback services: exact call counts at several
// concurrencies, the same request the stress run sends, the fixed-rate schedule showing a
// service's pause where back-to-back calls hide it, every kind of failure counted while the run
// goes on, warm-up, stopping from another thread, and runs that cannot start.
#include "LoadService.h"

#include "uLoadRun.h"
#include "uStressRun.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <thread>

using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::FaultResponse;
using narvo::test::LoadService;
using narvo::test::RpcResponse;

namespace {

using namespace std::chrono_literals;

TLoadReport RunToEnd(const TStressTest& Test, const TLoadOptions& Options) {
  TLoadRun run(Test, Options);
  run.Start();
  EXPECT_TRUE(run.Wait(60s)) << "the run did not end";
  EXPECT_EQ(run.FatalError(), "");
  return run.Report();
}

// The per-second series must add up to the totals.
void ExpectSecondsAddUp(const TLoadStats& Stats) {
  uint64_t calls = 0;
  uint64_t errors = 0;
  uint64_t latencies = 0;
  for (size_t i = 0; i < Stats.Seconds.size(); ++i) {
    EXPECT_EQ(Stats.Seconds[i].Second, i);
    calls += Stats.Seconds[i].Calls;
    errors += Stats.Seconds[i].Errors;
    latencies += Stats.Seconds[i].Latency.Count();
  }
  EXPECT_EQ(calls, Stats.Calls);
  EXPECT_EQ(errors, Stats.Errors);
  EXPECT_EQ(latencies, Stats.Calls);
  EXPECT_EQ(Stats.Latency.Count(), Stats.Calls);
}

// A port on loopback that nothing listens on.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST(LoadRun, MakesExactlyTheCallsAskedForAtEveryConcurrency) {
  for (const int concurrency : {1, 8, 64}) {
    SCOPED_TRACE("concurrency " + std::to_string(concurrency));
    LoadService service;
    TLoadOptions options;
    options.Concurrency = concurrency;
    options.Calls = 3 * static_cast<uint64_t>(concurrency) + 7; // not a multiple of the workers
    const TLoadReport report = RunToEnd(LoadService::AddTest(service.Url()), options);
    EXPECT_EQ(service.Calls(), options.Calls);
    EXPECT_EQ(report.Stats.Calls, options.Calls);
    EXPECT_EQ(report.Stats.Errors, 0u) << report.Stats.ErrorsByKind.begin()->first;
    ExpectSecondsAddUp(report.Stats);
    // Each worker has its own connection, kept open across its calls.
    EXPECT_LE(service.Server().ConnectionCount(), static_cast<size_t>(concurrency));
    if (concurrency == 1) {
      EXPECT_EQ(service.Server().ConnectionCount(), 1u);
    }
    // Every call has its phases: the transfer, our building and our reading.
    for (const int phase : {4, 5, 6}) {
      EXPECT_EQ(report.Stats.Phases[phase].Count(), options.Calls) << PhaseNames[phase];
      EXPECT_GT(report.Stats.Phases[phase].Max(), 0u) << PhaseNames[phase];
    }
    EXPECT_LE(report.Stats.Phases[3].Max(), report.Stats.Phases[4].Max()); // first byte <= total
    EXPECT_GE(report.Stats.Latency.Max(), report.Stats.Phases[4].Min());
    EXPECT_EQ(report.Info.Concurrency, concurrency);
    EXPECT_EQ(report.Info.Endpoint, service.Url());
    EXPECT_EQ(report.Info.Operation, "Add");
    EXPECT_FALSE(report.Info.StartedUtc.empty());
  }
}

TEST(LoadRun, SendsTheStressRunsRequestToTheEndpointGiven) {
  LoadService stress;
  LoadService load;
  // The test's URI names one service; the load run is pointed at another.
  const TStressTest test = LoadService::AddTest(stress.Url());
  struct TLog : IStressLog {
    void AddLogLine(const std::string&) override {}
  } log;
  RunStressTest(test, log);
  TLoadOptions options;
  options.Calls = 1;
  options.Endpoint = load.Url();
  RunToEnd(test, options);
  ASSERT_EQ(stress.Server().RequestCount(), 1u);
  ASSERT_EQ(load.Server().RequestCount(), 1u);
  const auto sent = load.Server().LastRequest();
  const auto expected = stress.Server().LastRequest();
  EXPECT_EQ(sent.Body, expected.Body);
  EXPECT_EQ(sent.Header("SOAPAction"), expected.Header("SOAPAction"));
  EXPECT_EQ(sent.Header("Content-Type"), expected.Header("Content-Type"));
}

TEST(LoadRun, FixedRateShowsAPauseThatBackToBackCallsHide) {
  // The service stands still for 300 ms once. On a fixed schedule the calls due in that time
  // are late, and their latency counts from when they were due; back to back, the workers
  // simply wait, and only the calls in hand see the pause.
  constexpr int PauseMs = 300;
  constexpr uint64_t Calls = 200;

  LoadService open;
  open.PauseAt(50, PauseMs);
  TLoadOptions fixed;
  fixed.Concurrency = 4;
  fixed.Calls = Calls;
  // Slow enough for an instrumented build's four connections to keep to the schedule.
  fixed.RatePerSecond = 100;
  const TLoadReport scheduled = RunToEnd(LoadService::AddTest(open.Url()), fixed);

  LoadService closed;
  closed.PauseAt(50, PauseMs);
  TLoadOptions backToBack = fixed;
  backToBack.RatePerSecond = 0;
  const TLoadReport unscheduled = RunToEnd(LoadService::AddTest(closed.Url()), backToBack);

  ASSERT_EQ(scheduled.Stats.Calls, Calls);
  ASSERT_EQ(unscheduled.Stats.Calls, Calls);
  EXPECT_EQ(scheduled.Stats.Errors, 0u);
  // 100 calls a second for 2 s: the schedule sets the pace, not the service.
  EXPECT_GT(scheduled.Stats.DurationSeconds, 1.8);
  EXPECT_LT(scheduled.Stats.DurationSeconds, 3.5);
  const uint64_t margin = 60'000'000; // 60 ms
  EXPECT_GE(scheduled.Stats.Latency.ValueAtPercentile(99.9), PauseMs * 1'000'000ull - margin);
  // About 30 calls fell due during the pause: far more than the 4 in hand back to back.
  EXPECT_GE(scheduled.Stats.Latency.ValueAtPercentile(95), 50'000'000u);
  // Compared rather than bounded: an instrumented build's ordinary calls take tens of ms too.
  EXPECT_LT(unscheduled.Stats.Latency.ValueAtPercentile(95) * 2,
            scheduled.Stats.Latency.ValueAtPercentile(95));
}

TEST(LoadRun, CountsEachKindOfFailureAndGoesOn) {
  // The service answers request n by n % 5: a result, an HTTP 500 page, text that is no XML, a
  // SOAP fault, and an envelope without the output the test reads.
  LoadService service;
  service.AnswerWith([](uint64_t n) {
    CannedResponse answer;
    switch (n % 5) {
    case 1:
      answer.Status = 500;
      answer.ContentType = "text/html";
      answer.Body = "<html><body>Internal Server Error</body></html>";
      break;
    case 2: answer.Body = "this is not XML"; break;
    case 3:
      answer.Status = 500;
      answer.Body = FaultResponse("soap:Server", "Server busy");
      break;
    case 4: answer.Body = RpcResponse("Add", "<Other>1</Other>"); break;
    default: break;
    }
    return answer;
  });
  TLoadOptions options;
  options.Concurrency = 2;
  options.Calls = 50;
  const TLoadReport report = RunToEnd(LoadService::AddTest(service.Url()), options);
  EXPECT_EQ(service.Calls(), 50u);
  EXPECT_EQ(report.Stats.Calls, 50u);
  EXPECT_EQ(report.Stats.Errors, 40u);
  const std::map<std::string, uint64_t> expected = {{"http_500", 10},
                                                    {"not_soap_envelope", 10},
                                                    {"fault:soap:Server", 10},
                                                    {"missing_output", 10}};
  EXPECT_EQ(report.Stats.ErrorsByKind, expected);
  ExpectSecondsAddUp(report.Stats);
}

TEST(LoadRun, CountsTransportFailuresByKind) {
  LoadService slow;
  CannedResponse late = LoadService::Normal();
  late.DelayMs = 2000;
  slow.Server().SetHandler([late](const narvo::test::RecordedRequest&) { return late; });
  const struct {
    const char* Name;
    std::string Endpoint;
    double TimeoutSeconds;
    std::map<std::string, uint64_t> Expected;
  } cases[] = {
      {"closed port",
       "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/tester",
       5,
       {{"refused", 4}}},
      {"too slow", slow.Url(), 0.2, {{"timed_out", 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoadOptions options;
    options.Concurrency = 2;
    options.Calls = 4;
    options.Endpoint = c.Endpoint;
    options.TimeoutSeconds = c.TimeoutSeconds;
    const auto started = std::chrono::steady_clock::now();
    const TLoadReport report = RunToEnd(LoadService::AddTest("http://127.0.0.1:9/unused"), options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(report.Stats.Calls, 4u);
    EXPECT_EQ(report.Stats.Errors, 4u);
    EXPECT_EQ(report.Stats.ErrorsByKind, c.Expected);
  }
}

TEST(LoadRun, WarmupCallsAreMadeButNotCounted) {
  LoadService service;
  TLoadOptions options;
  options.Concurrency = 2;
  options.Calls = 20;
  options.WarmupSeconds = 0.3;
  options.RatePerSecond = 100; // 30 calls in the warm-up, then the 20 measured
  const TLoadReport report = RunToEnd(LoadService::AddTest(service.Url()), options);
  EXPECT_EQ(report.Stats.Calls, 20u);
  EXPECT_GE(service.Calls(), 45u);
  EXPECT_LE(service.Calls(), 52u);
  EXPECT_EQ(report.Info.WarmupSeconds, 0.3);
  ExpectSecondsAddUp(report.Stats);
}

TEST(LoadRun, DurationEndsTheRunAndStopEndsItEarly) {
  LoadService service;
  {
    TLoadOptions options;
    options.Concurrency = 3;
    options.DurationSeconds = 0.5;
    const auto started = std::chrono::steady_clock::now();
    const TLoadReport report = RunToEnd(LoadService::AddTest(service.Url()), options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_GT(report.Stats.Calls, 0u);
    EXPECT_EQ(report.Stats.Calls, service.Calls());
    EXPECT_GE(report.Stats.DurationSeconds, 0.5);
    EXPECT_LT(report.Stats.DurationSeconds, 1.5);
    ExpectSecondsAddUp(report.Stats);
  }
  {
    TLoadOptions options;
    options.Concurrency = 4;
    options.Calls = 100'000'000; // far more than the test waits for
    TLoadRun run(LoadService::AddTest(service.Url()), options);
    run.Start();
    TLoadProgress seen;
    for (int i = 0; i < 100 && seen.Calls == 0; ++i) {
      std::this_thread::sleep_for(20ms);
      seen = run.Progress(); // read from this thread while the workers record
    }
    EXPECT_GT(seen.Calls, 0u);
    EXPECT_FALSE(seen.Finished);
    std::thread stopper([&run] { run.Stop(); });
    stopper.join();
    ASSERT_TRUE(run.Wait(5s));
    const TLoadProgress last = run.Progress();
    EXPECT_TRUE(last.Finished);
    const TLoadReport report = run.Report();
    EXPECT_EQ(report.Stats.Calls, last.Calls);
    EXPECT_LT(report.Stats.Calls, options.Calls);
    ExpectSecondsAddUp(report.Stats);
  }
}

TEST(LoadRun, RunsThatCannotStart) {
  {
    // An endpoint given that is no http URL is refused with the other options; one that comes
    // from the test itself is found when the run starts.
    TLoadOptions options;
    options.Endpoint = "ftp://127.0.0.1/tester";
    try {
      TLoadRun run(LoadService::AddTest("http://127.0.0.1:9/"), options);
      ADD_FAILURE() << "an ftp endpoint was taken";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("http://"), std::string::npos) << e.what();
    }
    TLoadRun run(LoadService::AddTest("ftp://127.0.0.1/tester"), TLoadOptions{});
    run.Start();
    ASSERT_TRUE(run.Wait(5s));
    EXPECT_NE(run.FatalError().find("http or https"), std::string::npos) << run.FatalError();
    EXPECT_EQ(run.Report().Stats.Calls, 0u);
  }
  const std::function<void(TLoadOptions&)> bad[] = {
      [](TLoadOptions& o) { o.Concurrency = 0; },
      [](TLoadOptions& o) { o.RatePerSecond = -1; },
      [](TLoadOptions& o) { o.DurationSeconds = std::numeric_limits<double>::quiet_NaN(); },
      [](TLoadOptions& o) { o.Gates = {"p99 <<< 5ms"}; },
      [](TLoadOptions& o) {
        o.Expectations = {"Result=5", "Result~[0-9"};
      },
      [](TLoadOptions& o) { o.Expectations = {"=5"}; },
  };
  for (const auto& change : bad) {
    TLoadOptions options;
    change(options);
    EXPECT_THROW(TLoadRun(LoadService::AddTest("http://127.0.0.1:9/"), options),
                 std::invalid_argument);
  }
}

TEST(LoadRun, GatesAreCheckedAgainstTheMeasuredCalls) {
  LoadService service;
  TLoadOptions options;
  options.Calls = 10;
  options.Gates = {"calls>=10", "calls>10", "errors<=0"};
  const TLoadReport report = RunToEnd(LoadService::AddTest(service.Url()), options);
  ASSERT_EQ(report.Gates.size(), 3u);
  EXPECT_TRUE(report.Gates[0].Passed);
  EXPECT_FALSE(report.Gates[1].Passed);
  EXPECT_TRUE(report.Gates[2].Passed);
}

// A service that answers quickly but wrongly must not pass: each answer's outputs are checked
// against what the run expects, a mismatch counted as wrong_value, an expected output the answer
// lacks as missing_output, both beside the other kinds and in the per-second series.
TEST(LoadRun, AnswersAreCheckedAgainstTheExpectedValues) {
  const auto answering = [](std::string Outputs) {
    return [Outputs](uint64_t) {
      CannedResponse answer;
      answer.Body = RpcResponse("Add", Outputs);
      return answer;
    };
  };
  const struct {
    const char* Name;
    std::string Outputs; // the service's answer to every call
    std::vector<std::string> Expectations;
    std::map<std::string, uint64_t> Errors;
  } cases[] = {
      {"right answer", "<Result>5</Result>", {"Result=5"}, {}},
      {"wrong answer", "<Result>4</Result>", {"Result=5"}, {{"wrong_value", 10}}},
      {"no expectation: a wrong answer passes", "<Result>4</Result>", {}, {}},
      {"pattern matched", "<Result>4</Result>", {"Result~[0-9]+"}, {}},
      {"pattern matched in part only",
       "<Result>4 apples</Result>",
       {"Result~[0-9]+"},
       {{"wrong_value", 10}}},
      {"empty answer", "<Result></Result>", {"Result~.+"}, {{"wrong_value", 10}}},
      {"an output the test does not list is read too",
       "<Result>5</Result><Note>ok</Note>",
       {"Note=ok"},
       {}},
      {"an expected output missing", "<Result>5</Result>", {"Note=ok"}, {{"missing_output", 10}}},
      {"every expectation must hold",
       "<Result>5</Result><Note>late</Note>",
       {"Result=5", "Note=ok"},
       {{"wrong_value", 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    LoadService service(8);
    service.AnswerWith(answering(c.Outputs));
    TLoadOptions options;
    options.Concurrency = 2;
    options.Calls = 10;
    options.Expectations = c.Expectations;
    const TLoadReport report = RunToEnd(LoadService::AddTest(service.Url()), options);
    EXPECT_EQ(report.Stats.Calls, 10u);
    EXPECT_EQ(report.Stats.ErrorsByKind, c.Errors);
    EXPECT_EQ(report.Stats.Errors, c.Errors.empty() ? 0u : 10u);
    ExpectSecondsAddUp(report.Stats);
  }
}

TEST(LoadRun, WrongValuesAreCountedBesideOtherFailuresAndGated) {
  // Every other call is answered wrongly, every fifth with a fault: the kinds stay apart.
  LoadService service;
  service.AnswerWith([](uint64_t n) {
    CannedResponse answer;
    if (n % 5 == 0) {
      answer.Status = 500;
      answer.Body = FaultResponse("soap:Server", "Server busy");
    } else if (n % 2 == 0) {
      answer.Body = RpcResponse("Add", "<Result>4</Result>");
    }
    return answer;
  });
  TLoadOptions options;
  options.Calls = 20;
  options.Expectations = {"Result=5"};
  options.Gates = {"errors<=5", "errors<50%"};
  const TLoadReport report = RunToEnd(LoadService::AddTest(service.Url()), options);
  const std::map<std::string, uint64_t> expected = {{"fault:soap:Server", 4}, {"wrong_value", 8}};
  EXPECT_EQ(report.Stats.ErrorsByKind, expected);
  EXPECT_EQ(report.Stats.Errors, 12u);
  ASSERT_EQ(report.Gates.size(), 2u);
  EXPECT_FALSE(report.Gates[0].Passed) << report.Gates[0].Message;
  EXPECT_FALSE(report.Gates[1].Passed) << report.Gates[1].Message;
}

} // namespace
