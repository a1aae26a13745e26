// SOAP 1.2 ports and WS-Security credentials in the tester's calls, against a real service on
// loopback: each port called as its binding says, the UsernameToken of every cycle checked by
// recomputing its digest, and where a run without a window takes its credentials from.
#include "Soap12Service.h"

#include "platform/Exception.h"
#include "runtime/uSoapProcessor.h"
#include "uBindingCall.h"
#include "uStressRun.h"
#include "uTesterProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace narvo;
using narvo::test::kSoap12Wsdl;
using narvo::test::PasswordVariableScope;
using narvo::test::Soap12Service;
using narvo::test::TSeenCall;

namespace {

using Lines = std::vector<std::string>;

class TLinesLog : public IStressLog {
public:
  void AddLogLine(const std::string& Text) override { Lines.push_back(Text); }
  std::vector<std::string> Lines;
};

// Add(2, 3) of one port of the fixture, posted to Url.
TStressTest AddTest(const std::string& Url, const std::string& Port) {
  TStressTest test;
  test.URI = kSoap12Wsdl;
  test.Service = "CalcService";
  test.Port = Port;
  test.Operation = "Add";
  test.Rows = {{"a", "2"}, {"b", "3"}, {"OUT AddResult", ""}};
  test.Endpoint = Url;
  test.Binding = FindBindingCall(LoadTesterView(kSoap12Wsdl), test.Service, Port, "Add");
  return test;
}

TEST(Soap12Ports, AreListedBesideSoap11OnesInDocumentOrder) {
  const wsdlschema::TSchemaView view = LoadTesterView(kSoap12Wsdl);
  ASSERT_EQ(view.Services.size(), 1u);
  Lines ports;
  for (const auto& port : view.Services[0].Ports) {
    ports.push_back(port.Name);
  }
  EXPECT_EQ(ports, (Lines{"CalcPort12", "CalcPort"}));
}

// The 1.2 port: the 1.2 envelope, the addressing action the document gives, addressing on. The
// 1.1 port of the same operation: the call it always was, with the SOAPAction header.
TEST(Soap12Ports, EachPortIsCalledAsItsBindingSays) {
  const struct {
    const char* Port;
    TSoapVersion Version;
    const char* Action;
    TWsaVersion Addressing;
    const char* ContentType;
    const char* SoapActionHeader;
    const char* WsaAction;
  } cases[] = {
      {"CalcPort12", TSoapVersion::Soap12, "urn:Calc12/CalcPortType/AddRequest",
       TWsaVersion::W3C2005, "application/soap+xml", "", "urn:Calc12/CalcPortType/AddRequest"},
      {"CalcPort", TSoapVersion::Soap11, "", TWsaVersion::None, "text/xml", "\"urn:Calc12#Add\"",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Port);
    Soap12Service service;
    const TStressTest test = AddTest(service.Url(), c.Port);
    TSoapCallProcessor processor(StressEndpointOf(test));
    MakeStressCall(processor, test);
    EXPECT_EQ(processor.CallOptions().Version, c.Version);
    EXPECT_EQ(processor.CallOptions().Action, c.Action);
    EXPECT_EQ(processor.Addressing(), c.Addressing);
    EXPECT_EQ(ReadBindingOutputs(processor, test), Lines{"AddResult=\"5\""});
    const std::vector<TSeenCall> seen = service.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].ContentType.rfind(c.ContentType, 0), 0u) << seen[0].ContentType;
    EXPECT_EQ(seen[0].SoapAction, c.SoapActionHeader);
    EXPECT_EQ(seen[0].WsaAction, c.WsaAction) << seen[0].Body;
    EXPECT_FALSE(seen[0].HasToken);
  }
}

