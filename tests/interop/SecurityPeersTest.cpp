// SOAP 1.2, WS-Security UsernameTokens and WS-Addressing against independent stacks on loopback:
// a gSOAP device service whose WS-Security plugin checks digests, timestamps and nonces, Spyne's
// SOAP 1.2 protocol validating against its schema, and node-soap checking tokens in its
// authenticate hook. What each peer accepts or refuses is its own stack's judgement of what the
// processor sent.
#include "InteropPeer.h"
#include "ProgramRun.h"

#include "platform/Strings.h"
#include "runtime/SoapHeaders.h"
#include "runtime/uSoapProcessor.h"
#include "toolkit/HttpConnector.h"
#include "toolkit/Toolkit.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <unistd.h>

using namespace narvo;
using narvo::test::InteropPeer;

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kDeviceNs = "urn:narvo:test:device";
constexpr const char* kDevicePassword = "device-secret";

// The part of a qualified name after its prefix: peers choose their own prefixes.
std::string Local(const std::string& name) {
  const auto colon = name.rfind(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

TSoapCallOptions DocLit(const std::string& ns, TSoapVersion version) {
  TSoapCallOptions o;
  o.Namespace = ns;
  o.Style = TSoapStyle::Document;
  o.Use = TSoapUse::Literal;
  o.QualifiedParameters = true;
  o.Version = version;
  return o;
}

// Runs the call begun on proc and hands back its fault, or nothing when it was answered.
std::optional<ESoapCallException> FaultOf(TSoapCallProcessor& proc) {
  try {
    proc.EndMethod();
  } catch (const ESoapCallException& e) {
    return e;
  }
  return std::nullopt;
}

// One peer per suite, started once; the suite skips with a reason when the peer's stack is not
// installed, and fails when it is but the peer does not come up.
class PeerSuite : public ::testing::Test {
protected:
  static void Start(InteropPeer*& peer, std::string& skip, const std::string& missing,
                    const std::vector<std::string>& command) {
    if (!missing.empty()) {
      skip = missing;
      return;
    }
    peer = new InteropPeer(command);
  }
  static void Stop(InteropPeer*& peer) {
    delete peer;
    peer = nullptr;
  }
  static void Require(InteropPeer* peer, const std::string& skip, const char* what) {
    if (!skip.empty()) {
      GTEST_SKIP() << skip;
    }
    ASSERT_TRUE(peer && peer->Started()) << what << " did not start: " << peer->Error();
  }
};

// --- gSOAP: SOAP 1.2, digest tokens, timestamps, replays, addressing ------------------------

class GsoapDevice : public PeerSuite {
protected:
  static void SetUpTestSuite() {
    const std::string exe = NARVO_GSOAP_DEVICE;
    Start(peer_, skip_,
          exe.empty() ? "gSOAP (Debian's gsoap and libgsoap-dev) was not found at configure time"
                      : "",
          {exe, kDevicePassword, "120"});
  }
  static void TearDownTestSuite() { Stop(peer_); }
  void SetUp() override { Require(peer_, skip_, "the gSOAP device service"); }

  static void Begin(TSoapCallProcessor& proc, const std::string& operation) {
    proc.BeginMethod(operation, std::string(kDeviceNs) + "/" + operation,
                     DocLit(kDeviceNs, TSoapVersion::Soap12));
  }

  // Posts an envelope exactly as given through the HTTP connector, as SOAP 1.2, and reads the
  // answer with the toolkit's reader.
  struct TRawAnswer {
    long Status = 0;
    std::shared_ptr<ISoapReader> Reader;
  };
  static TRawAnswer PostRaw(const std::string& envelope) {
    auto connector = CreateHttpConnector();
    connector->SetProperty("EndPointURL", Variant(Utf8ToUtf16(peer_->Url())));
    connector->ConnectWSML();
    connector->SetProperty("Timeout", Variant(int32_t{10000}));
    connector->SetProperty("SoapVersion", Variant(int32_t{12}));
    connector->SetProperty("SoapAction",
                           Variant(std::u16string(u"urn:narvo:test:device/GetDeviceInformation")));
    connector->BeginMessageWSML();
    connector->InputStream()->Write(envelope);
    connector->EndMessage();
    TRawAnswer answer;
    THttpExchange exchange;
    if (LastHttpExchange(*connector, exchange)) {
      answer.Status = exchange.Status;
    }
    answer.Reader = CreateSoapReader();
    EXPECT_TRUE(answer.Reader->Load(Variant::Unknown(connector->OutputStream()), u""))
        << answer.Reader->LoadError();
    return answer;
  }

  // A GetDeviceInformation request with a digest UsernameToken for nonce and created, and a
  // wsu:Timestamp when timestamp holds its Created and Expires.
  static std::string TokenRequest(const std::array<uint8_t, 16>& nonce, const std::string& created,
                                  const std::string& password,
                                  std::optional<std::pair<std::string, std::string>> timestamp) {
    const std::string digest = wssecurity::PasswordDigest(nonce, created, password);
    const std::string nonceText = SoapBase64Text({nonce.begin(), nonce.end()});
    std::string ts;
    if (timestamp) {
      ts = "<wsu:Timestamp><wsu:Created>" + timestamp->first + "</wsu:Created><wsu:Expires>" +
           timestamp->second + "</wsu:Expires></wsu:Timestamp>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\">"
           "<env:Header><wsse:Security env:mustUnderstand=\"true\" xmlns:wsse=\"" +
           std::string(WsseNamespace) + "\" xmlns:wsu=\"" + WsuNamespace + "\">" + ts +
           "<wsse:UsernameToken><wsse:Username>admin</wsse:Username>"
           "<wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
           digest +
           "</wsse:Password><wsse:Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">" +
           nonceText + "</wsse:Nonce><wsu:Created>" + created +
           "</wsu:Created></wsse:UsernameToken></wsse:Security></env:Header>"
           "<env:Body><tds:GetDeviceInformation xmlns:tds=\"urn:narvo:test:device\"/></env:Body>"
           "</env:Envelope>";
  }

  static std::string SubcodeOf(const TRawAnswer& answer) {
    const auto subcodes = answer.Reader->faultsubcodes();
    return subcodes.empty() ? "" : Local(subcodes.front()->textUtf8());
  }

  static InteropPeer* peer_;
  static std::string skip_;
};
InteropPeer* GsoapDevice::peer_ = nullptr;
std::string GsoapDevice::skip_;

TEST_F(GsoapDevice, DigestTokenCallsAreAnsweredEachWithAFreshNonce) {
  TSoapCallProcessor proc(peer_->Url());
  proc.SetCredentials("admin", kDevicePassword, TPasswordType::Digest);
  // The peer refuses a nonce it has seen: three calls in a row pass only with three nonces.
  for (int i = 0; i < 3; ++i) {
    Begin(proc, "GetDeviceInformation");
    ASSERT_NO_THROW(proc.EndMethod()) << "call " << i;
    EXPECT_EQ(proc.GetOutputParam("Manufacturer").AsString(), "Narvo Test");
    EXPECT_EQ(proc.GetOutputParam("Model").AsString(), "Cam-1");
    EXPECT_EQ(proc.GetOutputParam("FirmwareVersion").AsString(), "1.0.0");
    EXPECT_EQ(proc.GetOutputParam("SerialNumber").AsString(), "SN-0001");
    EXPECT_EQ(proc.GetOutputParam("HardwareId").AsString(), "HW-1");
  }

  Begin(proc, "GetUsers");
  proc.EndMethod();
  const std::vector<TSoapElement> users = proc.GetOutputElements("User");
  ASSERT_EQ(users.size(), 2u);
  const std::pair<const char*, const char*> expected[] = {{"admin", "Administrator"},
                                                          {"guest", "User"}};
  for (size_t i = 0; i < users.size(); ++i) {
    ASSERT_NE(users[i].Child("Username"), nullptr);
    ASSERT_NE(users[i].Child("UserLevel"), nullptr);
    EXPECT_EQ(users[i].Child("Username")->Text, expected[i].first);
    EXPECT_EQ(users[i].Child("UserLevel")->Text, expected[i].second);
  }

  Begin(proc, "SetHostname");
  proc.AddInputParam("Name").SetAsString("cam-lobby");
  EXPECT_NO_THROW(proc.EndMethod());
}

TEST_F(GsoapDevice, RefusalsAreSenderFaultsWithTheStacksSubcode) {
  TSoapCallProcessor proc(peer_->Url());

  // A wrong password, and no token at all.
  proc.SetCredentials("admin", "not-the-password", TPasswordType::Digest);
  Begin(proc, "GetDeviceInformation");
  auto fault = FaultOf(proc);
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(Local(fault->FaultCode), "Sender");
  ASSERT_EQ(fault->FaultSubcodes.size(), 1u);
  EXPECT_EQ(Local(fault->FaultSubcodes[0]), "FailedAuthentication");
  EXPECT_STREQ(fault->what(), "The security token could not be authenticated or authorized");
  EXPECT_EQ(std::string(fault->what()).find("not-the-password"), std::string::npos);

  proc.ClearCredentials();
  Begin(proc, "GetDeviceInformation");
  fault = FaultOf(proc);
  ASSERT_TRUE(fault.has_value());
  ASSERT_EQ(fault->FaultSubcodes.size(), 1u);
  EXPECT_EQ(Local(fault->FaultSubcodes[0]), "FailedAuthentication");

  // The service's own Sender fault has no subcode; the processor stays usable after faults.
  proc.SetCredentials("admin", kDevicePassword);
  Begin(proc, "SetHostname");
  proc.AddInputParam("Name").SetAsString("");
  fault = FaultOf(proc);
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(Local(fault->FaultCode), "Sender");
  EXPECT_TRUE(fault->FaultSubcodes.empty());
  EXPECT_STREQ(fault->what(), "The host name is empty");
}

TEST_F(GsoapDevice, ATimestampIsAccepted) {
  TSoapCallProcessor proc(peer_->Url());
  proc.SetCredentials("admin", kDevicePassword);
  proc.SetSecurityTimestamp(60);
  Begin(proc, "GetSystemDateAndTime");
  ASSERT_NO_THROW(proc.EndMethod());
  EXPECT_FALSE(proc.GetOutputParam("UTCDateTime").AsString().empty());
}

// Requests the processor never sends (old, future or expired tokens), as raw bytes with a digest
// for a fixed nonce. The first row is the same request made well, so a refusal is the peer
// judging the time and not the request's shape.
TEST_F(GsoapDevice, TokensAndTimestampsOutsideTheClockWindowAreRefused) {
  struct Case {
    const char* what;
    int64_t createdOffset; // seconds from now, for the token's Created
    std::optional<std::pair<int64_t, int64_t>> timestamp;
    const char* subcode; // "" when accepted
  };
  const Case cases[] = {
      {"a fresh token", 0, std::nullopt, ""},
      {"a fresh token and timestamp", 0, std::pair<int64_t, int64_t>{0, 60}, ""},
      {"a timestamp that expired an hour ago", 0, std::pair<int64_t, int64_t>{-3660, -3600},
       "MessageExpired"},
      {"a token created an hour ago", -3600, std::nullopt, "FailedAuthentication"},
      {"a token created an hour ahead", 3600, std::nullopt, "FailedAuthentication"},
  };
  uint8_t n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<uint8_t, 16> nonce{};
    nonce.fill(n++);
    std::optional<std::pair<std::string, std::string>> timestamp;
    if (c.timestamp) {
      timestamp = {wssecurity::UtcTimestamp(c.timestamp->first),
                   wssecurity::UtcTimestamp(c.timestamp->second)};
    }
    const TRawAnswer answer = PostRaw(
        TokenRequest(nonce, wssecurity::UtcTimestamp(c.createdOffset), kDevicePassword, timestamp));
    if (std::string(c.subcode).empty()) {
      EXPECT_EQ(answer.Status, 200);
      EXPECT_EQ(answer.Reader->Fault(), nullptr);
    } else {
      EXPECT_EQ(answer.Status, 400);
      ASSERT_NE(answer.Reader->faultcode(), nullptr);
      EXPECT_EQ(Local(answer.Reader->faultcode()->textUtf8()), "Sender");
      EXPECT_EQ(SubcodeOf(answer), c.subcode);
    }
  }
}

TEST_F(GsoapDevice, AReplayedNonceIsRefused) {
  std::array<uint8_t, 16> nonce{};
  for (size_t i = 0; i < nonce.size(); ++i) {
    nonce[i] = static_cast<uint8_t>(0xA0 + i);
  }
  const std::string request =
      TokenRequest(nonce, wssecurity::UtcTimestamp(), kDevicePassword, std::nullopt);
  const TRawAnswer first = PostRaw(request);
  EXPECT_EQ(first.Status, 200);
  EXPECT_EQ(first.Reader->Fault(), nullptr);
  const TRawAnswer again = PostRaw(request);
  EXPECT_EQ(again.Status, 400);
  EXPECT_EQ(SubcodeOf(again), "FailedAuthentication");
}

TEST_F(GsoapDevice, AddressedCallsComeBackRelatedToTheirMessageId) {
  TSoapCallProcessor proc(peer_->Url());
  proc.SetCredentials("admin", kDevicePassword);
  proc.SetAddressing(TWsaVersion::W3C2005);
  std::string previous;
  for (int i = 0; i < 2; ++i) {
    Begin(proc, "GetDeviceInformation");
    ASSERT_NO_THROW(proc.EndMethod());
    EXPECT_FALSE(proc.LastMessageId().empty());
    EXPECT_EQ(proc.GetRelatesTo(), proc.LastMessageId());
    EXPECT_NE(proc.LastMessageId(), previous);
    previous = proc.LastMessageId();
  }
  // The wsa plugin names its answer's action; the header entries are readable by name.
  const auto action = proc.GetResponseHeader("{http://www.w3.org/2005/08/addressing}Action");
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->Text, "urn:narvo:test:device/GetDeviceInformationResponse");

  // Without addressing the answer relates to nothing.
  proc.SetAddressing(TWsaVersion::None);
  Begin(proc, "GetDeviceInformation");
  proc.EndMethod();
  EXPECT_EQ(proc.LastMessageId(), "");
  EXPECT_EQ(proc.GetRelatesTo(), "");
}

// --- Spyne: SOAP 1.2 with schema validation -------------------------------------------------

class SpyneSoap12 : public PeerSuite {
protected:
  static void SetUpTestSuite() {
    const test::TRun probe = test::RunProgram(kPython, {"-c", "import spyne, lxml"});
    Start(peer_, skip_,
          probe.ExitCode != 0
              ? "Debian's python3-spyne and python3-lxml are not installed for /usr/bin/python3"
              : "",
          {kPython, NARVO_DOCLIT_SERVICE, "--soap12", "0", "120"});
  }
  static void TearDownTestSuite() { Stop(peer_); }
  void SetUp() override { Require(peer_, skip_, "the Spyne SOAP 1.2 service"); }

  static constexpr const char* kTns = "urn:narvo:doclit";
  static InteropPeer* peer_;
  static std::string skip_;
};
InteropPeer* SpyneSoap12::peer_ = nullptr;
std::string SpyneSoap12::skip_;

TEST_F(SpyneSoap12, CallsAreAnsweredAndFaultsCarryTheirParts) {
  TSoapCallProcessor proc(peer_->Url());
  proc.BeginMethod("Add", "Add", DocLit(kTns, TSoapVersion::Soap12));
  proc.AddInputParam("a").SetAsInteger(40);
  proc.AddInputParam("b").SetAsInteger(2);
  proc.EndMethod();
  EXPECT_EQ(proc.GetResult().AsInteger(), 42);

  proc.BeginMethod("Refuse", "Refuse", DocLit(kTns, TSoapVersion::Soap12));
  proc.AddInputParam("reason").SetAsString("closed");
  const auto fault = FaultOf(proc);
  ASSERT_TRUE(fault.has_value());
  EXPECT_STREQ(fault->what(), "Refused: closed");
  EXPECT_EQ(Local(fault->FaultCode), "Sender");
  EXPECT_EQ(fault->FaultSubcodes, std::vector<std::string>{"Refused"});
  ASSERT_EQ(fault->FaultDetailElements.size(), 1u);
  const TSoapElement& refusal = fault->FaultDetailElements[0];
  EXPECT_EQ(refusal.Name, "Refusal");
  EXPECT_EQ(refusal.Namespace, kTns);
  ASSERT_NE(refusal.Child("Code"), nullptr);
  EXPECT_EQ(refusal.Child("Code")->Text, "42");
}

TEST_F(SpyneSoap12, ARequestTheSchemaRefusesIsASenderFault) {
  TSoapCallProcessor proc(peer_->Url());
  // Not an xs:int, and (next) a required input left out.
  proc.BeginMethod("Add", "Add", DocLit(kTns, TSoapVersion::Soap12));
  proc.AddInputParam("a").SetAsString("forty");
  proc.AddInputParam("b").SetAsInteger(2);
  auto fault = FaultOf(proc);
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(Local(fault->FaultCode), "Sender");
  EXPECT_EQ(fault->FaultSubcodes, std::vector<std::string>{"SchemaValidationError"});
  EXPECT_NE(std::string(fault->what()).find("forty"), std::string::npos) << fault->what();

  proc.BeginMethod("Add", "Add", DocLit(kTns, TSoapVersion::Soap12));
  proc.AddInputParam("a").SetAsInteger(1);
  fault = FaultOf(proc);
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->FaultSubcodes, std::vector<std::string>{"SchemaValidationError"});
}

