// What the load run's tests call: a loopback service with a thread for each client (a kept-alive
// connection holds one), answering the tester's Add call, and the test that calls it. It can
// pause once for everyone, as a server does in a collection pause, and answer a chosen request
// with something else.
#pragma once

#include "LoopbackServer.h"
#include "TempDir.h"

#include "uStressRun.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace narvo::test {

class LoadService {
public:
  explicit LoadService(int Threads = 80) : server_(Threads) {
    // The load run reads the test's WSDL first; this service has none, so the run goes on
    // from the test's texts, and only the calls are counted.
    server_.SetHandler([this](const RecordedRequest& r) {
      if (r.Method == "GET") {
        CannedResponse none;
        none.Status = 404;
        none.Body = "no WSDL here";
        return none;
      }
      return Answer();
    });
  }

  std::string Url() const { return server_.Url("/tester"); }
  LoopbackServer& Server() { return server_; }
  uint64_t Calls() const { return calls_.load(); }

  // From the Nth request (1-based) on, every request waits until Ms milliseconds after the
  // Nth arrived: the whole service stands still once.
  void PauseAt(uint64_t N, int Ms) {
    pauseAt_ = N;
    pauseMs_ = Ms;
  }
  // Chooses the answer to request n (1-based); an empty body means the normal answer.
  void AnswerWith(std::function<CannedResponse(uint64_t)> Choose) {
    std::lock_guard lock(mutex_);
    choose_ = std::move(Choose);
  }

  static CannedResponse Normal() {
    CannedResponse answer;
    answer.Body = RpcResponse("Add", "<Result>5</Result>");
    return answer;
  }

  // The tester's test of Add(2, 3) with its output row, posted to Url.
  static TStressTest AddTest(const std::string& Url, int Cycles = 1) {
    TStressTest test;
    test.URI = Url;
    test.Service = "Calc";
    test.Port = "CalcSoapPort";
    test.Operation = "Add";
    test.Rows = {{"a", "2"}, {"b", "3"}, {"OUT Result", ""}};
    test.Cycles = Cycles;
    return test;
  }

private:
  CannedResponse Answer() {
    const uint64_t n = ++calls_;
    if (pauseAt_ > 0 && n >= pauseAt_) {
      std::chrono::steady_clock::time_point until;
      {
        std::lock_guard lock(mutex_);
        if (n == pauseAt_) {
          pauseUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(pauseMs_);
        }
        until = pauseUntil_;
      }
      std::this_thread::sleep_until(until);
    }
    std::function<CannedResponse(uint64_t)> choose;
    {
      std::lock_guard lock(mutex_);
      choose = choose_;
    }
    if (choose) {
      CannedResponse answer = choose(n);
      if (!answer.Body.empty()) {
        return answer;
      }
    }
    return Normal();
  }

  LoopbackServer server_;
  std::atomic<uint64_t> calls_{0};
  std::atomic<uint64_t> pauseAt_{0};
  std::atomic<int> pauseMs_{0};
  std::mutex mutex_;
  std::chrono::steady_clock::time_point pauseUntil_{};
  std::function<CannedResponse(uint64_t)> choose_;
};

} // namespace narvo::test
