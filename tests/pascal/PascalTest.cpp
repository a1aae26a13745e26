// Free Pascal programs over the runtime: units NarvoGen writes compile with fpc -Mdelphi against
// bindings/pascal/uSoapProcessor.pas, and a program built here calls the loopback Calc service
// (examples/calc_service) through a generated unit and through TSoapCallProcessor directly.
#include "uSoapIntfBuilder.h"

#include "Corpus.h"
#include "InteropPeer.h"
#include "LoopbackServer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace narvo {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;

const std::string kFixtures = NARVO_FIXTURES;

struct TRun {
  int ExitCode = -1;  // -1: did not end in time, or was killed by a signal
  std::string Output; // stdout and stderr together
};

// A child process with its output on a pipe, killed when the object goes.
class TChild {
public:
  explicit TChild(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) {
      args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    fd_ = fds[0];
  }
  ~TChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  bool Started() const { return pid_ > 0; }

  // Reads output until the pipe closes, the predicate is met or the deadline passes.
  template <typename Pred>
  bool ReadUntil(std::chrono::steady_clock::time_point deadline, Pred done) {
    while (!done(output_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return false;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        continue;
      }
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) {
        return done(output_);
      }
      output_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  // Waits for the end within the time left; kills the process when it does not end.
  TRun Finish(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Reads until the pipe closes (the program ended) or the deadline passes.
    ReadUntil(deadline, [](const std::string&) { return false; });
    TRun r;
    int status = 0;
    for (;;) {
      const pid_t w = waitpid(pid_, &status, WNOHANG);
      if (w == pid_) {
        pid_ = -1;
        r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        break; // the destructor kills it
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.Output = output_;
    return r;
  }

  const std::string& Output() const { return output_; }

private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string output_;
};

TRun RunProgram(const std::vector<std::string>& argv, std::chrono::seconds limit) {
  TChild child(argv);
  if (!child.Started()) {
    return {-1, "cannot start " + argv[0]};
  }
  return child.Finish(limit);
}

std::vector<std::string> FpcArgs(const fs::path& source, const fs::path& outDir,
                                 const fs::path& runtimeUnits) {
  return {NARVO_FPC_PROGRAM,
          "-Mdelphi",
          "-vew",
          "-Fu" + runtimeUnits.string(),
          "-Fu" + source.parent_path().string(),
          "-Fl" NARVO_LIBRARY_DIR,
          "-k-rpath=" NARVO_LIBRARY_DIR,
          "-FU" + outDir.string(),
          "-FE" + outDir.string(),
          source.string()};
}

// The runtime's unit compiled from its source once per run, into a folder of its own that every
// other compile reads its .ppu and .o from: found beside its source instead, it would be compiled
// again for each of the forty-odd units and programs. Never kept between runs, so a change to
// the source is what every compile below meets.
class TRuntimeUnit {
public:
  static const TRuntimeUnit& Get() {
    static const TRuntimeUnit unit;
    return unit;
  }
  const fs::path& Dir() const { return dir_.Path(); }
  const TRun& Built() const { return built_; }

private:
  TRuntimeUnit()
      : built_(
            RunProgram(FpcArgs(NARVO_PASCAL_UNITS "/uSoapProcessor.pas", dir_.Path(), dir_.Path()),
                       std::chrono::seconds(120))) {}
  TempDir dir_;
  TRun built_;
};

// Compiles a unit or program in Delphi mode against the runtime's compiled unit; compiled units
// and the program go to outDir, so the source tree stays clean. Returns the compiler's run, or
// the runtime unit's when that did not compile.
TRun Fpc(const fs::path& source, const fs::path& outDir) {
  const TRuntimeUnit& runtime = TRuntimeUnit::Get();
  if (runtime.Built().ExitCode != 0) {
    return {runtime.Built().ExitCode,
            "the runtime unit did not compile:\n" + runtime.Built().Output};
  }
  return RunProgram(FpcArgs(source, outDir, runtime.Dir()), std::chrono::seconds(120));
}

bool IsIdentifier(const std::string& s) {
  return std::regex_match(s, std::regex("[A-Za-z_][A-Za-z0-9_]*"));
}

// The unit's name as its first line declares it.
std::string UnitName(const std::string& text) {
  std::smatch m;
  return std::regex_search(text, m, std::regex("^unit ([^;]*);")) ? m[1].str() : "";
}

// --- Generated units compile ---------------------------------------------------------------

TEST(PascalUnits, WorkedExampleCompilesIntoAProgram) {
  TempDir dir;
  const std::string unit = ImportWSDL(kFixtures + "/wsdl/Calc.wsdl", dir.Path().string());
  EXPECT_EQ(fs::path(unit).filename(), "Calc_Narvo.pas");
  // The interface and factory are all a program sees of the unit.
  const std::string program =
      dir.Write("UseCalc.pas", "program UseCalc;\n"
                               "uses Calc_Narvo;\n"
                               "var C: ICalc;\n"
                               "begin\n"
                               "  C := CoCalc.Create('http://127.0.0.1:1/');\n"
                               "  C := nil;\n"
                               "end.\n");
  const TRun r = Fpc(program, dir.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(fs::exists(dir.Path() / "UseCalc"));
}

// Every corpus document the reader accepts gives a unit that compiles under its own name: the
// corpus file names hold "-", which the generator cleans out of file and unit names alike.
TEST(PascalUnits, EveryCorpusUnitCompiles) {
  std::map<std::string, std::string> notLoaded; // document -> reason
  int compiled = 0;
  for (const fs::path p : test::CorpusDocuments()) {
    SCOPED_TRACE(p.string());
    TempDir dir;
    std::string unit;
    try {
      unit = ImportWSDL(p.string(), dir.Path().string(), [](IWSDLReader& r) {
        r.SetProperty("RemoteImports", Variant("skip-schemas"));
      });
    } catch (const ESoapInterfaceBuilderLoadError& err) {
      notLoaded[p.filename().string()] = err.CauseMessage();
      continue;
    }
    const std::string name = UnitName(ReadFile(unit));
    EXPECT_TRUE(IsIdentifier(name)) << name;
    EXPECT_EQ(fs::path(unit).stem().string(), name) << "file and unit names agree";
    const TRun r = Fpc(unit, dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    compiled += r.ExitCode == 0;
  }
  for (const auto& [doc, reason] : notLoaded) {
    std::printf("not loaded: %s: %s\n", doc.c_str(), reason.c_str());
  }
  // The corpus test of the generator names the documents the reader refuses.
  EXPECT_LE(notLoaded.size(), 4u);
  EXPECT_GE(compiled, 36);
}

// --- Live calls ----------------------------------------------------------------------------

// The Calc service on a free loopback port, for the life of the object.
class TCalcService {
public:
  TCalcService() : child_({NARVO_CALC_SERVICE, "0"}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    child_.ReadUntil(deadline,
                     [](const std::string& out) { return out.find('\n') != std::string::npos; });
    std::smatch m;
    const std::string& out = child_.Output();
    if (std::regex_search(out, m,
                          std::regex("listening on (http://127\\.0\\.0\\.1:[0-9]+/calc)"))) {
      url_ = m[1].str();
    }
  }
  const std::string& Url() const { return url_; }

private:
  TChild child_;
  std::string url_;
};

TEST(PascalLive, ProgramCallsCalcThroughAGeneratedUnit) {
  TempDir dir;
  const std::string unit = ImportWSDL(kFixtures + "/pascal/CalcTyped.wsdl", dir.Path().string());
  ASSERT_EQ(fs::path(unit).filename(), "CalcTyped_Narvo.pas");
  fs::copy_file(kFixtures + "/pascal/LiveCalc.pas", dir.Path() / "LiveCalc.pas");
  const TRun built = Fpc(dir.Path() / "LiveCalc.pas", dir.Path());
  ASSERT_EQ(built.ExitCode, 0) << built.Output;

  TCalcService service;
  ASSERT_FALSE(service.Url().empty()) << "calc_service did not start";
  const TRun r =
      RunProgram({(dir.Path() / "LiveCalc").string(), service.Url()}, std::chrono::seconds(120));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("ALL OK"), std::string::npos) << r.Output;
  EXPECT_EQ(r.Output.find("FAILED"), std::string::npos) << r.Output;
  // Each behaviour the program checks reports itself; a check that never ran is a failure too.
  for (const char* check : {"function result",
                            "out parameter",
                            "var dateTime",
                            "Int64",
                            "double",
                            "currency",
                            "Boolean",
                            "wide strings",
                            "fault class",
                            "fault code",
                            "fault detail",
                            "call after fault",
                            "variant element",
                            "variant array",
                            "properties saved",
                            "properties restored",
                            "properties assigned",
                            "transport error",
                            "begin again",
                            "no output",
                            "missing output",
                            "convert error",
                            "variant overflow",
                            "unknown property",
                            "short property stream",
                            "data kinds",
                            "proxy settings",
                            "fpu restored"}) {
    EXPECT_NE(r.Output.find(std::string("ok ") + check), std::string::npos)
        << "check not reported: " << check << "\n"
        << r.Output;
  }
}

// An rpc operation whose parameterOrder leaves both of its outputs out: the generated function
// returns one and hands the other back as an out parameter, each read by its own name, so the
// order of the response's elements does not matter and nothing is lost.
TEST(PascalLive, OutputsLeftOutOfTheParameterOrderAllReachTheProgram) {
  const auto answer = [](const std::string& outputs) {
    test::CannedResponse r;
    r.Body = "<?xml version=\"1.0\"?><SOAP-ENV:Envelope "
             "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
             "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
             "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><SOAP-ENV:Body>"
             "<u:AddResponse xmlns:u=\"urn:UnlistedOutputs\">" +
             outputs + "</u:AddResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return r;
  };
  const std::string items = "<Items xsi:type=\"SOAP-ENC:Array\" "
                            "SOAP-ENC:arrayType=\"xsd:string[2]\"><item>x &amp; y</item>"
                            "<item>z</item></Items>";
  test::LoopbackServer server;
  server.Queue(answer("<Result xsi:type=\"xsd:int\">3</Result>" + items));
  server.Queue(answer(items + "<Result xsi:type=\"xsd:int\">5</Result>"));

  TempDir dir;
  ImportWSDL(kFixtures + "/cppgen/UnlistedOutputs.wsdl", dir.Path().string());
  fs::copy_file(kFixtures + "/pascal/UnlistedOutputsCall.pas", dir.Path() / "Call.pas");
  const TRun built = Fpc(dir.Path() / "Call.pas", dir.Path());
  ASSERT_EQ(built.ExitCode, 0) << built.Output;

  const TRun r =
      RunProgram({(dir.Path() / "Call").string(), server.Url(), "2"}, std::chrono::seconds(60));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  // The array comes back as its element, which the program reads as XML and as text.
  const std::string itemsXml = "items " + items + "\nitems text x & yz\n";
  EXPECT_EQ(r.Output, "result 3\n" + itemsXml + "result 5\n" + itemsXml);
  ASSERT_EQ(server.RequestCount(), 2u);
  EXPECT_NE(server.LastRequest().Header("SOAPAction").find("urn:UnlistedOutputs#Add"),
            std::string::npos);
  for (const char* part : {"<a>1</a>", "<b>2</b>"}) {
    EXPECT_NE(server.LastRequest().Body.find(part), std::string::npos) << part << "\n"
                                                                       << server.LastRequest().Body;
  }
}

// A document/literal wrapped service from another stack, which validates every request against
// its schema: the generated unit unwraps the operations, passes a record and arrays both ways
// and reports the service's fault.
TEST(PascalLive, ProgramCallsADocumentLiteralServiceThroughAGeneratedUnit) {
  if (!fs::exists("/usr/bin/python3") || !fs::exists(NARVO_DOCLIT_SERVICE)) {
    GTEST_SKIP() << "no Debian python3 or no document/literal service";
  }
  test::InteropPeer service(
      std::vector<std::string>{"/usr/bin/python3", NARVO_DOCLIT_SERVICE, "0", "300"});
  if (!service.Started()) {
    GTEST_SKIP() << "the Spyne service did not start (python3-spyne missing?): " << service.Error();
  }
  TempDir dir;
  const std::string unit = ImportWSDL(service.Url() + "?wsdl", dir.Path().string());
  ASSERT_EQ(fs::path(unit).filename(), "_wsdl_Narvo.pas");
  fs::copy_file(kFixtures + "/pascal/DocLitCall.pas", dir.Path() / "DocLitCall.pas");
  const TRun built = Fpc(dir.Path() / "DocLitCall.pas", dir.Path());
  ASSERT_EQ(built.ExitCode, 0) << built.Output << "\n" << ReadFile(unit);

  const TRun r =
      RunProgram({(dir.Path() / "DocLitCall").string(), service.Url()}, std::chrono::seconds(60));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, "add 5\nperson Ada & Co 36 nickname \"\" tags 2 y\nnickname A\ncolor blue\n"
                      "range 0 1 2 3\nsum 6 empty 0\nfault soap11env:Client.Refused: Refused: no\n"
                      "add after fault 42\n");
}

// An rpc/literal operation calls as its binding says: the body's namespace on the operation's
// element, its parts unqualified and untyped, and no encoding style. The request's bytes are
// checked against a loopback server answering in the service's place.
TEST(PascalLive, RpcLiteralOperationSendsTheBindingsRequest) {
  const auto answer = [](const std::string& result) {
    test::CannedResponse r;
    r.Body = "<?xml version=\"1.0\"?><soap:Envelope "
             "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
             "<tns:AddResponse xmlns:tns=\"urn:narvo:rpclit\"><Result>" +
             result + "</Result></tns:AddResponse></soap:Body></soap:Envelope>";
    return r;
  };
  test::LoopbackServer server;
  server.Queue(answer("5"));
  server.Queue(answer("93"));

  TempDir dir;
  const std::string unit = ImportWSDL(kFixtures + "/pascal/RpcLit.wsdl", dir.Path().string());
  fs::copy_file(kFixtures + "/pascal/RpcLitCall.pas", dir.Path() / "RpcLitCall.pas");
  const TRun built = Fpc(dir.Path() / "RpcLitCall.pas", dir.Path());
  ASSERT_EQ(built.ExitCode, 0) << built.Output << "\n" << ReadFile(unit);

  const TRun r = RunProgram({(dir.Path() / "RpcLitCall").string(), server.Url("/calc")},
                            std::chrono::seconds(60));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, "add 5\nadd 93\n");
  const std::vector<test::RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto request = [](const std::string& a, const std::string& b) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
           "<ns1:Add xmlns:ns1=\"urn:narvo:rpclit\"><a>" +
           a + "</a><b>" + b + "</b></ns1:Add></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  };
  EXPECT_EQ(requests[0].Body, request("2", "3"));
  EXPECT_EQ(requests[1].Body, request("-7", "100"));
  for (const test::RecordedRequest& q : requests) {
    EXPECT_EQ(q.Header("SOAPAction"), "\"urn:narvo:rpclit#Add\"");
  }
}

// The same program against node-soap's rpc/literal service, with the unit written from the WSDL
// the service publishes.
TEST(PascalLive, ProgramCallsAnRpcLiteralServiceThroughAGeneratedUnit) {
  const std::string nodeSoap = kFixtures + "/interop/node-soap";
  if (::access("/usr/bin/node", X_OK) != 0 || !fs::exists(nodeSoap + "/node_modules/soap")) {
    GTEST_SKIP() << "node and the npm package soap are not installed (scripts/setup.sh runs npm "
                    "ci in "
                 << nodeSoap << ")";
  }
  test::InteropPeer service(
      std::vector<std::string>{"/usr/bin/node", nodeSoap + "/rpclit_service.js", "0", "300"});
  ASSERT_TRUE(service.Started()) << "the node-soap service did not start: " << service.Error();
  TempDir dir;
  {
    TSoapInterfaceBuilder builder(service.Url() + "?wsdl", "");
    builder.GenerateUnit((dir.Path() / "RpcLit_Narvo.pas").string());
  }
  fs::copy_file(kFixtures + "/pascal/RpcLitCall.pas", dir.Path() / "RpcLitCall.pas");
  const TRun built = Fpc(dir.Path() / "RpcLitCall.pas", dir.Path());
  ASSERT_EQ(built.ExitCode, 0) << built.Output << "\n" << ReadFile(dir.Path() / "RpcLit_Narvo.pas");

  const TRun r =
      RunProgram({(dir.Path() / "RpcLitCall").string(), service.Url()}, std::chrono::seconds(60));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, "add 5\nadd 93\n");
}

// A document with only SOAP 1.2 ports gets a unit by default. The program sets a header value
// and credentials on the proxy and calls a loopback server answering in the device's place:
// the requests carry the 1.2 envelope, the action in the Content-Type and the UsernameToken,
// the session header goes only with the operation that declares it, and a fault whose detail
// holds the declared element arrives as the fault's own class, any other fault as
// ESoapCallException.
TEST(PascalLive, Soap12UnitSendsHeadersAndCredentialsAndRaisesDeclaredFaults) {
  const std::string ns = "urn:narvo:test:dev12";
  const auto envelope = [](const std::string& header, const std::string& body) {
    test::CannedResponse r;
    r.ContentType = "application/soap+xml; charset=utf-8";
    r.Body = "<?xml version=\"1.0\"?><env:Envelope "
             "xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
             "xmlns:d=\"urn:narvo:test:dev12\"><env:Header>" +
             header + "</env:Header><env:Body>" + body + "</env:Body></env:Envelope>";
    return r;
  };
  const auto fault = [&](const std::string& code, const std::string& subcode,
                         const std::string& text, const std::string& detail) {
    test::CannedResponse r = envelope(
        "<d:Session>S-3</d:Session>",
        "<env:Fault><env:Code><env:Value>" + code + "</env:Value>" +
            (subcode.empty() ? ""
                             : "<env:Subcode><env:Value xmlns:ter=\"urn:ter\">" + subcode +
                                   "</env:Value></env:Subcode>") +
            "</env:Code><env:Reason><env:Text xml:lang=\"en\">" + text +
            "</env:Text></env:Reason>" +
            (detail.empty() ? "" : "<env:Detail>" + detail + "</env:Detail>") + "</env:Fault>");
    r.Status = 400;
    return r;
  };
  test::LoopbackServer server;
  server.SetHandler([&](const test::RecordedRequest& q) {
    if (q.Body.find("GetInfo") != std::string::npos) {
      // With addressing, the answer relates to the request's MessageID.
      const size_t id = q.Body.find("MessageID>");
      const std::string relatesTo =
          id == std::string::npos
              ? ""
              : "<wsa:RelatesTo xmlns:wsa=\"http://www.w3.org/2005/08/addressing\">" +
                    q.Body.substr(id + 10, q.Body.find('<', id) - id - 10) + "</wsa:RelatesTo>";
      return envelope("<d:Session>S-2</d:Session>" + relatesTo,
                      "<d:GetInfoResponse><d:Model>X-100</d:Model></d:GetInfoResponse>");
    }
    if (q.Body.find("bad name") != std::string::npos) {
      return fault("env:Sender", "ter:InvalidArgVal", "Hostname refused",
                   "<d:InvalidHostnameFault><d:Reason>spaces</d:Reason></d:InvalidHostnameFault>");
    }
    if (q.Body.find("busy") != std::string::npos) {
      return fault("env:Receiver", "", "Device busy", "");
    }
    return envelope("", "<d:SetHostnameResponse/>");
  });

  TempDir dir;
  const std::string unit = ImportWSDL(kFixtures + "/pascal/Device12.wsdl", dir.Path().string());
  ASSERT_EQ(fs::path(unit).filename(), "Device12_Narvo.pas");
  fs::copy_file(kFixtures + "/pascal/Device12Call.pas", dir.Path() / "Device12Call.pas");
  const TRun built = Fpc(dir.Path() / "Device12Call.pas", dir.Path());
  ASSERT_EQ(built.ExitCode, 0) << built.Output << "\n" << ReadFile(unit);

  const TRun r = RunProgram({(dir.Path() / "Device12Call").string(), server.Url("/device")},
                            std::chrono::seconds(60));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, "model X-100\n"
                      "hostname set\n"
                      "declared fault EInvalidHostname: Hostname refused reason spaces subcodes 1 "
                      "ter:InvalidArgVal\n"
                      "other fault ESoapCallException: Device busy\n"
                      "response header S-3\n"
                      "model X-100\n"
                      "relates to the message id TRUE\n")
      << ReadFile(unit);

