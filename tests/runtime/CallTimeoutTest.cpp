// A time-out the caller sets holds for every later call, however it was set and whenever: before
// the first call, through the proxy's connector properties, across changes of endpoint and
// reconnects. The service here answers only after four seconds; each call must give up at the
// caller's 700 ms instead.
#include "LoopbackServer.h"

#include "runtime/uSoapProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::LoopbackServer;
using narvo::test::RpcResponse;

namespace {

constexpr int32_t kTimeoutMs = 700;
constexpr int kStallMs = 4000;
constexpr auto kWellUnderTheStall = std::chrono::milliseconds(3000);

class IAdder : public virtual IInterface {
public:
  virtual int32_t Add(int32_t a, int32_t b) = 0;
};

// Shaped as a generated proxy: it connects inside every method, through BeginMethod.
class TAdder : public TSoapObject, public IAdder {
public:
  using TSoapObject::TSoapObject;
  int32_t Add(int32_t a, int32_t b) override {
    TSoapCallProcessor& proc = CallProcessor();
    proc.BeginMethod("Add", "urn:calc#Add");
    proc.AddInputParam("a").SetAsInteger(a);
    proc.AddInputParam("b").SetAsInteger(b);
    proc.EndMethod();
    return proc.GetResult().AsInteger();
  }
};

// The call times out, well before the service would have answered.
void ExpectTimesOut(const std::function<void()>& call, const std::string& what) {
  const auto start = std::chrono::steady_clock::now();
  try {
    call();
    ADD_FAILURE() << what << ": the call returned";
  } catch (const EOleException& e) {
    EXPECT_EQ(e.ErrorCode, static_cast<int32_t>(0x800A151Au)) << what << ": " << e.what();
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, kWellUnderTheStall) << what;
  EXPECT_GE(took, std::chrono::milliseconds(kTimeoutMs - 50)) << what;
}

} // namespace

TEST(CallTimeout, TheCallersTimeoutHoldsForEveryCall) {
  // A stalled request holds one server thread until its delay ends.
  LoopbackServer server(24);
  CannedResponse late;
  late.Body = RpcResponse("Add", "<Result>3</Result>");
  late.DelayMs = kStallMs;
  server.Respond(late);

  struct Case {
    const char* What;
    std::function<void(TSoapCallProcessor&)> Set;
  } cases[] = {
      {"SetTimeout before the first call", [](auto& p) { p.SetTimeout(kTimeoutMs); }},
      {"the Timeout property before the first call",
       [](auto& p) { p.SetConnectorProperty("Timeout", Variant(kTimeoutMs)); }},
      {"the Timeout property as text",
       [](auto& p) { p.SetConnectorProperty("timeout", Variant(std::string("700"))); }},
      {"SetTimeout once connected",
       [](auto& p) {
         p.SetConnected(true);
         p.SetTimeout(kTimeoutMs);
       }},
  };
  for (const Case& c : cases) {
    TSoapCallProcessor proc(server.Url());
    c.Set(proc);
    const auto call = [&] {
      proc.BeginMethod("Add", "urn:calc#Add");
      proc.AddInputParam("a").SetAsInteger(1);
      proc.EndMethod();
    };
    ExpectTimesOut(call, std::string(c.What) + ", first call");
    ExpectTimesOut(call, std::string(c.What) + ", second call");
    proc.SetEndPointURL(server.Url("/other"));
    ExpectTimesOut(call, std::string(c.What) + ", after a change of endpoint");
  }
}

TEST(CallTimeout, AProxysTimeoutHoldsForEveryCall) {
  LoopbackServer server(16);
  CannedResponse late;
  late.Body = RpcResponse("Add", "<Result>3</Result>");
  late.DelayMs = kStallMs;
  server.Respond(late);

  struct Case {
    const char* What;
    std::function<void(TAdder&)> Set;
  } cases[] = {
      {"the connector property",
       [](TAdder& a) {
         std::shared_ptr<ISoapConnectorProperties> props =
             std::dynamic_pointer_cast<ISoapConnectorProperties>(a.shared_from_this());
         props->SetPropValue("Timeout", Variant(kTimeoutMs));
       }},
      {"the call processor", [](TAdder& a) { a.CallProcessor().SetTimeout(kTimeoutMs); }},
  };
  for (const Case& c : cases) {
    auto adder = std::make_shared<TAdder>(server.Url());
    c.Set(*adder);
    std::shared_ptr<IAdder> calc = adder;
    ExpectTimesOut([&] { calc->Add(1, 2); }, std::string(c.What) + ", first call");
    ExpectTimesOut([&] { calc->Add(1, 2); }, std::string(c.What) + ", second call");
    adder->CallProcessor().SetConnected(false);
    ExpectTimesOut([&] { calc->Add(1, 2); }, std::string(c.What) + ", after reconnecting");
  }
}

TEST(CallTimeout, ATimedOutCallLeavesTheProcessorReady) {
  LoopbackServer server;
  // Add(1, ...) stalls; every other call is answered at once.
  server.SetHandler([](const test::RecordedRequest& r) {
    CannedResponse answer;
    answer.Body = RpcResponse("Add", "<Result>4</Result>");
    answer.DelayMs = r.Body.find("<a>1</a>") != std::string::npos ? kStallMs : 0;
    return answer;
  });
  TAdder adder(server.Url());
  adder.CallProcessor().SetTimeout(kTimeoutMs);
  ExpectTimesOut([&] { adder.Add(1, 2); }, "stalled");
  EXPECT_EQ(adder.Add(2, 2), 4);
}
