// Asynchronous calls across threads, run under ThreadSanitizer as well: calls started from
// several threads at once on one engine, completions on the loops reading their outputs while
// the starting threads go on, and a future read on yet another thread.
#include "EventServer.h"

#include "runtime/uSoapProcessor.h"
#include "toolkit/HttpEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace narvo {
namespace {

std::string Echo(const std::string& Value) {
  return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope "
         "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
         "<m:EchoResponse xmlns:m=\"urn:echo\"><Result>" +
         Value + "</Result></m:EchoResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

TEST(AsyncThreads, CallsFromSeveralThreadsCompleteOnTheLoopsEachWithItsOwnAnswer) {
  test::EventServer server(Echo("ok"));
  http::THttpEngine engine(2);
  constexpr int Threads = 4;
  constexpr int CallsPerThread = 25;
  std::atomic<int> answered{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> starters;
  std::vector<std::vector<std::unique_ptr<TSoapCallProcessor>>> processors(Threads);
  std::vector<std::vector<std::future<void>>> futures(Threads);
  for (int t = 0; t < Threads; ++t) {
    starters.emplace_back([&, t] {
      for (int i = 0; i < CallsPerThread; ++i) {
        auto p = std::make_unique<TSoapCallProcessor>(server.Url());
        TSoapCallProcessor& proc = *p;
        auto done = std::make_shared<std::promise<void>>();
        futures[static_cast<size_t>(t)].push_back(done->get_future());
        proc.BeginMethod("Echo", "urn:echo#Echo");
        proc.AddInputParam("v").SetAsString(std::to_string(t * 1000 + i));
        // The completion reads the answer on the loop's thread.
        proc.EndMethodAsync(
            [&, done, caller = &proc](std::exception_ptr Error) {
              if (Error) {
                done->set_exception(Error);
                return;
              }
              if (caller->GetResult().AsString() == "ok") {
                ++answered;
              } else {
                ++wrong;
              }
              done->set_value();
            },
            &engine, i % 2);
        processors[static_cast<size_t>(t)].push_back(std::move(p));
      }
    });
  }
  for (std::thread& s : starters) {
    s.join();
  }
  // Every future is read on this thread, another than the one that started its call.
  for (auto& perThread : futures) {
    for (auto& f : perThread) {
      ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
      f.get();
    }
  }
  EXPECT_EQ(answered.load(), Threads * CallsPerThread);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(server.Requests(), static_cast<uint64_t>(Threads * CallsPerThread));
  // A processor whose call completed serves its next call from any thread.
  TSoapCallProcessor& again = *processors[0][0];
  again.BeginMethod("Echo", "urn:echo#Echo");
  again.EndMethod();
  EXPECT_EQ(again.GetResult().AsString(), "ok");
}

TEST(AsyncThreads, TheSharedEngineServesFuturesFromManyThreads) {
  test::EventServer server(Echo("7"));
  constexpr int Threads = 6;
  std::vector<std::thread> callers;
  std::atomic<int> ok{0};
  for (int t = 0; t < Threads; ++t) {
    callers.emplace_back([&] {
      TSoapCallProcessor p(server.Url());
      for (int i = 0; i < 10; ++i) {
        p.BeginMethod("Echo", "urn:echo#Echo");
        std::future<void> f = p.EndMethodAsync();
        f.get();
        if (p.GetResult().AsString() == "7") {
          ++ok;
        }
      }
    });
  }
  for (std::thread& c : callers) {
    c.join();
  }
  EXPECT_EQ(ok.load(), Threads * 10);
}

} // namespace
} // namespace narvo