// Every cycle carries its own token: a fresh nonce, the digest of this password (or the password
// itself as Text), and nothing of the password in the log.
TEST(Soap12Credentials, EveryCycleCarriesTheTokenTheTestAsksFor) {
  const std::string password = "s3cret pass";
  const struct {
    const char* User;
    TPasswordType Type;
    const char* TypeSuffix;
  } cases[] = {{"alice", TPasswordType::Digest, "#PasswordDigest"},
               {"bob", TPasswordType::Text, "#PasswordText"},
               {"", TPasswordType::Digest, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.User);
    Soap12Service service(password);
    TStressTest test = AddTest(service.Url(), "CalcPort12");
    test.Cycles = 3;
    test.User = c.User;
    test.Password = password;
    test.PasswordType = c.Type;
    TLinesLog log;
    RunStressTest(test, log);
    const std::vector<TSeenCall> seen = service.Seen();
    ASSERT_EQ(seen.size(), 3u);
    std::set<std::string> nonces;
    for (const TSeenCall& call : seen) {
      EXPECT_EQ(call.HasToken, c.User[0] != '\0') << call.Body;
      if (!call.HasToken) {
        continue;
      }
      EXPECT_EQ(call.User, c.User);
      EXPECT_TRUE(call.PasswordType.ends_with(c.TypeSuffix)) << call.PasswordType;
      if (c.Type == TPasswordType::Digest) {
        EXPECT_TRUE(call.DigestMatches) << call.Body;
        EXPECT_EQ(call.Body.find(password), std::string::npos);
      } else {
        EXPECT_EQ(call.Password, password);
      }
      nonces.insert(call.Nonce);
    }
    if (c.Type == TPasswordType::Digest && c.User[0]) {
      EXPECT_EQ(nonces.size(), 3u);
    }
    for (const std::string& line : log.Lines) {
      EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
  }
}

// "/R file --user NAME" stays the stress run; any other long option makes it a load run.
TEST(Soap12Credentials, CredentialOptionsDoNotMakeALoadRun) {
  const struct {
    Lines Args;
    TTesterSwitch Expected;
  } cases[] = {
      {{"NarvoTester", "/R", "t.sst", "--user", "alice"}, TTesterSwitch::Run},
      {{"NarvoTester", "/R", "t.sst", "--password-type=text", "--user=alice"}, TTesterSwitch::Run},
      // The value of --user is taken as it stands, even when it looks like an option.
      {{"NarvoTester", "/R", "t.sst", "--user", "--calls"}, TTesterSwitch::Run},
      {{"NarvoTester", "/R", "t.sst", "--user", "alice", "--calls", "3"}, TTesterSwitch::LoadRun},
      {{"NarvoTester", "/R", "t.sst", "--concurrency=2"}, TTesterSwitch::LoadRun},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecideTesterSwitch(c.Args), c.Expected) << c.Args[3];
  }
}

// The command line's user and type go over the file's; the password comes from the environment
// alone, and a user without it is an error that says what to set and names no password.
TEST(Soap12Credentials, CommandLineCredentialsComeFromTheOptionsTheFileAndTheEnvironment) {
  TStressTest fromFile;
  fromFile.User = "alice";
  fromFile.PasswordType = TPasswordType::Digest;
  {
    const PasswordVariableScope env(std::string("from-env"));
    TStressTest test = fromFile;
    ApplyCommandLineCredentials(test, {});
    EXPECT_EQ(test.User, "alice");
    EXPECT_EQ(test.Password, "from-env");

    test = fromFile;
    ApplyCommandLineCredentials(test, {std::string("bob"), TPasswordType::Text});
    EXPECT_EQ(test.User, "bob");
    EXPECT_EQ(test.PasswordType, TPasswordType::Text);
    EXPECT_EQ(test.Password, "from-env");
  }
  {
    const PasswordVariableScope env{std::string()};
    TStressTest test = fromFile;
    ApplyCommandLineCredentials(test, {});
    EXPECT_EQ(test.Password, ""); // set and empty is an empty password
  }
  const PasswordVariableScope env(std::nullopt);
  TStressTest test = fromFile;
  try {
    ApplyCommandLineCredentials(test, {});
    ADD_FAILURE() << "a user without a password ran";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("alice"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("NARVO_PASSWORD"), std::string::npos) << e.what();
  }
  // An empty --user runs without credentials whatever the file says, and needs no password.
  test = fromFile;
  ApplyCommandLineCredentials(test, {std::string(), std::nullopt});
  EXPECT_EQ(test.User, "");
}

} // namespace
