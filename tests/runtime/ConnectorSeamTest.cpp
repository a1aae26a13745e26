// The processor over a transport of the caller's own: everything it needs of a connector goes
// through ISoapConnector, so another transport carries the same calls with no network at all.
#include "LoopbackServer.h"

#include "runtime/uSoapProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace narvo;

namespace {

// Carries each request to a function in the same process and its answer back.
class TInProcessConnector : public ISoapConnector {
public:
  explicit TInProcessConnector(std::function<std::string(const std::string&)> Serve)
      : serve_(std::move(Serve)) {}

  Variant GetProperty(std::string_view name) const override {
    const auto it = properties_.find(std::string(name));
    return it == properties_.end() ? Variant() : it->second;
  }
  void SetProperty(std::string_view name, const Variant& value) override {
    properties_[std::string(name)] = value;
  }
  void ConnectWSML() override { ++Connects; }
  void BeginMessageWSML() override {
    request_ = std::make_shared<TByteStream>();
    response_ = std::make_shared<TByteStream>();
  }
  std::shared_ptr<TByteStream> InputStream() override { return request_; }
  void EndMessage() override {
    Requests.push_back(request_->Data);
    Actions.push_back(GetProperty("SoapAction").ToString());
    response_->Write(serve_(request_->Data));
  }
  std::shared_ptr<TByteStream> OutputStream() override { return response_; }
  void Reset() override { ++Resets; }

  std::vector<std::string> Requests;
  std::vector<std::string> Actions;
  int Connects = 0;
  int Resets = 0;

private:
  std::function<std::string(const std::string&)> serve_;
  std::map<std::string, Variant> properties_;
  std::shared_ptr<TByteStream> request_ = std::make_shared<TByteStream>();
  std::shared_ptr<TByteStream> response_ = std::make_shared<TByteStream>();
};

TEST(ConnectorSeam, CallsResultsAndFaultsGoThroughTheGivenConnector) {
  auto connector = std::make_shared<TInProcessConnector>([](const std::string& request) {
    if (request.find("<b>0</b>") != std::string::npos) {
      return test::FaultResponse("soap:Server", "Division by zero");
    }
    return test::RpcResponse("Divide", "<Result>3</Result><Remainder>1</Remainder>");
  });
  {
    TSoapCallProcessor proc("memory://calc", connector);
    EXPECT_EQ(proc.GetEndPointURL(), "memory://calc");
    for (int i = 0; i < 2; ++i) {
      proc.BeginMethod("Divide", "urn:calc#Divide");
      proc.AddInputParam("a").SetAsInteger(7);
      proc.AddInputParam("b").SetAsInteger(2);
      proc.EndMethod();
      EXPECT_EQ(proc.GetResult().AsInteger(), 3);
      EXPECT_EQ(proc.GetOutputParam("Remainder").AsInteger(), 1);
    }
    proc.BeginMethod("Divide", "urn:calc#Divide");
    proc.AddInputParam("a").SetAsInteger(7);
    proc.AddInputParam("b").SetAsInteger(0);
    try {
      proc.EndMethod();
      FAIL() << "no fault";
    } catch (const ESoapCallException& e) {
      EXPECT_STREQ(e.what(), "Division by zero");
      EXPECT_EQ(e.FaultCode, "soap:Server");
    }
    // The settings every connect makes reach the given connector.
    EXPECT_EQ(connector->GetProperty("Timeout").ToInteger(), 600000);
    EXPECT_TRUE(connector->GetProperty("UseProxy").ToBoolean());
  }
  ASSERT_EQ(connector->Requests.size(), 3u);
  EXPECT_NE(connector->Requests[0].find("<a>7</a><b>2</b>"), std::string::npos)
      << connector->Requests[0];
  EXPECT_EQ(connector->Actions[0], "urn:calc#Divide");
  EXPECT_EQ(connector->Connects, 1); // one connection for every call
  EXPECT_GE(connector->Resets, 1);   // and it is closed when the processor goes
}

TEST(ConnectorSeam, NoConnectorIsAClearError) {
  try {
    TSoapCallProcessor proc("http://127.0.0.1:1/", nullptr);
    FAIL() << "created";
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "The call processor needs a connector");
  }
}

} // namespace

// A connector that calls back into the processor while the request is on its way: the call in
// progress must not be torn down under it, so the nested BeginMethod aborts silently and the
// outer call completes with its own answer.
TEST(ConnectorSeam, BeginMethodReenteredWhileSendingAbortsSilently) {
  TSoapCallProcessor* processor = nullptr;
  bool nestedAborted = false;
  auto connector = std::make_shared<TInProcessConnector>([&](const std::string&) {
    try {
      processor->BeginMethod("Nested", "");
    } catch (const EAbort&) {
      nestedAborted = true;
    }
    return test::RpcResponse("Add", "<Result>3</Result>");
  });
  TSoapCallProcessor proc("memory://calc", connector);
  processor = &proc;
  proc.BeginMethod("Add", "");
  proc.AddInputParam("a").SetAsInteger(1);
  proc.EndMethod();
  EXPECT_TRUE(nestedAborted);
  EXPECT_EQ(proc.GetResult().AsInteger(), 3);
  EXPECT_EQ(proc.State(), scsIdle);
  ASSERT_EQ(connector->Requests.size(), 1u);
  EXPECT_NE(connector->Requests[0].find("<a>1</a>"), std::string::npos);
}
