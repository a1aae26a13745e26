// Call processors on several threads at once, each with its own processor and connection, all
// calling one loopback service: every answer must be the one to that thread's own request, so
// nothing the processors, the toolkit or libcurl share may mix their calls up.
#include "LoopbackServer.h"

#include "runtime/uSoapProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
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

} // namespace
