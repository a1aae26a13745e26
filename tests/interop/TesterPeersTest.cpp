// NarvoTester against independent SOAP stacks on loopback, as a real process: the schema-
// validating Spyne document/literal service and an rpc/literal node-soap service. A saved test
// names the operation; the program reads its WSDL, lists the binding's parameters, sends the
// binding's request with the chosen SOAPAction, and logs what came back or why it failed.
#include "InteropPeer.h"
#include "ProgramRun.h"
#include "TempDir.h"

#include "uBindingCall.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <unistd.h>

using namespace narvo;
using narvo::test::InteropPeer;
using narvo::test::ReadFile;
using narvo::test::RunProgram;
using narvo::test::TempDir;
using narvo::test::TRun;

namespace {

constexpr const char* kPython = "/usr/bin/python3";
const std::string kNodeSoap = NARVO_FIXTURES "/interop/node-soap";

// Writes an INI-style saved test into Dir and returns what Dir.Write gives back, which callers
// pass to /R. Connection goes verbatim at the end of the [Connection] section, so it must be empty
// or whole "key=value\n" lines.
std::string SavedTest(const TempDir& Dir, const std::string& Uri, const std::string& Service,
                      const std::string& Port, const std::string& Operation,
                      const std::string& Parameters, int Cycles,
                      const std::string& Connection = "") {
  return Dir.Write("test.sst", "[Connection]\nURI=" + Uri + "\nServices=" + Service +
                                   "\nPort=" + Port + "\nOperation=" + Operation + "\n" +
                                   Connection + "\n[Parameters]\n" + Parameters +
                                   "\n[Stress Test Parameters]\nCycles=" + std::to_string(Cycles) +
                                   "\n");
}

// The cycle lines of a log: from the first "Cycle" line to the empty line after the last.
std::string CycleLines(const std::string& Log) {
  std::string out;
  // A line is kept when it starts with "Cycle N " or with three spaces. Each match includes its
  // newline, so the kept lines are appended whole and in log order, and every other line is
  // dropped.
  static const std::regex line("(Cycle [0-9]+ .*|   .*)\n");
  for (auto it = std::sregex_iterator(Log.begin(), Log.end(), line); it != std::sregex_iterator();
       ++it) {
    out += (*it)[0].str();
  }
  return out;
}

class SpynePeer : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // When Python or either module is missing, skip_ is set and peer_ stays null, so SetUp skips
    // every test with this reason.
    if (::access(kPython, X_OK) != 0 ||
        RunProgram(kPython, {"-c", "import spyne, lxml"}).ExitCode != 0) {
      skip_ = "Debian's python3-spyne and python3-lxml are not installed for /usr/bin/python3";
      return;
    }
    peer_ = new InteropPeer(std::vector<std::string>{kPython, NARVO_DOCLIT_SERVICE, "0"});
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    if (!skip_.empty()) {
      GTEST_SKIP() << skip_;
    }
    // skip_ is checked first because peer_ is null whenever the suite was skipped.
    ASSERT_TRUE(peer_->Started()) << "the Spyne service did not start: " << peer_->Error();
  }
  // The service's WSDL is served at its own URL with "?wsdl" appended.
  static std::string Wsdl() { return peer_->Url() + "?wsdl"; }

  static InteropPeer* peer_;
  static std::string skip_;
  // Each test gets its own temporary directory to hold the test.sst file it writes.
  TempDir dir_;
};
InteropPeer* SpynePeer::peer_ = nullptr;
std::string SpynePeer::skip_;

// The grid lists what the wrapped operation's wrappers hold, nested and repeated values as paths.
TEST_F(SpynePeer, GridListsTheWrappersChildren) {
  const auto view = LoadTesterView(Wsdl());
  const struct {
    const char* Operation;
    std::vector<std::string> Rows;
  } cases[] = {
      {"Add", {"a", "b", "OUT AddResult"}},
      {"EchoPerson",
       {"person.name", "person.age", "person.nickname", "person.tags[0]", "OUT EchoPersonResult"}},
      {"Sum", {"values[0]", "OUT SumResult"}},
  };
  // Each case expects inputs first and outputs last, marked OUT. A repeated value is listed once,
  // at index [0], and struct members are listed as dotted paths.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Operation);
    const auto call = FindBindingCall(view, "DocLitService", "DocLitService", c.Operation);
    std::vector<std::string> names;
    for (const TGridRow& row : BindingGridRows(*call)) {
      names.push_back(row.Name);
    }
    EXPECT_EQ(names, c.Rows);
  }
}

