// Text calls, outputs and faults against an independent SOAP stack (Perl SOAP::Lite) on loopback.
#include "InteropPeer.h"

#include "runtime/uSoapProcessor.h"

#include <gtest/gtest.h>

using namespace narvo;

namespace {

// Every test in the suite shares one peer process: it is started once in SetUpTestSuite and
// deleted in TearDownTestSuite, so calls from different tests reach the same server.
class Interop : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    peer_ = new test::InteropPeer(NARVO_FIXTURES "/interop/soaplite_peer.pl");
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    // Startup is checked here for each test and not in the suite setup, so a peer that failed to
    // start fails every test with the peer's own error text.
    ASSERT_TRUE(peer_->Started()) << "the SOAP::Lite peer did not start: " << peer_->Error();
  }
  static test::InteropPeer* peer_;
};

test::InteropPeer* Interop::peer_ = nullptr;

} // namespace

TEST_F(Interop, ResultsComeBackThroughOneConnection) {
  TSoapCallProcessor proc(peer_->Url());
  // One processor runs twenty BeginMethod/EndMethod cycles in a row, so it must be reusable after
  // each answer; for i = 7 the expected result is "1007".
  for (int i = 0; i < 20; ++i) {
    proc.BeginMethod("Add", "http://tempuri.org/message/#Add");
    proc.AddInputParam("a").SetAsString(std::to_string(i));
    proc.AddInputParam("b").SetAsString("1000");
    proc.EndMethod();
    ASSERT_EQ(proc.GetResult().AsString(), std::to_string(i + 1000));
  }
}

TEST_F(Interop, TextSurvivesTheRoundTrip) {
  TSoapCallProcessor proc(peer_->Url());
  // The texts cover XML-special characters, non-Latin script, a character outside the Basic
  // Multilingual Plane (a UTF-16 surrogate pair), whitespace at both ends, a line break and the
  // empty string.
  const std::u16string texts[] = {u"plain", u"a < b && c > d \"quoted\" 'single'", u"Grüße, 東京 🙂",
                                  u"  leading and trailing  ", u"line\nbreak", u""};
  for (const auto& text : texts) {
    proc.BeginMethod("Echo", "");
    proc.AddInputParam("text").SetAsWideString(text);
    proc.EndMethod();
    EXPECT_EQ(proc.GetResult().AsWideString(), text);
  }
}

TEST_F(Interop, NamedOutputsAndFaults) {
  TSoapCallProcessor proc(peer_->Url());
  proc.BeginMethod("Divide", "");
  proc.AddInputParam("a").SetAsString("17");
  proc.AddInputParam("b").SetAsString("5");
  proc.EndMethod();
  EXPECT_EQ(proc.GetResult().AsString(), "3");
  EXPECT_EQ(proc.GetOutputParam("Remainder").AsString(), "2");

  proc.BeginMethod("Divide", "");
  proc.AddInputParam("a").SetAsString("1");
  proc.AddInputParam("b").SetAsString("0");
  try {
    proc.EndMethod();
    FAIL() << "no fault";
  } catch (const ESoapCallException& e) {
    EXPECT_STREQ(e.what(), "Division by zero");
    // The fault code keeps the peer's prefix, so only the part after the first colon is compared;
    // with no colon, find gives npos, npos + 1 wraps to 0 and the whole code is compared.
    EXPECT_EQ(e.FaultCode.substr(e.FaultCode.find(':') + 1), "Server.DivideByZero");
    EXPECT_EQ(e.FaultDetail, "Dividedivisor is 0");
  }
  // After a fault there is no result to read, but GetErrorInfo still holds the fault's string.
  EXPECT_THROW(proc.GetResult(), Exception);
  EXPECT_EQ(proc.GetErrorInfo().GetFaultString(), "Division by zero");

  // A call the peer does not know is its fault too, not a transport error.
  proc.BeginMethod("NoSuchMethod", "");
  EXPECT_THROW(proc.EndMethod(), ESoapCallException);
}
