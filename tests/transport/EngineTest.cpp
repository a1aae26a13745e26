// The event-loop engine: many exchanges on a few threads, each completion reaching its own
// caller, connections kept and counted, and asynchronous calls of the processor on it.
#include "EventServer.h"

#include "platform/Strings.h"
#include "runtime/uSoapProcessor.h"
#include "toolkit/HttpEngine.h"
#include "toolkit/HttpTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace narvo {
namespace {

using test::EventServer;
using test::TEventAnswer;
using TClock = std::chrono::steady_clock;

const std::string AddResponse =
    "<?xml version=\"1.0\"?><SOAP-ENV:Envelope "
    "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
    "<m:AddResponse xmlns:m=\"urn:calc\"><Result>3</Result></m:AddResponse></SOAP-ENV:Body>"
    "</SOAP-ENV:Envelope>";

const std::string FaultResponse =
    "<?xml version=\"1.0\"?><SOAP-ENV:Envelope "
    "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
    "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>no</faultstring>"
    "</SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";

// Waits for Count completions, at most Limit.
class TLatch {
public:
  explicit TLatch(size_t Count) : left_(Count) {}
  void CountDown() {
    std::lock_guard lock(mutex_);
    if (left_ > 0 && --left_ == 0) {
      done_.notify_all();
    }
  }
  bool Wait(std::chrono::seconds Limit) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, Limit, [this] { return left_ == 0; });
  }

private:
  std::mutex mutex_;
  std::condition_variable done_;
  size_t left_;
};

// A closed loop per connection: each transport posts Rounds requests one after the other, the
// next from the completion of the one before, all on the engine's loops.
struct TClient {
  http::THttpTransport Transport;
  std::string Body;
  std::string Answer;
  std::unique_ptr<http::TStringSink> Sink;
  int Left = 0;
  int Loop = 0;
  std::vector<http::TFailure> Failures;
};

void Next(http::THttpEngine& Engine, TClient& C, TLatch& Done) {
  C.Answer.clear();
  Engine.Start(C.Loop, C.Transport, C.Body, *C.Sink, [&Engine, &C, &Done](http::TFailure F) {
    C.Failures.push_back(F);
    if (--C.Left > 0) {
      Next(Engine, C, Done);
    } else {
      Done.CountDown();
    }
  });
}

TEST(HttpEngine, EveryConnectionIsServedAndEveryRequestArrivesOnce) {
  struct TCase {
    int Connections;
    int Loops;
    int Rounds;
  };
  for (const TCase& c : {TCase{1, 1, 50}, TCase{16, 2, 10}, TCase{256, 2, 4}, TCase{2000, 2, 2}}) {
    SCOPED_TRACE(std::to_string(c.Connections) + " connections");
    // The server's ends of the connections are in this process too; the engine raises the limit
    // for its own.
    ASSERT_TRUE(http::THttpEngine::EnsureFileLimit(static_cast<size_t>(c.Connections)));
    EventServer server(AddResponse);
    // Slow enough that every client has its request out before any answer comes, so each needs
    // a connection of its own: the count of connections is then exact.
    server.SetDelay(std::chrono::milliseconds(c.Connections > 1 ? 100 : 0));
    http::THttpEngine engine(c.Loops);
    for (int l = 0; l < c.Loops; ++l) {
      engine.SetMaxConnections(l, static_cast<size_t>(c.Connections));
    }
    std::vector<std::unique_ptr<TClient>> clients;
    http::TSettings settings;
    settings.Url = server.Url();
    settings.Post = true;
    settings.TimeoutMs = 30000;
    for (int i = 0; i < c.Connections; ++i) {
      auto client = std::make_unique<TClient>();
      client->Transport.Configure(settings);
      client->Transport.SetHeaders({"Content-Type: text/xml; charset=utf-8", "Expect:"});
      client->Body = "<call n=\"" + std::to_string(i) + "\"/>";
      client->Sink = std::make_unique<http::TStringSink>(client->Answer);
      client->Left = c.Rounds;
      client->Loop = i % c.Loops;
      clients.push_back(std::move(client));
    }
    TLatch done(clients.size());
    const auto started = TClock::now();
    for (auto& client : clients) {
      Next(engine, *client, done);
    }
    ASSERT_TRUE(done.Wait(std::chrono::seconds(60)));
    EXPECT_EQ(server.Requests(), static_cast<uint64_t>(c.Connections) * c.Rounds);
    EXPECT_EQ(server.Connections(), static_cast<size_t>(c.Connections));
    for (const auto& client : clients) {
      ASSERT_EQ(client->Failures.size(), static_cast<size_t>(c.Rounds));
      for (http::TFailure f : client->Failures) {
        EXPECT_EQ(f, http::TFailure::None) << client->Transport.FailureText();
      }
      EXPECT_EQ(client->Answer, AddResponse);
      EXPECT_GE(client->Transport.AnsweredAt(), client->Transport.SentAt());
    }
    // Every connection's first request within a second of the run's first one.
    const auto firsts = server.FirstRequestTimes();
    ASSERT_EQ(firsts.size(), static_cast<size_t>(c.Connections));
    const auto [earliest, latest] = std::minmax_element(firsts.begin(), firsts.end());
    EXPECT_LT(*latest - *earliest, std::chrono::seconds(1));
    EXPECT_LT(*earliest - started, std::chrono::seconds(1));
  }
}

