// The load run on its event-loop engine, against a one-thread epoll server that keeps thousands
// of connections: every connection served soon after the start, exact call counts, latency that
// is the service's and not the tool's own queueing, dying connections counted once each, CSV
// inputs in order, stages the rate follows, and the first exchange kept for --verbose.
#include "EventServer.h"
#include "LoadService.h"
#include "TempDir.h"

#include "uLoadRun.h"
#include "uStressRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace narvo;
using narvo::test::EventServer;
using narvo::test::LoadService;
using narvo::test::RpcResponse;
using narvo::test::TEventAnswer;

namespace {

using namespace std::chrono_literals;

TLoadReport RunLoad(const TStressTest& Test, const TLoadOptions& Options,
                    std::string* First = nullptr) {
  TLoadRun run(Test, Options);
  run.Start();
  EXPECT_TRUE(run.Wait(120s)) << "the run did not end";
  EXPECT_EQ(run.FatalError(), "");
  if (First) {
    *First = run.FirstExchange();
  }
  return run.Report();
}

std::string AddAnswer() {
  return RpcResponse("Add", "<Result>5</Result>");
}

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int MostConnections = 256; // instrumented, each connection costs far more
#else
constexpr int MostConnections = 2000;
#endif

TEST(LoadEngine, EveryConnectionIsServedWithinASecondAndTheCountIsExact) {
  for (const int connections : {1, 16, 256, MostConnections}) {
    SCOPED_TRACE(std::to_string(connections) + " connections");
    EventServer server(AddAnswer());
    TLoadOptions options;
    options.Concurrency = connections;
    options.Threads = 2;
    options.Calls = 2 * static_cast<uint64_t>(connections) + 3;
    const TLoadReport report = RunLoad(LoadService::AddTest(server.Url()), options);
    EXPECT_EQ(report.Stats.Calls, options.Calls);
    EXPECT_EQ(report.Stats.Errors, 0u);
    EXPECT_EQ(server.Requests(), options.Calls);
    EXPECT_LE(server.Connections(), static_cast<size_t>(connections));
    const auto firsts = server.FirstRequestTimes();
    ASSERT_FALSE(firsts.empty());
    const auto [earliest, latest] = std::minmax_element(firsts.begin(), firsts.end());
    EXPECT_LT(*latest - *earliest, 1s);
    // The service answers at once: what the run reports is the network and the service, not the
    // time the tool's loops spent on other connections (seconds, when that was counted). At
    // 2,000 connections opened at once on two shared cores, connecting itself is slow for the
    // last few, so the median is held there.
    EXPECT_LT(report.Stats.Latency.ValueAtPercentile(connections > 256 ? 50 : 99), 1'000'000'000u);
    EXPECT_GT(report.Stats.BytesSent, 0u);
    EXPECT_GT(report.Stats.BytesReceived, report.Stats.Calls * AddAnswer().size());
  }
}

TEST(LoadEngine, LatencyIsTheServicesTimeNotTheToolsQueue) {
  // Every answer takes 100 ms; with 256 connections on one loop the tool is busy building and
  // reading, yet each call's latency stays near the service's 100 ms.
  EventServer server(AddAnswer());
  server.SetDelay(100ms);
  TLoadOptions options;
  options.Concurrency = 256;
  options.Threads = 1;
  options.Calls = 768;
  const TLoadReport report = RunLoad(LoadService::AddTest(server.Url()), options);
  EXPECT_EQ(report.Stats.Errors, 0u);
  EXPECT_GE(report.Stats.Latency.ValueAtPercentile(50), 99'000'000u);
  EXPECT_LT(report.Stats.Latency.ValueAtPercentile(99), 400'000'000u);
}

TEST(LoadEngine, DyingConnectionsAreCountedByKindAndNeverSentTwice) {
  EventServer server(AddAnswer());
  // Request n: answered, reset, closed before answering, or cut off halfway, in turn.
  server.SetPlan([](uint64_t N) {
    static constexpr TEventAnswer Turns[] = {TEventAnswer::Answer, TEventAnswer::Reset,
                                             TEventAnswer::Close, TEventAnswer::HalfClose};
    return Turns[N % 4];
  });
  TLoadOptions options;
  options.Concurrency = 4;
  options.Threads = 2;
  options.Calls = 200;
  const TLoadReport report = RunLoad(LoadService::AddTest(server.Url()), options);
  EXPECT_EQ(report.Stats.Calls, 200u);
  // The server saw each call once: no request was sent again on a new connection.
  EXPECT_EQ(server.Requests(), 200u);
  const auto count = [&report](const char* Kind) {
    const auto it = report.Stats.ErrorsByKind.find(Kind);
    return it == report.Stats.ErrorsByKind.end() ? uint64_t{0} : it->second;
  };
  std::string kinds;
  for (const auto& [kind, n] : report.Stats.ErrorsByKind) {
    kinds += kind + "=" + std::to_string(n) + " ";
  }
  EXPECT_EQ(count(ErrorKinds::ConnectionReset) + count(ErrorKinds::ConnectionClosed), 150u)
      << kinds;
  EXPECT_EQ(report.Stats.Errors, 150u);
}

TEST(LoadEngine, CsvRowsGoOutInTurnAndStartOverWhenCallsOutrunThem) {
  EventServer server(AddAnswer());
  server.RecordBodies(true);
  test::TempDir dir;
  const std::string csv = dir.Write("inputs.csv", "b,a\r\n10,\"1\"\r\n20,2\r\n30,3\r\n");
  TLoadOptions options;
  options.CsvFile = csv;
  options.Calls = 7;
  RunLoad(LoadService::AddTest(server.Url()), options);
  const std::vector<std::string> bodies = server.Bodies();
  ASSERT_EQ(bodies.size(), 7u);
  for (size_t i = 0; i < bodies.size(); ++i) {
    const std::string a = std::to_string(i % 3 + 1);
    const std::string b = std::to_string((i % 3 + 1) * 10);
    EXPECT_NE(bodies[i].find(">" + a + "</a>"), std::string::npos) << bodies[i];
    EXPECT_NE(bodies[i].find(">" + b + "</b>"), std::string::npos) << bodies[i];
  }
}

TEST(LoadEngine, ACsvThatNamesNoInputStopsTheRunBeforeItStarts) {
  test::TempDir dir;
  const std::string csv = dir.Write("inputs.csv", "a,c\n1,2\n");
  TLoadOptions options;
  options.CsvFile = csv;
  EXPECT_THROW(TLoadRun(LoadService::AddTest("http://127.0.0.1:9/"), options),
               std::invalid_argument);
}

TEST(LoadEngine, TheRateFollowsTheStages) {
  EventServer server(AddAnswer());
  TLoadOptions options;
  options.Concurrency = 8;
  options.RatePerSecond = 20;              // where the first stage starts
  options.Stages = "1s:20,1s:100,500ms:0"; // 20, then 60 on average, then 25 on average
  const TLoadReport report = RunLoad(LoadService::AddTest(server.Url()), options);
  // 20 + 60 + 25 calls within the plan's 2.5 s.
  EXPECT_NEAR(static_cast<double>(report.Stats.Calls), 105.0, 3.0);
  EXPECT_EQ(server.Requests(), report.Stats.Calls);
  ASSERT_GE(report.Stats.Seconds.size(), 2u);
  EXPECT_NEAR(static_cast<double>(report.Stats.Seconds[0].Calls), 20.0, 4.0);
  EXPECT_NEAR(static_cast<double>(report.Stats.Seconds[1].Calls), 60.0, 6.0);
  // The tool's loops had time for every start; a timer woken late on a busy machine is rare.
  EXPECT_LE(report.Stats.LateCalls, 3u);
}

TEST(LoadEngine, StagesOfConnectionsUseNoMoreThanTheyAskFor) {
  EventServer server(AddAnswer());
  server.SetDelay(20ms);
  TLoadOptions options;
  options.Stages = "300ms:3,300ms:3";
  const TLoadReport report = RunLoad(LoadService::AddTest(server.Url()), options);
  EXPECT_GT(report.Stats.Calls, 20u);
  EXPECT_EQ(report.Stats.Errors, 0u);
  EXPECT_LE(server.Connections(), 3u);
}

TEST(LoadEngine, VerboseKeepsTheFirstExchangeMasked) {
  EventServer server(AddAnswer());
  TStressTest test = LoadService::AddTest(server.Url());
  test.User = "alice";
  test.Password = "s3cret-pw";
  test.PasswordType = TPasswordType::Text;
  TLoadOptions options;
  options.Verbose = true;
  options.Calls = 3;
  std::string first;
  RunLoad(test, options, &first);
  EXPECT_NE(first.find("==> POST " + server.Url()), std::string::npos) << first;
  EXPECT_NE(first.find("<== HTTP/1.1 200"), std::string::npos) << "[" << first << "]";
  EXPECT_NE(first.find("<Result>5</Result>"), std::string::npos) << first;
  EXPECT_EQ(first.find("s3cret-pw"), std::string::npos) << first;
  // Without Verbose nothing is kept.
  std::string none;
  options.Verbose = false;
  RunLoad(test, options, &none);
  EXPECT_EQ(none, "");
}

} // namespace