  const std::vector<test::RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 5u);
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    const test::RecordedRequest& q = requests[i];
    EXPECT_NE(q.Header("Content-Type").find("application/soap+xml"), std::string::npos);
    EXPECT_NE(q.Body.find("http://www.w3.org/2003/05/soap-envelope"), std::string::npos);
    EXPECT_EQ(q.Header("SOAPAction"), "");
    const bool getInfo = i == 0 || i == 4;
    EXPECT_NE(
        q.Header("Content-Type")
            .find(getInfo ? "urn:narvo:test:dev12/GetInfo" : "urn:narvo:test:dev12/SetHostname"),
        std::string::npos)
        << q.Header("Content-Type");
    // The session header goes with GetInfo, which declares it, and with no other operation.
    EXPECT_EQ(q.Body.find(">S-1</") != std::string::npos, getInfo) << q.Body;
    // Credentials go with every call until the program clears them.
    const bool credentials = i < 4;
    EXPECT_EQ(q.Body.find("<wsse:Username>admin</wsse:Username>") != std::string::npos ||
                  q.Body.find(">admin</") != std::string::npos,
              credentials)
        << q.Body;
    EXPECT_EQ(q.Body.find(">pa55</") != std::string::npos, credentials) << q.Body;
  }
  EXPECT_NE(requests[0].Body.find("<ns1:Session xmlns:ns1=\"" + ns + "\">S-1</ns1:Session>"),
            std::string::npos)
      << requests[0].Body;
  EXPECT_NE(requests[1].Body.find(">cam1</"), std::string::npos) << requests[1].Body;
  // The last call's addressing action is its SOAPAction, the document giving none of its own.
  EXPECT_EQ(requests[3].Body.find("MessageID"), std::string::npos);
  EXPECT_NE(requests[4].Body.find(">urn:narvo:test:dev12/GetInfo</"), std::string::npos)
      << requests[4].Body;
}

} // namespace
} // namespace narvo