// /R sends the binding's request; the validating service accepts it and the answers are logged
// by the binding's names.
TEST_F(SpynePeer, CommandLineRunCallsTheDocumentLiteralService) {
  // With Cycles=2, each expected string holds two identical cycle blocks. Sum's indices are
  // written out of order, and 1 + 2 + 30 = 33 shows all three were sent. Range with count=3 logs
  // three indexed results per cycle.
  const struct {
    const char* Operation;
    std::string Parameters;
    std::string Cycles;
  } cases[] = {
      {"Add", "a=2\nb=40\nOUT AddResult=\n",
       "Cycle 1 results:\n   AddResult=\"42\"\nCycle 2 results:\n   AddResult=\"42\"\n"},
      {"Sum", "values[0]=1\nvalues[2]=30\nvalues[1]=2\nOUT SumResult=\n",
       "Cycle 1 results:\n   SumResult=\"33\"\nCycle 2 results:\n   SumResult=\"33\"\n"},
      {"Range", "count=3\nOUT RangeResult=\n",
       "Cycle 1 results:\n   RangeResult[0]=\"0\"\n   RangeResult[1]=\"1\"\n"
       "   RangeResult[2]=\"2\"\nCycle 2 results:\n   RangeResult[0]=\"0\"\n"
       "   RangeResult[1]=\"1\"\n   RangeResult[2]=\"2\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Operation);
    const std::string test =
        SavedTest(dir_, Wsdl(), "DocLitService", "DocLitService", c.Operation, c.Parameters, 2);
    const TRun run = RunProgram(NARVOTESTER_EXE, {"/R", test});
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    // A successful run writes nothing to stderr.
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(CycleLines(run.Out), c.Cycles) << run.Out;
  }
}

TEST_F(SpynePeer, NestedAndOptionalValuesMakeTheStruct) {
  // An optional member left empty is not sent; the repeated one is sent once per index.
  const std::string test = SavedTest(
      dir_, Wsdl(), "DocLitService", "DocLitService", "EchoPerson",
      "person.name=Ada\nperson.age=36\nperson.nickname=\nperson.tags[0]=x\nperson.tags[1]=y\n"
      "OUT EchoPersonResult=\n",
      1);
  const TRun run = RunProgram(NARVOTESTER_EXE, {"/R", test});
  ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  const std::string cycles = CycleLines(run.Out);
  // The service chooses its own element prefixes, so each check matches from the colon through the
  // text to the start of the closing tag.
  for (const char* part : {":name>Ada</", ":age>36</", ":tags>x</", ":tags>y</"}) {
    EXPECT_NE(cycles.find(part), std::string::npos) << part << "\n" << cycles;
  }
  // nickname was left empty, so it is not sent and cannot appear in the echoed struct.
  EXPECT_EQ(cycles.find("nickname"), std::string::npos) << cycles;
}

TEST_F(SpynePeer, RefusedRequestIsLoggedWithItsCycle) {
  // A value the schema refuses: the service's fault is logged and printed, the run stops.
  const std::string test = SavedTest(dir_, Wsdl(), "DocLitService", "DocLitService", "Add",
                                     "a=two\nb=1\nOUT AddResult=\n", 3);
  const TRun run = RunProgram(NARVOTESTER_EXE, {"/R", test});
  // Three cycles were asked for, but the refusal in cycle 1 stops the run and it exits with 1.
  EXPECT_EQ(run.ExitCode, 1);
  const std::string cycles = CycleLines(run.Out);
  // An rfind at position 0 that returns 0 is a starts-with test.
  ASSERT_EQ(cycles.rfind("Cycle 1 failed: ", 0), 0u) << run.Out;
  EXPECT_GT(cycles.size(), std::string("Cycle 1 failed: \n").size());
  // substr(16) removes the 16-character "Cycle 1 failed: " and keeps the message with its newline;
  // stderr must carry that same message after the program's name.
  EXPECT_EQ("NarvoTester: " + cycles.substr(16), run.Err);
}

TEST_F(SpynePeer, LoadRunSendsTheSameRequest) {
  const std::string test = SavedTest(dir_, Wsdl(), "DocLitService", "DocLitService", "Add",
                                     "a=2\nb=3\nOUT AddResult=\n", 1);
  const std::string json = (dir_.Path() / "run.json").string();
  // Runs the same saved test as a load run: 20 calls over 2 concurrent workers, with the summary
  // written as JSON to run.json.
  const TRun run = RunProgram(NARVOTESTER_EXE,
                              {"/R", test, "--concurrency", "2", "--calls", "20", "--json", json});
  ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  const auto report = nlohmann::json::parse(ReadFile(json));
  EXPECT_EQ(report["calls"], 20);
  // dump() turns the errors value into JSON text, so any value other than the number 0 fails and
  // appears in the message.
  EXPECT_EQ(report["errors"].dump(), "0") << report.dump();
}

class NodeSoapPeer : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (::access("/usr/bin/node", X_OK) != 0 ||
        !std::filesystem::exists(kNodeSoap + "/node_modules/soap")) {
      // With skip_ set and peer_ left null, SetUp skips every test in this suite with this reason.
      skip_ = "node and the npm package soap are not installed (scripts/setup.sh runs npm ci in " +
              kNodeSoap + ")";
      return;
    }
    peer_ = new InteropPeer(
        std::vector<std::string>{"/usr/bin/node", kNodeSoap + "/rpclit_service.js", "0"});
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    if (!skip_.empty()) {
      GTEST_SKIP() << skip_;
    }
    ASSERT_TRUE(peer_->Started()) << "the node-soap service did not start: " << peer_->Error();
  }

  static InteropPeer* peer_;
  static std::string skip_;
  TempDir dir_;
};
InteropPeer* NodeSoapPeer::peer_ = nullptr;
std::string NodeSoapPeer::skip_;

