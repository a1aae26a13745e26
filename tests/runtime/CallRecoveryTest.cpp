// A call that fails on its way out (a value the writers refuse, or an exception from the
// caller's own code between BeginMethod and EndMethod) must leave the processor, and so the
// proxy that keeps it for its lifetime, ready for the next call.
#include "LoopbackServer.h"

#include "runtime/uSoapProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

using namespace narvo;
using narvo::test::CannedResponse;
using narvo::test::LoopbackServer;
using narvo::test::RpcResponse;

namespace {

// Builds a successful RPC answer for the named method, with the given parts as its body; every
// other field of the response keeps its default.
CannedResponse Ok(const std::string& method, const std::string& parts) {
  CannedResponse r;
  r.Body = RpcResponse(method, parts);
  return r;
}

// One complete call of Add(1, 2). The tests compare later requests against the body this call
// sends, so its inputs must stay the same wherever it is used.
void CallAdd(TSoapCallProcessor& proc) {
  proc.BeginMethod("Add", "urn:calc#Add");
  proc.AddInputParam("a").SetAsInteger(1);
  proc.AddInputParam("b").SetAsInteger(2);
  proc.EndMethod();
}

// A proxy as the generator writes one: an interface, and a TSoapObject that performs each
// operation through its one call processor.
class IEcho : public virtual IInterface {
public:
  virtual std::string Echo(const std::string& text) = 0;
  virtual std::string Stamp(TDateTime when) = 0;
};

// Each method takes the same processor from CallProcessor(). A method refused halfway therefore
// hands that processor, in whatever state it was left, to the next method called on the proxy.
class TEcho : public TSoapObject, public IEcho {
public:
  using TSoapObject::TSoapObject;

  std::string Echo(const std::string& text) override {
    TSoapCallProcessor& proc = CallProcessor();
    proc.BeginMethod("Echo", "urn:echo#Echo");
    proc.AddInputParam("text").SetAsString(text);
    proc.EndMethod();
    return proc.GetResult().AsString();
  }
  std::string Stamp(TDateTime when) override {
    TSoapCallProcessor& proc = CallProcessor();
    proc.BeginMethod("Stamp", "urn:echo#Stamp");
    proc.AddInputParam("when").SetAsDateTime(when);
    proc.EndMethod();
    return proc.GetResult().AsString();
  }
};

} // namespace