TEST(HttpEngine, ExchangesStillRunningWhenTheEngineStopsAreToldSo) {
  EventServer server(AddResponse);
  server.SetDelay(std::chrono::milliseconds(20000));
  http::TSettings settings;
  settings.Url = server.Url();
  settings.Post = true;
  http::THttpTransport transport;
  transport.Configure(settings);
  std::string answer;
  http::TStringSink sink(answer);
  std::promise<http::TFailure> ended;
  {
    http::THttpEngine engine(1);
    engine.Start(0, transport, "<x/>", sink, [&ended](http::TFailure F) { ended.set_value(F); });
    for (int i = 0; i < 200 && server.Requests() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  auto result = ended.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(result.get(), http::TFailure::Other);
}

TEST(HttpEngine, TimersRunInOrderOnTheLoopThread) {
  http::THttpEngine engine(2);
  std::mutex m;
  std::vector<int> order;
  std::atomic<bool> onLoop{true};
  TLatch done(3);
  const auto now = TClock::now();
  auto note = [&](int N) {
    return [&, N] {
      onLoop = onLoop && engine.CurrentLoop() == 1;
      {
        std::lock_guard lock(m);
        order.push_back(N);
      }
      done.CountDown();
    };
  };
  engine.PostAt(1, now + std::chrono::milliseconds(60), note(3));
  engine.PostAt(1, now + std::chrono::milliseconds(20), note(2));
  engine.Post(1, note(1));
  ASSERT_TRUE(done.Wait(std::chrono::seconds(10)));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(onLoop);
  EXPECT_FALSE(engine.OnLoopThread());
}

// Hundreds of calls in flight from one thread, each on its own processor: every answer reaches
// the call it belongs to, a fault its own caller, a dead host its own caller.
TEST(AsyncCalls, ManyInFlightFromOneThreadEachGetsItsOwnOutcome) {
  EventServer server(AddResponse);
  EventServer faulty(FaultResponse);
  constexpr int Calls = 200;
  std::vector<std::unique_ptr<TSoapCallProcessor>> processors;
  std::vector<std::future<void>> futures;
  for (int i = 0; i < Calls; ++i) {
    // Every tenth call goes to the faulting service, every 25th to a port nobody listens on.
    const std::string url = i % 25 == 24  ? "http://127.0.0.1:9/soap"
                            : i % 10 == 9 ? faulty.Url()
                                          : server.Url();
    processors.push_back(std::make_unique<TSoapCallProcessor>(url));
    TSoapCallProcessor& p = *processors.back();
    p.BeginMethod("Add", "urn:calc#Add");
    p.AddInputParam("a").SetAsString(std::to_string(i));
    futures.push_back(p.EndMethodAsync());
  }
  int answered = 0, faults = 0, dead = 0;
  for (int i = 0; i < Calls; ++i) {
    ASSERT_EQ(futures[static_cast<size_t>(i)].wait_for(std::chrono::seconds(30)),
              std::future_status::ready);
    try {
      futures[static_cast<size_t>(i)].get();
      EXPECT_TRUE(i % 10 != 9 && i % 25 != 24) << i;
      EXPECT_EQ(processors[static_cast<size_t>(i)]->GetResult().AsString(), "3");
      ++answered;
    } catch (const ESoapCallException& e) {
      EXPECT_TRUE(i % 10 == 9 && i % 25 != 24) << i;
      EXPECT_EQ(e.FaultCode, "SOAP-ENV:Client");
      ++faults;
    } catch (const EOleException& e) {
      EXPECT_EQ(i % 25, 24) << i << ": " << e.what();
      ++dead;
    }
  }
  EXPECT_EQ(answered + faults + dead, Calls);
  EXPECT_EQ(dead, Calls / 25);
  EXPECT_EQ(server.Requests() + faulty.Requests(), static_cast<uint64_t>(Calls - dead));
}

TEST(AsyncCalls, TheCompletionOwnsTheProcessorAndMayCallAgain) {
  EventServer server(AddResponse);
  TSoapCallProcessor p(server.Url());
  http::THttpEngine engine(1);
  std::promise<std::vector<std::string>> results;
  std::vector<std::string> got;
  std::function<void(std::exception_ptr)> next;
  int left = 5;
  next = [&](std::exception_ptr Error) {
    if (Error) {
      results.set_exception(Error);
      return;
    }
    got.push_back(p.GetResult().AsString());
    if (--left == 0) {
      results.set_value(got);
      return;
    }
    p.BeginMethod("Add", "urn:calc#Add");
    p.EndMethodAsync(next, &engine);
  };
  p.BeginMethod("Add", "urn:calc#Add");
  p.EndMethodAsync(next, &engine);
  auto f = results.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(f.get(), std::vector<std::string>(5, "3"));
  EXPECT_EQ(server.Requests(), 5u);
  EXPECT_EQ(server.Connections(), 1u);
  // Without a call begun nothing is sent and the caller is told at once.
  EXPECT_THROW(p.EndMethodAsync([](std::exception_ptr) { ADD_FAILURE(); }, &engine), Exception);
  // Refused before sending (no http endpoint): the processor is free again, for any thread.
  TSoapCallProcessor bad("ftp://127.0.0.1/soap");
  bad.BeginMethod("Add", "urn:calc#Add");
  EXPECT_THROW(bad.EndMethodAsync([](std::exception_ptr) { ADD_FAILURE(); }, &engine),
               EOleException);
  EXPECT_EQ(bad.State(), scsIdle);
  std::thread([&] {
    bad.SetEndPointURL(server.Url());
    bad.BeginMethod("Add", "urn:calc#Add");
    bad.EndMethod();
    EXPECT_EQ(bad.GetResult().AsString(), "3");
  }).join();
}

TEST(AsyncCalls, ASiblingCarriesTheSettings) {
  EventServer server(AddResponse);
  server.RecordBodies(true);
  TSoapCallProcessor p(server.Url());
  p.SetCredentials("alice", "secret", TPasswordType::Text);
  p.SetTimeout(1234);
  const auto sibling = p.NewSibling();
  EXPECT_EQ(sibling->GetEndPointURL(), server.Url());
  sibling->BeginMethod("Add", "urn:calc#Add");
  sibling->EndMethodAsync().get();
  EXPECT_EQ(sibling->GetConnectorProperty("Timeout").ToInteger(), 1234);
  const auto bodies = server.Bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find(">alice<"), std::string::npos);
  EXPECT_NE(bodies[0].find(">secret<"), std::string::npos);
}

} // namespace
} // namespace narvo