// The service finds its operation by the SOAPAction: the WSDL's reaches it (also as the
// binding's default), the tester's rule is answered with a fault that has no fault string, and
// the error still says what happened.
TEST_F(NodeSoapPeer, SoapActionChoiceDecidesWhetherTheCallArrives) {
  // An empty Connection and "wsdl" both use the WSDL's action, and the explicit action matches it,
  // so all three arrive. "spec" is the tester's own rule, which the service answers with a fault,
  // so the run exits with 1.
  const struct {
    const char* Connection;
    int ExitCode;
    std::string Cycles;
    std::string Err;
  } cases[] = {
      {"", 0, "Cycle 1 results:\n   Result=\"42\"\n", ""},
      {"SOAPAction=wsdl\n", 0, "Cycle 1 results:\n   Result=\"42\"\n", ""},
      {"SOAPAction=urn:narvo:rpclit#Add\n", 0, "Cycle 1 results:\n   Result=\"42\"\n", ""},
      {"SOAPAction=spec\n", 1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Connection);
    const std::string test = SavedTest(dir_, peer_->Url() + "?wsdl", "CalcService", "CalcPort",
                                       "Add", "a=40\nb=2\nOUT Result=\n", 1, c.Connection);
    const TRun run = RunProgram(NARVOTESTER_EXE, {"/R", test});
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Out << run.Err;
    if (c.ExitCode == 0) {
      EXPECT_EQ(CycleLines(run.Out), c.Cycles) << run.Out;
      EXPECT_EQ(run.Err, "");
      continue;
    }
    const std::string cycles = CycleLines(run.Out);
    ASSERT_EQ(cycles.rfind("Cycle 1 failed: ", 0), 0u) << run.Out;
    // Removes the 16-character prefix and the trailing newline: "Cycle 1 failed: X\n" (18
    // characters) gives "X".
    const std::string message = cycles.substr(16, cycles.size() - 17);
    EXPECT_FALSE(message.empty());
    EXPECT_NE(message.find("SOAP"), std::string::npos) << message;
    // The same message goes to stderr, prefixed with the program's name and ending in a newline.
    EXPECT_EQ(run.Err, "NarvoTester: " + message + "\n");
  }
}

TEST_F(NodeSoapPeer, NameTheWsdlLacksIsNamed) {
  const struct {
    const char* Service;
    const char* Port;
    const char* Operation;
    const char* Err;
  } cases[] = {
      {"NoSuchService", "CalcPort", "Add",
       "NarvoTester: Service \"NoSuchService\" not found; the document has: CalcService\n"},
      {"CalcService", "NoSuchPort", "Add",
       "NarvoTester: Port \"NoSuchPort\" not found in service \"CalcService\"; it has: "
       "CalcPort\n"},
      {"CalcService", "CalcPort", "Sub",
       "NarvoTester: Operation \"Sub\" not found in port \"CalcPort\"; it has: Add\n"},
  };
  for (const auto& c : cases) {
    const std::string test =
        SavedTest(dir_, peer_->Url() + "?wsdl", c.Service, c.Port, c.Operation, "a=1\n", 1);
    const TRun run = RunProgram(NARVOTESTER_EXE, {"/R", test});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, c.Err);
    EXPECT_EQ(run.Out, "");
  }
}

} // namespace