// --- node-soap: UsernameTokens checked in its authenticate hook -----------------------------

class NodeSoapSecured : public PeerSuite {
protected:
  static void SetUpTestSuite() {
    const std::string dir = NARVO_FIXTURES "/interop/node-soap";
    const bool installed =
        ::access("/usr/bin/node", X_OK) == 0 && std::filesystem::exists(dir + "/node_modules/soap");
    Start(peer_, skip_,
          installed ? "" : "node and the npm package soap are not installed (scripts/setup.sh)",
          {"/usr/bin/node", dir + "/secured_service.js", "0", "120", "node-secret"});
  }
  static void TearDownTestSuite() { Stop(peer_); }
  void SetUp() override { Require(peer_, skip_, "the node-soap secured service"); }

  static constexpr const char* kTns = "urn:narvo:secured";
  static InteropPeer* peer_;
  static std::string skip_;
};
InteropPeer* NodeSoapSecured::peer_ = nullptr;
std::string NodeSoapSecured::skip_;

TEST_F(NodeSoapSecured, TextAndDigestTokensAreCheckedByThePeer) {
  struct Case {
    TPasswordType type;
    const char* password;
    const char* seenAs; // the type the peer saw, "" when it refuses
  };
  const Case cases[] = {
      {TPasswordType::Text, "node-secret", "Text"},
      {TPasswordType::Digest, "node-secret", "Digest"},
      {TPasswordType::Text, "wrong-pw-7319", ""},
      {TPasswordType::Digest, "wrong-pw-7319", ""},
  };
  TSoapCallProcessor proc(peer_->Url());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.seenAs) + " " + c.password);
    proc.SetCredentials("admin", c.password, c.type);
    proc.BeginMethod("Whoami", std::string(kTns) + "/Whoami", DocLit(kTns, TSoapVersion::Soap11));
    const auto fault = FaultOf(proc);
    if (std::string(c.seenAs).empty()) {
      // node-soap writes this refusal with SOAP 1.2's Code and Reason inside its SOAP 1.1
      // envelope, under HTTP 401: a fault without faultcode or faultstring, told by its status.
      ASSERT_TRUE(fault.has_value());
      const std::string what = fault->what();
      EXPECT_NE(what.find("HTTP 401"), std::string::npos) << what;
      EXPECT_NE(what.find("Fault"), std::string::npos) << what;
      EXPECT_EQ(what.find(c.password), std::string::npos) << what;
    } else {
      ASSERT_FALSE(fault.has_value()) << fault->what();
      EXPECT_EQ(proc.GetOutputParam("User").AsString(), "admin");
      EXPECT_EQ(proc.GetOutputParam("PasswordType").AsString(), c.seenAs);
    }
  }
}

} // namespace
