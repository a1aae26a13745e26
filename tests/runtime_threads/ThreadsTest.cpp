// Call processors on several threads at once, each with its own processor and connection, all
// calling one loopback service: every answer must be the one to that thread's own request, so
// nothing the processors, the toolkit or libcurl share may mix their calls up.
#include "LoopbackServer.h"

#include "runtime/uSoapProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::LoopbackServer;
using narvo::test::RecordedRequest;
using narvo::test::RpcResponse;

namespace {

constexpr int Threads = 8;
constexpr int CallsEach = 1000;

// Add(a, b) answered with the sum and the caller's own tag echoed back.
CannedResponse Add(const RecordedRequest& Request) {
  static const std::regex element("<([a-z]+)>([^<]*)</\\1>");
  std::map<std::string, std::string> params;
  for (auto it = std::sregex_iterator(Request.Body.begin(), Request.Body.end(), element);
       it != std::sregex_iterator(); ++it) {
    params[(*it)[1].str()] = (*it)[2].str();
  }
  CannedResponse answer;
  answer.Body = RpcResponse(
      "Add", "<Result>" + std::to_string(std::stoll(params["a"]) + std::stoll(params["b"])) +
                 "</Result><tag>" + params["tag"] + "</tag>");
  return answer;
}

TEST(ProcessorThreads, EachThreadGetsItsOwnAnswers) {
  LoopbackServer server(Threads + 2);
  server.SetHandler(Add);
  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      try {
        TSoapCallProcessor processor(server.Url("/calc"));
        const std::string tag = "thread" + std::to_string(t);
        for (int i = 0; i < CallsEach; ++i) {
          const int64_t a = int64_t{t} * 1'000'000 + i;
          processor.BeginMethod("Add", "urn:calc#Add");
          processor.AddInputParam("a").SetAsInteger(a);
          processor.AddInputParam("b").SetAsInteger(int64_t{i});
          processor.AddInputParam("tag").SetAsString(tag);
          processor.EndMethod();
          if (processor.GetResult().AsInt64() != a + i ||
              processor.GetOutputParam("tag").AsString() != tag) {
            ++wrong;
          }
        }
      } catch (const std::exception& e) {
        ++failed;
        ADD_FAILURE() << "thread " << t << ": " << e.what();
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(server.RequestCount(), size_t{Threads} * CallsEach);
  // One kept-alive connection a processor.
  EXPECT_EQ(server.ConnectionCount(), size_t{Threads});
}

// A proxy shaped as the generator writes one: one processor for the proxy's lifetime.
class TAdder : public TSoapObject {
public:
  using TSoapObject::TSoapObject;
  int64_t Add(int64_t a, int64_t b) {
    TSoapCallProcessor& proc = CallProcessor();
    proc.BeginMethod("Add", "urn:calc#Add");
    proc.AddInputParam("a").SetAsInteger(a);
    proc.AddInputParam("b").SetAsInteger(b);
    proc.AddInputParam("tag").SetAsString("t");
    proc.EndMethod();
    return proc.GetResult().AsInt64();
  }
};

// The message of what f raises, or "" when it raises nothing.
std::string RaisedBy(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return {};
}

// One proxy, two threads: while the first thread's call waits at the service, every use of the
// proxy from a second thread is refused at once, without waiting and without disturbing the
// call; once the call has ended, the second thread may use the proxy.
TEST(ProcessorThreads, ASecondThreadIsRefusedWhileACallIsUnderWay) {
  LoopbackServer server;
  std::atomic<bool> release{false};
  server.SetHandler([&](const RecordedRequest& r) {
    // Held until the test lets it go, at most five seconds.
    for (int i = 0; i < 500 && !release; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Add(r);
  });
  TAdder adder(server.Url("/calc"));
  TSoapCallProcessor& proc = adder.CallProcessor();
  proc.SetTimeout(10000);

  std::atomic<int64_t> firstResult{0};
  std::string firstError;
  std::thread first([&] {
    try {
      firstResult = adder.Add(40, 2);
    } catch (const std::exception& e) {
      firstError = e.what();
    }
  });
  for (int i = 0; i < 500 && server.RequestCount() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(server.RequestCount(), 1u);

  const std::string inUse = "The call processor is in use by another call";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RaisedBy([&] { adder.Add(1, 1); }), inUse);
  EXPECT_EQ(RaisedBy([&] { proc.BeginMethod("Add", ""); }), inUse);
  EXPECT_EQ(RaisedBy([&] { proc.AddInputParam("a"); }), inUse);
  EXPECT_EQ(RaisedBy([&] { proc.EndMethod(); }), inUse);
  EXPECT_EQ(RaisedBy([&] { proc.GetResult(); }), inUse);
  EXPECT_EQ(RaisedBy([&] { proc.SetConnected(false); }), inUse);
  EXPECT_EQ(RaisedBy([&] { proc.SetEndPointURL(server.Url("/other")); }), inUse);
  EXPECT_EQ(RaisedBy([&] { adder.SetPropValue("Timeout", Variant(int32_t{1})); }), inUse);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

  release = true;
  first.join();
  EXPECT_EQ(firstError, "");
  EXPECT_EQ(firstResult.load(), 42);
  EXPECT_EQ(server.RequestCount(), 1u);
  // The call has ended: the processor passes to this thread.
  EXPECT_EQ(adder.Add(1, 2), 3);
  EXPECT_EQ(server.LastRequest().Path, "/calc");
}

} // namespace