TEST(CallRecovery, EveryKindOfRefusedInputLeavesTheProcessorReadyForTheNextCall) {
  LoopbackServer server;
  server.Respond(Ok("Add", "<Result>3</Result>"));
  // The request a fresh processor sends: what the call after a refused one must send too.
  std::string clean;
  {
    // Scoped so that this processor, which has never failed, is gone before the cases run; only
    // its request body is kept as the reference.
    TSoapCallProcessor fresh(server.Url());
    CallAdd(fresh);
    clean = server.LastRequest().Body;
  }
  // Captured by value in the lambda below, since a lambda cannot use a local variable it does not
  // capture.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* What;
    std::function<void(TSoapCallProcessor&)> Refused; // raises after BeginMethod
  } cases[] = {
      {"invalid UTF-8", [](auto& p) { p.AddInputParam("a").SetAsString("ab\xff"); }},
      {"a control character", [](auto& p) { p.AddInputParam("a").SetAsWideString(u"\u0001"); }},
      {"an invalid element name", [](auto& p) { p.AddInputParam("a b").SetAsString("1"); }},
      {"a dateTime past year 9999", [](auto& p) { p.AddInputParam("a").SetAsDateTime(3.0e6); }},
      {"a time that is not a number", [nan](auto& p) { p.AddInputParam("a").SetAsTime(nan); }},
      {"a date before year 1", [](auto& p) { p.AddInputParam("a").SetAsDate(-700000.0); }},
      {"text that is not a float",
       [](auto& p) { p.AddInputParam("a").SetAsVariantEx(Variant(u"abc"), xsdFloat); }},
      {"a variant beyond the integer range",
       [](auto& p) { p.AddInputParam("a").SetAsVariantEx(Variant(1e30), xsdInteger); }},
      {"an array item with a child of a bad name",
       [](auto& p) {
         TSoapElement item;
         item.Children.push_back({"bad name", "", "1"});
         p.AddInputParam("a").SetAsArray({item}, "xsd:anyType");
       }},
      {"an element with a bad child name",
       [](auto& p) {
         TSoapElement e;
         e.Children.push_back({"bad name", "", "1"});
         p.AddInputParam("a").SetAsElement(e);
       }},
      {"after a good input", [](auto& p) {
         p.AddInputParam("a").SetAsInteger(1);
         p.AddInputParam("b").SetAsString("\xc3");
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // A new processor for each case, with the records cleared, so that RequestCount covers only
    // this case's two rounds.
    TSoapCallProcessor proc(server.Url());
    server.ClearRecords();
    // A second round shows the processor recovers again after it has already recovered once.
    for (int round = 0; round < 2; ++round) {
      proc.BeginMethod("Add", "urn:calc#Add");
      // Each case calls BeginMethod before its refused input, so the refusal happens in the middle
      // of a call. The next check shows it drops the processor straight back to idle.
      EXPECT_THROW(c.Refused(proc), Exception);
      EXPECT_EQ(proc.State(), scsIdle);
      // Nothing of the refused call can be sent on its own.
      EXPECT_THROW(proc.EndMethod(), Exception);
      CallAdd(proc);
      EXPECT_EQ(proc.GetResult().AsInteger(), 3);
    }
    // Only the two good calls reach the server; no refused call sends anything.
    EXPECT_EQ(server.RequestCount(), 2u);
    // Matching the reference body shows that no input from a refused call, such as the good "a" in
    // the last case, leaks into the next request.
    EXPECT_EQ(server.LastRequest().Body, clean);
  }
}

TEST(CallRecovery, AnExceptionFromTheCallersOwnCodeIsDroppedByTheNextCall) {
  LoopbackServer server;
  server.Respond(Ok("Add", "<Result>3</Result>"));
  TSoapCallProcessor proc(server.Url());
  CallAdd(proc);
  const std::string clean = server.LastRequest().Body;
  try {
    proc.BeginMethod("Add", "urn:calc#Add");
    proc.AddInputParam("a").SetAsInteger(7);
    throw std::runtime_error("a value the caller could not convert");
  } catch (const std::runtime_error&) {
  }
  // The processor cannot see the caller's runtime_error, so it still holds the half-built call
  // with a = 7. The BeginMethod inside CallAdd discards it, as the comparison with the clean body
  // shows.
  EXPECT_EQ(proc.State(), scsPreparingInput); // the processor cannot know; the next call can
  CallAdd(proc);
  EXPECT_EQ(proc.GetResult().AsInteger(), 3);
  EXPECT_EQ(server.LastRequest().Body, clean);
}

TEST(CallRecovery, FailedExchangesAndFaultsLeaveTheProcessorReady) {
  LoopbackServer server;
  CannedResponse notSoap;
  notSoap.Body = "<html>busy</html>";
  CannedResponse fault;
  fault.Status = 500;
  fault.Body = test::FaultResponse("soap:Server", "no");
  // Going by the expectations below, the two queued answers are used first, in order: the first
  // call meets a non-SOAP body and the second a fault. The answer set by Respond then serves the
  // third call.
  server.Queue(notSoap);
  server.Queue(fault);
  server.Respond(Ok("Add", "<Result>3</Result>"));
  TSoapCallProcessor proc(server.Url());
  EXPECT_THROW(CallAdd(proc), EOleException);
  EXPECT_THROW(CallAdd(proc), ESoapCallException);
  CallAdd(proc);
  EXPECT_EQ(proc.GetResult().AsInteger(), 3);
}

TEST(CallRecovery, AProxyStaysUsableAfterARefusedValue) {
  LoopbackServer server;
  server.SetHandler([](const test::RecordedRequest& r) {
    // The SOAPAction header carries the action in quotes, so the comparison includes them.
    return r.Header("SOAPAction") == "\"urn:echo#Stamp\"" ? Ok("Stamp", "<Result>stamped</Result>")
                                                          : Ok("Echo", "<Result>echoed</Result>");
  });
  std::shared_ptr<IEcho> echo = std::make_shared<TEcho>(server.Url());
  // A dateTime past year 9999 is refused as EConvertError before anything is sent.
  EXPECT_THROW(echo->Stamp(3.0e6), EConvertError);
  EXPECT_EQ(echo->Echo("hello"), "echoed");
  EXPECT_THROW(echo->Echo("\xff\xfe"), Exception);
  EXPECT_EQ(echo->Stamp(EncodeDate(2024, 2, 29)), "stamped");
  EXPECT_THROW(echo->Stamp(std::numeric_limits<double>::infinity()), EConvertError);
  EXPECT_EQ(echo->Echo("again"), "echoed");
  // Only the three calls that succeeded reached the server; the three refused values were never
  // sent.
  EXPECT_EQ(server.RequestCount(), 3u);
  EXPECT_NE(server.LastRequest().Body.find("<text>again</text>"), std::string::npos);
}
