// Generated C++ proxies as real code: every fixture and every corpus document the WSDL reader
// loads gives a proxy that compiles with -Wall -Wextra -Werror against the project's public
// headers and links against libnarvo; and programs built on generated proxies call the example
// Calc service, the Spyne document/literal service and the gSOAP device service over loopback.
#include "uCppWriter.h"

#include "Corpus.h"
#include "HostileProxies.h"
#include "InteropPeer.h"
#include "LoopbackServer.h"
#include "ProgramRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace narvo {
namespace {

namespace fs = std::filesystem;
using test::InteropPeer;
using test::ReadFile;
using test::RunProgram;
using test::TempDir;
using test::TRun;

const std::string kFixtures = NARVO_FIXTURES;
const std::string kSource = NARVO_SOURCE_DIR;

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) {
    out.push_back(w);
  }
  return out;
}

// The flags every compile of generated code shares, before what one build adds.
std::vector<std::string> CompileFlags(const std::string& dialect, bool shared) {
  std::vector<std::string> args = Words(NARVO_CXX_FLAGS);
  args.push_back(dialect);
  for (const char* a : {"-Wall", "-Wextra", "-Werror", "-O0"}) {
    args.emplace_back(a);
  }
  args.push_back("-I" + kSource + "/include");
  args.push_back("-I" + kSource);
  if (shared) {
    args.emplace_back("-fPIC");
  }
  return args;
}

// The headers a generated proxy's header includes, parsed once per run for each dialect and code
// model the builds use and read by every build from then on: each proxy would otherwise parse
// them again, the largest part of its compile. It holds exactly the header's own includes, taken
// from a header the generator writes, so a header that leans on anything else still fails. The
// compiler must use it or fail: -Winvalid-pch under -Werror.
class TPrecompiledHeaders {
public:
  // The flags that make a compile read the precompiled header; the header is built on first use.
  std::vector<std::string> Flags(const std::string& dialect, bool shared) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::string key = dialect + (shared ? "-pic" : "");
    auto it = built_.find(key);
    if (it == built_.end()) {
      it = built_.emplace(key, Build(key, dialect, shared)).first;
    }
    if (!it->second.empty()) {
      return {"-include", it->second, "-Winvalid-pch"};
    }
    return {};
  }

  // What went wrong building one, for the test that found no flags.
  std::string Error() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

private:
  std::string Build(const std::string& key, const std::string& dialect, bool shared) {
    if (includes_.empty()) {
      fs::create_directories(dir_ / "calc");
      const TCppFiles calc = ImportWSDLAsCpp(kFixtures + "/wsdl/Calc.wsdl", dir_ / "calc");
      std::istringstream header(ReadFile(calc.Header));
      for (std::string line; std::getline(header, line);) {
        if (line.starts_with("#include ")) {
          includes_ += line + "\n";
        }
      }
    }
    const std::string header = dir_.Write(key + "/proxy-includes.h", includes_);
    std::vector<std::string> args = CompileFlags(dialect, shared);
    args.insert(args.end(), {"-x", "c++-header", header, "-o", header + ".gch"});
    const TRun r = RunProgram(NARVO_CXX, args, test::EnvironmentWithoutDisplay(), 900);
    if (r.ExitCode != 0) {
      error_ += key + ": exit " + std::to_string(r.ExitCode) + "\n" + r.Err.substr(0, 4000);
      return "";
    }
    return header;
  }

  mutable std::mutex mutex_;
  TempDir dir_;
  std::string includes_;
  std::map<std::string, std::string> built_; // dialect and code model -> header, "" if it failed
  std::string error_;
};

TPrecompiledHeaders& Precompiled() {
  static TPrecompiledHeaders headers;
  return headers;
}

// Compiles sources with the build's compiler and flags against the public headers and links
// them against libnarvo: into a shared object that must resolve every symbol, or a program.
// The dialect is -std=c++20 unless told; -std=gnu++20 is what CMake gives CMAKE_CXX_STANDARD 20.
TRun Build(const std::vector<std::string>& sources, const std::string& output, bool shared,
           const std::string& dialect = "-std=c++20") {
  const std::vector<std::string> pch = Precompiled().Flags(dialect, shared);
  if (pch.empty()) {
    TRun r;
    r.ExitCode = -1;
    r.Err = "the precompiled header did not build:\n" + Precompiled().Error();
    return r;
  }
  std::vector<std::string> args = CompileFlags(dialect, shared);
  args.insert(args.end(), pch.begin(), pch.end());
  args.push_back("-I" + fs::path(sources.front()).parent_path().string());
  if (shared) {
    args.insert(args.end(), {"-shared", "-Wl,--no-undefined"});
  }
  args.insert(args.end(), sources.begin(), sources.end());
  args.insert(args.end(), {"-o", output, NARVO_LIBRARY,
                           "-Wl,-rpath," + fs::path(NARVO_LIBRARY).parent_path().string()});
  for (const std::string& w : Words(NARVO_LINK_FLAGS)) {
    args.push_back(w);
  }
  return RunProgram(NARVO_CXX, args, test::EnvironmentWithoutDisplay(), 900);
}

struct TJob {
  std::string Name, Source, Output;
  TRun Result;
  double Seconds = 0;
};

// Runs the builds two at a time: the machines the tests run on have few cores.
void BuildAll(std::vector<TJob>& jobs) {
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i = next++; i < jobs.size(); i = next++) {
      const auto start = std::chrono::steady_clock::now();
      jobs[i].Result = Build({jobs[i].Source}, jobs[i].Output, true);
      jobs[i].Seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  };
  std::thread other(work);
  work();
  other.join();
}

// The slowest builds, to see where the test's time goes.
void PrintSlowest(std::vector<TJob> jobs, size_t count) {
  std::sort(jobs.begin(), jobs.end(),
            [](const TJob& a, const TJob& b) { return a.Seconds > b.Seconds; });
  for (size_t i = 0; i < jobs.size() && i < count; ++i) {
    std::printf("built in %.1f s: %s\n", jobs[i].Seconds, jobs[i].Name.c_str());
  }
}

std::string Reader(const TRun& r) {
  return "exit " + std::to_string(r.ExitCode) + (r.TimedOut ? " (timed out)" : "") + "\n" + r.Out +
         r.Err.substr(0, 4000);
}

void SkipRemoteSchemas(IWSDLReader& r) {
  r.SetProperty("RemoteImports", Variant("skip-schemas"));
}

// The fixtures of each feature and clash, the worked Calc example, the Pascal generator's
// clash and hostile-name fixtures, and every root document of the corpus the reader loads.
TEST(CppProxies, EveryLoadableDocumentCompilesAndLinks) {
  std::vector<std::string> documents;
  for (const auto& e : fs::directory_iterator(kFixtures + "/cppgen")) {
    documents.push_back(e.path().string());
  }
  for (const char* f : {"/wsdl/Calc.wsdl", "/narvogen/Clash.wsdl", "/narvogen/Edge.wsdl",
                        "/narvogen/Hostile.wsdl"}) {
    documents.push_back(kFixtures + f);
  }
  const std::vector<std::string> corpus = test::CorpusDocuments();
  documents.insert(documents.end(), corpus.begin(), corpus.end());
  std::sort(documents.begin(), documents.end());
  TempDir dir;
  std::vector<TJob> jobs;
  std::map<std::string, std::string> notLoaded;
  for (const std::string& doc : documents) {
    const std::string folder = dir / std::to_string(jobs.size() + notLoaded.size());
    fs::create_directories(folder);
    try {
      // The one proxy of well over a thousand operations is built without its asynchronous
      // forms, which would take four times its compile (they are compiled in every other one).
      const bool huge = fs::path(doc).filename() == "asmx-economic-1511ops.wsdl";
      const TCppFiles files = ImportWSDLAsCpp(doc, folder, SkipRemoteSchemas, {.Async = !huge});
      jobs.push_back({doc, files.Source, folder + "/proxy.so", {}});
    } catch (const ESoapInterfaceBuilderLoadError& e) {
      notLoaded[fs::path(doc).filename().string()] = e.CauseMessage();
    }
  }
  BuildAll(jobs);
  for (const TJob& j : jobs) {
    EXPECT_EQ(j.Result.ExitCode, 0) << j.Name << "\n" << Reader(j.Result);
  }
  PrintSlowest(jobs, 5);
  for (const auto& [doc, reason] : notLoaded) {
    std::printf("not loaded: %s: %s\n", doc.c_str(), reason.c_str());
  }
  // The same documents the reader refuses for the Pascal unit.
  EXPECT_LE(notLoaded.size(), 4u);
  EXPECT_GE(jobs.size(), 50u);
}

// Names C++ cannot take as they stand (macros of both dialects, other scripts, reserved forms)
// and texts with trigraphs: the proxy compiles in both dialects, and a program uses its names.
TEST(CppProxies, HostileNamesCompileInBothDialects) {
  TempDir dir;
  const TCppFiles files =
      ImportWSDLAsCpp(kFixtures + "/cppgen/HostileNames.wsdl", dir.Path().string());
  const std::string main = dir.Write("main.cpp", R"(#include "HostileNames_Narvo.h"
#include <iostream>
using namespace HostileNames_Narvo;
int main() {
  TMP_MAX_2 v;
  v.linux_2 = true;
  v.Stra_u00DF_e = "s";
  v.Anonymous.gr_u00F6_u00DF_e = 3;
  std::cout << ToText(Terrno::linux_2) << " " << ToText(Terrno::_) << " " << ToText(Terrno::a_b)
            << " " << ToText(Terrno::u00E4) << " " << v.Anonymous.gr_u00F6_u00DF_e << "\n";
  const std::shared_ptr<INT32_MAX_2> rpc = CoNT32_MAX_2::Create();
  const std::shared_ptr<IFoo_2> doc = CoFoo_2::Create();
  return rpc && doc ? 0 : 1;
}
)");
  for (const char* dialect : {"-std=c++20", "-std=gnu++20"}) {
    SCOPED_TRACE(dialect);
    const TRun built = Build({main, files.Source}, dir / "program", false, dialect);
    ASSERT_EQ(built.ExitCode, 0) << Reader(built);
    const TRun r = RunProgram(dir / "program", {});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "linux ?\?= a?\?/b \xC3\xA4 3\n");
  }
}

// The generator's table of taken macro names holds every macro the compiler defines after what a
// generated source includes, in both dialects and with this build's flags.
TEST(CppProxies, MacroTableCoversWhatTheCompilerDefines) {
  TempDir dir;
  const TCppFiles files = ImportWSDLAsCpp(kFixtures + "/cppgen/Structs.wsdl", dir.Path().string());
  const std::span<const std::string_view> table = CppMacroNames();
  ASSERT_TRUE(std::is_sorted(table.begin(), table.end()));
  for (const char* dialect : {"-std=c++20", "-std=gnu++20"}) {
    SCOPED_TRACE(dialect);
    std::vector<std::string> args = Words(NARVO_CXX_FLAGS);
    args.insert(args.end(),
                {dialect, "-dM", "-E", "-I" + kSource + "/include", "-I" + kSource, files.Source});
    const TRun r = RunProgram(NARVO_CXX, args, test::EnvironmentWithoutDisplay(), 300);
    ASSERT_EQ(r.ExitCode, 0) << Reader(r);
    const std::regex define("#define ([A-Za-z_][A-Za-z0-9_]*)");
    size_t count = 0;
    for (std::sregex_iterator it(r.Out.begin(), r.Out.end(), define), end; it != end; ++it) {
      const std::string name = (*it)[1].str();
      EXPECT_TRUE(std::binary_search(table.begin(), table.end(), name)) << name;
      EXPECT_TRUE(IsTakenCppName(name)) << name;
      ++count;
    }
    EXPECT_GT(count, 500u);
  }
  for (const char* name :
       {"errno", "EOF", "NULL", "INT32_MAX", "SIZE_MAX", "CLOCKS_PER_SEC", "ERANGE", "EINVAL",
        "ENOENT", "EDOM", "SEEK_SET", "stdin", "linux", "unix", "offsetof"}) {
    EXPECT_TRUE(std::binary_search(table.begin(), table.end(), std::string_view(name))) << name;
  }
}

// A program on a proxy generated by the command line from the WSDL the service serves.
class LiveProgram {
public:
  LiveProgram(const std::string& wsdl, const std::string& program) {
    const TRun gen = RunProgram(NARVOGEN_EXE, {"/I", wsdl, dir_.Path().string(), "--cpp"});
    EXPECT_EQ(gen.ExitCode, 0) << gen.Err;
    std::vector<std::string> sources{dir_.Write("main.cpp", program)};
    for (const auto& e : fs::directory_iterator(dir_.Path())) {
      if (e.path().extension() == ".cpp" && e.path().filename() != "main.cpp") {
        sources.push_back(e.path().string());
      }
    }
    EXPECT_EQ(sources.size(), 2u) << "one generated source";
    const TRun built = Build(sources, dir_ / "program", false);
    EXPECT_EQ(built.ExitCode, 0) << Reader(built);
    built_ = built.ExitCode == 0;
  }
  bool Built() const { return built_; }
  TRun Run(const std::string& url) const { return RunProgram(dir_ / "program", {url}); }

private:
  TempDir dir_;
  bool built_ = false;
};

TEST(CppProxies, CallTheCalcServiceThroughAGeneratedProxy) {
  InteropPeer service(std::vector<std::string>{NARVO_CALC_SERVICE, "0"});
  ASSERT_TRUE(service.Started()) << service.Error();
  LiveProgram program(service.Url(), R"(#include "calc_Narvo.h"
#include <iostream>
int main(int, char** argv) {
  const std::shared_ptr<calc_Narvo::ICalc> calc = calc_Narvo::CoCalc::Create(argv[1]);
  std::cout << "add " << calc->Add(40, 2) << "\n";
  int32_t remainder = -1;
  const int32_t quotient = calc->Divide(17, 5, remainder);
  std::cout << "divide " << quotient << " remainder " << remainder << "\n";
  try {
    calc->Divide(1, 0, remainder);
    std::cout << "no fault\n";
  } catch (const narvo::ESoapCallException& e) {
    std::cout << "fault " << e.FaultCode << ": " << e.what() << "\n";
  }
  std::cout << "echo " << calc->Echo("<a & b>") << "\n";
}
)");
  ASSERT_TRUE(program.Built());
  const TRun r = program.Run(service.Url());
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "add 42\ndivide 3 remainder 2\nfault SOAP-ENV:Server: Division by zero\n"
                   "echo <a & b>\n");
}

TEST(CppProxies, CallTheSpyneDocumentLiteralServiceThroughAGeneratedProxy) {
  if (!fs::exists("/usr/bin/python3") || !fs::exists(NARVO_DOCLIT_SERVICE)) {
    GTEST_SKIP() << "no Debian python3 or no document/literal service";
  }
  InteropPeer service(
      std::vector<std::string>{"/usr/bin/python3", NARVO_DOCLIT_SERVICE, "0", "300"});
  if (!service.Started()) {
    GTEST_SKIP() << "the Spyne service did not start (python3-spyne missing?): " << service.Error();
  }
  LiveProgram program(service.Url() + "?wsdl", R"(#include "_wsdl_Narvo.h"
#include <iostream>
using namespace wsdl_Narvo;
int main(int, char** argv) {
  const std::shared_ptr<IDocLitService> s = CoDocLitService::Create(argv[1]);
  std::cout << "add " << s->Add(2, 3).value_or(-1) << "\n";
  TPerson p;
  p.name = "Ada & Co";
  p.age = 36;
  p.tags = {"x", "y"};
  std::optional<TPerson> q = s->EchoPerson(p);
  std::cout << "person " << q->name << " " << q->age << " nickname " << q->nickname.has_value()
            << " tags " << q->tags.size() << "\n";
  p.nickname = "A";
  std::cout << "nickname " << s->EchoPerson(p)->nickname.value_or("-") << "\n";
  std::cout << "color " << ToText(s->EchoColor(TColor::blue).value()) << "\n";
  const std::vector<int32_t> range = s->Range(4);
  std::cout << "range";
  for (const int32_t v : range) {
    std::cout << " " << v;
  }
  std::cout << "\nsum " << s->Sum({1, 2, 3}).value_or(-1) << " empty " << s->Sum({}).value_or(-1)
            << "\n";
  try {
    s->Refuse(std::string("no"));
    std::cout << "no fault\n";
  } catch (const narvo::ESoapCallException& e) {
    std::cout << "fault " << e.what() << " detail "
              << (e.FaultDetailXml.find("<tns:Code>42</tns:Code>") != std::string::npos) << "\n";
  }
  try {
    TColor c;
    FromText("purple", c);
    std::cout << "no convert error\n";
  } catch (const narvo::EConvertError&) {
    std::cout << "convert error\n";
  }
}
)");
  ASSERT_TRUE(program.Built());
  const TRun r = program.Run(service.Url());
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "add 5\nperson Ada & Co 36 nickname 0 tags 2\nnickname A\ncolor blue\n"
                   "range 0 1 2 3\nsum 6 empty 0\nfault Refused: no detail 1\nconvert error\n");
}

test::CannedResponse Answer(const std::string& body) {
  test::CannedResponse r;
  r.Body = "<?xml version=\"1.0\"?><SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns=\"urn:RpcEncoded\">"
           "<SOAP-ENV:Body>" +
           body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return r;
}

// rpc/encoded structs, an encoded array of ints and one of structs, a decimal and a date-time,
// through a generated proxy against a loopback server that records the requests.
TEST(CppProxies, EncodedStructsAndArraysOnTheWire) {
  test::LoopbackServer server;
  for (int round = 0; round < 2; ++round) {
    server.Queue(Answer("<ns:MoveResponse><return xsi:type=\"ns:Point\"><X "
                        "xsi:type=\"xsd:int\">4</X><Y>5</Y><Label>moved &amp; "
                        "shown</Label></return></ns:MoveResponse>"));
    server.Queue(Answer("<ns:SumResponse><total xsi:type=\"xsd:long\">6</total><price "
                        "xsi:type=\"xsd:decimal\">12.3456</price></ns:SumResponse>"));
    server.Queue(Answer("<ns:PathResponse><points xsi:type=\"SOAP-ENC:Array\" "
                        "SOAP-ENC:arrayType=\"ns:Point[2]\"><item><X>1</X><Y>2</Y><Label>"
                        "a</Label></item><item><X>3</X><Y>4</Y><Label>b</Label></item>"
                        "</points></ns:PathResponse>"));
  }
  TempDir dir;
  const TCppFiles files =
      ImportWSDLAsCpp(kFixtures + "/cppgen/RpcEncoded.wsdl", dir.Path().string());
  const std::string main = dir.Write("main.cpp", R"(#include "RpcEncoded_Narvo.h"
#include <iostream>
using namespace RpcEncoded_Narvo;
int main(int, char** argv) {
  const std::shared_ptr<IGeometry> g = CoGeometry::Create(argv[1]);
  TPoint p;
  p.X = 1;
  p.Y = -2;
  p.Label = "a<b";
  const TPoint moved = g->Move(p, 3);
  std::cout << "move " << moved.X << " " << moved.Y << " " << moved.Label << "\n";
  narvo::Currency price;
  const int64_t total = g->Sum({1, 2, 3}, price);
  std::cout << "sum " << total << " " << narvo::CurrencyToStr(price) << "\n";
  std::vector<TPoint> points{p, p};
  g->Path(points, narvo::EncodeDateTime({2024, 2, 29, 13, 14, 15, 0}));
  std::cout << "path " << points.size() << " " << points.back().X << " " << points.back().Label
            << "\n";
  // The same calls in their asynchronous forms: the same requests, the outputs in the future.
  const TPoint movedAsync = g->MoveAsync(p, 3).get();
  std::cout << "move " << movedAsync.X << " " << movedAsync.Y << " " << movedAsync.Label << "\n";
  const auto sum = g->SumAsync({1, 2, 3}).get();
  std::cout << "sum " << sum.Result << " " << narvo::CurrencyToStr(sum.price) << "\n";
  std::vector<TPoint> before{p, p};
  const auto path = g->PathAsync(before, narvo::EncodeDateTime({2024, 2, 29, 13, 14, 15, 0})).get();
  std::cout << "path " << path.points.size() << " " << path.points.back().X << " "
            << path.points.back().Label << " " << before.back().X << "\n";
}
)");
  const TRun built = Build({main, files.Source}, dir / "program", false);
  ASSERT_EQ(built.ExitCode, 0) << Reader(built);
  const TRun r = RunProgram(dir / "program", {server.Url()});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "move 4 5 moved & shown\nsum 6 12.3456\npath 2 3 b\n"
                   "move 4 5 moved & shown\nsum 6 12.3456\npath 2 3 b 1\n");
  const std::vector<test::RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 6u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i + 3].Body, requests[i].Body);
    EXPECT_EQ(requests[i + 3].Header("SOAPAction"), requests[i].Header("SOAPAction"));
  }
  EXPECT_EQ(requests[0].Header("SOAPAction"), "\"urn:RpcEncoded#Move\"");
  for (const char* part :
       {"urn:RpcEncoded", ">1</X>", ">-2</Y>", "a&lt;b</Label>", ">3</by>", ":Point\""}) {
    EXPECT_NE(requests[0].Body.find(part), std::string::npos) << part << "\n" << requests[0].Body;
  }
  for (const char* part : {"xsd:int[3]", ">1</item>", ">3</item>"}) {
    EXPECT_NE(requests[1].Body.find(part), std::string::npos) << part << "\n" << requests[1].Body;
  }
  for (const char* part : {":Point[2]", "2024-02-29T13:14:15"}) {
    EXPECT_NE(requests[2].Body.find(part), std::string::npos) << part << "\n" << requests[2].Body;
  }
}

// An rpc operation whose parameterOrder lists none of its two outputs: the first is the result,
// the other a reference parameter, and each is read by its own name, whatever the order of the
// response's elements.
TEST(CppProxies, OutputsLeftOutOfTheParameterOrderAllReachTheCaller) {
  test::LoopbackServer server;
  const std::string items = "<Items xsi:type=\"SOAP-ENC:Array\" "
                            "SOAP-ENC:arrayType=\"xsd:string[2]\"><item>x &amp; y</item>"
                            "<item>z</item></Items>";
  server.Queue(Answer("<u:AddResponse xmlns:u=\"urn:UnlistedOutputs\"><Result "
                      "xsi:type=\"xsd:int\">3</Result>" +
                      items + "</u:AddResponse>"));
  server.Queue(Answer("<u:AddResponse xmlns:u=\"urn:UnlistedOutputs\">" + items +
                      "<Result xsi:type=\"xsd:int\">5</Result></u:AddResponse>"));
  TempDir dir;
  const TCppFiles files =
      ImportWSDLAsCpp(kFixtures + "/cppgen/UnlistedOutputs.wsdl", dir.Path().string());
  const std::string main = dir.Write("main.cpp", R"(#include "UnlistedOutputs_Narvo.h"
#include <iostream>
using namespace UnlistedOutputs_Narvo;
int main(int, char** argv) {
  const std::shared_ptr<IList> list = CoList::Create(argv[1]);
  for (int call = 0; call < 2; ++call) {
    std::vector<std::string> items;
    const int32_t result = list->Add(1, 2, items);
    std::cout << "result " << result << " items";
    for (const std::string& item : items) {
      std::cout << " [" << item << "]";
    }
    std::cout << "\n";
  }
}
)");
  const TRun built = Build({main, files.Source}, dir / "program", false);
  ASSERT_EQ(built.ExitCode, 0) << Reader(built);
  const TRun r = RunProgram(dir / "program", {server.Url()});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "result 3 items [x & y] [z]\nresult 5 items [x & y] [z]\n");
  ASSERT_EQ(server.RequestCount(), 2u);
  for (const char* part : {"urn:UnlistedOutputs", ">1</a>", ">2</b>"}) {
    EXPECT_NE(server.LastRequest().Body.find(part), std::string::npos) << part << "\n"
                                                                       << server.LastRequest().Body;
  }
}

// document/literal bare: each part is a body element of its own, the result the body's child.
TEST(CppProxies, BareDocumentCallsOnTheWire) {
  test::LoopbackServer server;
  server.Queue(Answer("<Found xmlns=\"urn:DocBare\"><Key>k</Key><Value>7</Value></Found>"));
  server.Queue(Answer("<d:Stored xmlns:d=\"urn:DocBare\">true</d:Stored>"));
  TempDir dir;
  const TCppFiles files = ImportWSDLAsCpp(kFixtures + "/cppgen/DocBare.wsdl", dir.Path().string());
  const std::string main = dir.Write("main.cpp", R"(#include "DocBare_Narvo.h"
#include <iostream>
using namespace DocBare_Narvo;
int main(int, char** argv) {
  const std::shared_ptr<IRegistry> r = CoRegistry::Create(argv[1]);
  const TEntry found = r->Lookup("k");
  std::cout << "lookup " << found.Key << " " << found.Value << "\n";
  std::cout << "store " << r->Store(TEntry{"n", 9}) << "\n";
}
)");
  const TRun built = Build({main, files.Source}, dir / "program", false);
  ASSERT_EQ(built.ExitCode, 0) << Reader(built);
  const TRun r = RunProgram(dir / "program", {server.Url()});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "lookup k 7\nstore 1\n");
  const std::vector<test::RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("SOAPAction"), "\"urn:DocBare/Lookup\"");
  for (const char* part : {"urn:DocBare", "Key", ">k<"}) {
    EXPECT_NE(requests[0].Body.find(part), std::string::npos) << part << "\n" << requests[0].Body;
  }
  EXPECT_EQ(requests[0].Body.find("Lookup"), std::string::npos) << "no wrapper element";
  EXPECT_EQ(requests[0].Body.find("xsi:type"), std::string::npos) << "literal";
  for (const char* part : {"Found", ">n<", ">9<"}) {
    EXPECT_NE(requests[1].Body.find(part), std::string::npos) << part << "\n" << requests[1].Body;
  }
}

// A proxy generated by the command line for each fixture of SOAP 1.2, header parts, faults,
// addressing, policies, unbound bindings and the names they meet (the asynchronous forms'
// too), and for the device-like document, compiled and linked in both dialects.
TEST(CppProxies, ProxiesOfHeadersFaultsAndBindingsCompileInBothDialects) {
  std::vector<std::string> documents;
  for (const char* f :
       {"Soap12", "Headers", "Faults", "Addressing", "UsernameToken", "Unbound", "AccessorClash"}) {
    documents.push_back(kFixtures + "/cppgen/" + f + ".wsdl");
  }
  if (fs::exists(kFixtures + "/wsdl/DeviceService.wsdl")) {
    documents.push_back(kFixtures + "/wsdl/DeviceService.wsdl");
  }
  TempDir dir;
  documents.push_back(dir.Write("AsyncClash.wsdl", test::AsyncNameClash()));
  std::vector<TJob> jobs;
  for (size_t i = 0; i < documents.size(); ++i) {
    const std::string folder = dir / std::to_string(i);
    fs::create_directories(folder);
    const TRun gen = RunProgram(NARVOGEN_EXE, {"/I", documents[i], folder, "--cpp"});
    ASSERT_EQ(gen.ExitCode, 0) << documents[i] << "\n" << gen.Err;
    std::string source;
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path().extension() == ".cpp") {
        source = e.path().string();
      }
    }
    for (const char* dialect : {"-std=c++20", "-std=gnu++20"}) {
      jobs.push_back({documents[i] + " " + dialect,
                      source,
                      folder + "/proxy" + (dialect[5] == 'g' ? "-gnu" : "") + ".so",
                      {}});
    }
  }
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i = next++; i < jobs.size(); i = next++) {
      jobs[i].Result = Build({jobs[i].Source}, jobs[i].Output, true,
                             jobs[i].Name.substr(jobs[i].Name.rfind(' ') + 1));
    }
  };
  std::thread other(work);
  work();
  other.join();
  for (const TJob& j : jobs) {
    EXPECT_EQ(j.Result.ExitCode, 0) << j.Name << "\n" << Reader(j.Result);
  }
}

// A program built on the proxy generated from a fixture, run with arguments (a loopback
// server's address).
TRun RunOnFixture(const std::string& fixture, const std::string& program,
                  const std::vector<std::string>& args) {
  TempDir dir;
  const TCppFiles files = ImportWSDLAsCpp(kFixtures + "/cppgen/" + fixture, dir.Path().string());
  const std::string main = dir.Write("main.cpp", program);
  const TRun built = Build({main, files.Source}, dir / "program", false);
  if (built.ExitCode != 0) {
    ADD_FAILURE() << Reader(built);
    return built;
  }
  return RunProgram(dir / "program", args);
}

TRun RunOnFixture(const std::string& fixture, const std::string& program,
                  const test::LoopbackServer& server) {
  return RunOnFixture(fixture, program, std::vector<std::string>{server.Url()});
}

std::string Soap12Answer(const std::string& body) {
  return "<?xml version=\"1.0\"?><env:Envelope "
         "xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>" +
         body + "</env:Body></env:Envelope>";
}

// The SOAP 1.1 port calls as before; the SOAP 1.2 port, and the port that reaches the SOAP 1.2
// binding through a SOAP 1.1 address, send the 1.2 envelope with the action in the
// Content-Type.
TEST(CppProxies, Soap12PortsSendTheSoap12Envelope) {
  test::LoopbackServer server;
  const std::string result =
      "<e:EchoResponse xmlns:e=\"urn:Soap12\"><e:EchoResult>back</e:EchoResult></e:EchoResponse>";
  test::CannedResponse v11;
  v11.Body = test::Envelope(result);
  server.Queue(v11);
  for (int i = 0; i < 2; ++i) {
    test::CannedResponse v12;
    v12.Body = Soap12Answer(result);
    v12.ContentType = "application/soap+xml; charset=utf-8";
    server.Queue(v12);
  }
  const TRun r = RunOnFixture("Soap12.wsdl", R"(#include "Soap12_Narvo.h"
#include <iostream>
using namespace Soap12_Narvo;
int main(int, char** argv) {
  std::cout << CoEchoSoap::Create(argv[1])->Echo("one") << " ";
  std::cout << CoEchoSoap12::Create(argv[1])->Echo("two") << " ";
  std::cout << CoEchoMixed::Create(argv[1])->Echo("three") << "\n";
}
)",
                              server);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "back back back\n");
  const std::vector<test::RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("Content-Type").rfind("text/xml", 0), 0u);
  EXPECT_EQ(requests[0].Header("SOAPAction"), "\"urn:Soap12/Echo\"");
  EXPECT_NE(requests[0].Body.find("http://schemas.xmlsoap.org/soap/envelope/"), std::string::npos);
  for (size_t i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string type = requests[i].Header("Content-Type");
    EXPECT_EQ(type.rfind("application/soap+xml", 0), 0u) << type;
    EXPECT_NE(type.find("action=\"urn:Soap12/Echo\""), std::string::npos) << type;
    EXPECT_EQ(requests[i].Header("SOAPAction"), "");
    EXPECT_NE(requests[i].Body.find("http://www.w3.org/2003/05/soap-envelope"), std::string::npos)
        << requests[i].Body;
    EXPECT_EQ(requests[i].Body.find("http://schemas.xmlsoap.org/soap/envelope/"),
              std::string::npos);
  }
}

// The header between <Header> and </Header> of a request, "" when it has none.
std::string HeaderOfRequest(const std::string& body) {
  const size_t start = body.find("Header");
  const size_t end = body.find("Body>");
  return start < end && end != std::string::npos ? body.substr(start, end - start) : "";
}

// Header values set once on the proxy go with the operations that list them, until cleared;
// the response header is read from the last answer.
TEST(CppProxies, HeaderValuesGoWithTheOperationsThatListThem) {
  test::LoopbackServer server;
  test::CannedResponse get;
  get.Body = "<?xml version=\"1.0\"?><soap:Envelope "
             "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header><h:Usage "
             "xmlns:h=\"urn:Headers\">7</h:Usage></soap:Header><soap:Body><h:GetResponse "
             "xmlns:h=\"urn:Headers\"><h:Value>v</h:Value></h:GetResponse></soap:Body>"
             "</soap:Envelope>";
  server.Queue(get);
  test::CannedResponse ping;
  ping.Body = test::Envelope("<h:PingResponse xmlns:h=\"urn:Headers\"/>");
  server.Respond(ping);
  const TRun r = RunOnFixture("Headers.wsdl", R"(#include "Headers_Narvo.h"
#include <iostream>
using namespace Headers_Narvo;
int main(int, char** argv) {
  const std::shared_ptr<IStore> s = CoStore::Create(argv[1]);
  s->SetSessionHeader(TSession{"tok-1", true}, true);
  s->SetTraceHeader("trace-a");
  std::cout << "get " << s->Get("k") << " usage " << s->UsageResponseHeader().value_or(-1) << "\n";
  s->Ping();
  std::cout << "ping usage " << s->UsageResponseHeader().has_value() << "\n";
  s->SetTraceHeader("trace-b");
  s->Ping();
  s->ClearTraceHeader();
  s->Ping();
}
)",
                              server);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "get v usage 7\nping usage 0\n");
  const std::vector<test::RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  const std::string first = HeaderOfRequest(requests[0].Body);
  for (const char* part : {"Session", "urn:Headers", ">tok-1<", ">true<", ">trace-a<"}) {
    EXPECT_NE(first.find(part), std::string::npos) << part << "\n" << requests[0].Body;
  }
  const std::regex mustUnderstand("<[^>]*Session[^>]*mustUnderstand=\"1\"");
  EXPECT_TRUE(std::regex_search(first, mustUnderstand)) << first;
  EXPECT_FALSE(std::regex_search(first, std::regex("<[^>]*trace[^>]*mustUnderstand"))) << first;
  // Ping lists the trace alone; the value set last goes, once; then none.
  const std::string second = HeaderOfRequest(requests[1].Body);
  EXPECT_EQ(second.find("Session"), std::string::npos) << requests[1].Body;
  EXPECT_NE(second.find(">trace-a<"), std::string::npos) << requests[1].Body;
  const std::string third = HeaderOfRequest(requests[2].Body);
  EXPECT_NE(third.find(">trace-b<"), std::string::npos) << requests[2].Body;
  EXPECT_EQ(third.find(">trace-a<"), std::string::npos) << requests[2].Body;
  EXPECT_EQ(requests[3].Body.find("trace"), std::string::npos) << requests[3].Body;
}

// A fault whose first detail element an operation declares arrives as its class, with the
// detail typed; any other fault as it came.
TEST(CppProxies, DeclaredFaultsArriveAsTheirClasses) {
  test::LoopbackServer server;
  const auto fault = [&](const std::string& detail) {
    test::CannedResponse f;
    f.Status = 500;
    f.Body = test::FaultResponse("soap:Server", "refused", detail);
    server.Queue(f);
  };
  const std::string insufficient = "<f:InsufficientFunds xmlns:f=\"urn:Faults\"><f:Balance>10.5"
                                   "</f:Balance><f:Needed>20</f:Needed></f:InsufficientFunds>";
  fault(insufficient);                                                             // Withdraw
  fault("<f:AccountLocked xmlns:f=\"urn:Faults\">until Monday</f:AccountLocked>"); // Withdraw
  fault(insufficient); // Deposit, which does not declare it
  fault("<f:AccountLocked xmlns:f=\"urn:Other\">elsewhere</f:AccountLocked>");      // Deposit
  fault("");                                                                        // Withdraw
  fault("<f:InsufficientFunds xmlns:f=\"urn:Faults\">broke</f:InsufficientFunds>"); // Withdraw
  const TRun r = RunOnFixture("Faults.wsdl", R"(#include "Faults_Narvo.h"
#include <iostream>
using namespace Faults_Narvo;
void Try(const char* what, void (*call)()) {
  std::cout << what << ": ";
  try {
    call();
    std::cout << "no fault\n";
  } catch (const EInsufficientFunds& e) {
    std::cout << "insufficient " << narvo::CurrencyToStr(e.Detail.Balance) << " < "
              << narvo::CurrencyToStr(e.Detail.Needed) << " (" << e.what() << ", " << e.FaultCode
              << ")\n";
  } catch (const EAccountLocked& e) {
    std::cout << "locked " << e.Detail << "\n";
  } catch (const narvo::ESoapCallException& e) {
    std::cout << "fault " << e.what() << " " << e.FaultDetailElements.size() << "\n";
  }
}
std::shared_ptr<IAccount> account;
int main(int, char** argv) {
  account = CoAccount::Create(argv[1]);
  Try("withdraw", [] { account->Withdraw(narvo::Currency::FromDouble(30)); });
  Try("withdraw", [] { account->Withdraw(narvo::Currency::FromDouble(30)); });
  Try("deposit", [] { account->Deposit(narvo::Currency::FromDouble(1)); });
  Try("deposit", [] { account->Deposit(narvo::Currency::FromDouble(1)); });
  Try("withdraw", [] { account->Withdraw(narvo::Currency::FromDouble(30)); });
  Try("withdraw", [] { account->Withdraw(narvo::Currency::FromDouble(30)); });
}
)",
                              server);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "withdraw: insufficient 10.5 < 20 (refused, soap:Server)\n"
                   "withdraw: locked until Monday\n"
                   "deposit: fault refused 1\n"
                   "deposit: fault refused 1\n"
                   "withdraw: fault refused 0\n"
                   "withdraw: fault refused 1\n");
}

// Credentials and the time-out set through the port's interface; a WS-Security UsernameToken
// with a digest, never the password, until cleared.
TEST(CppProxies, CredentialsOnTheProxySendAUsernameToken) {
  test::LoopbackServer server;
  test::CannedResponse answer;
  answer.Body = test::Envelope("<u:WhoamiResponse xmlns:u=\"urn:UsernameToken\"><u:User>admin"
                               "</u:User></u:WhoamiResponse>");
  server.Respond(answer);
  const TRun r = RunOnFixture("UsernameToken.wsdl", R"(#include "UsernameToken_Narvo.h"
#include <iostream>
using namespace UsernameToken_Narvo;
int main(int, char** argv) {
  const std::shared_ptr<IIdentity> id = CoIdentity::Create("http://127.0.0.1:1/unused");
  id->SetEndPointURL(argv[1]);
  id->SetTimeout(5000);
  id->SetCredentials("admin", "pa55-word", narvo::TPasswordType::Digest);
  std::cout << id->Whoami() << " ";
  id->ClearCredentials();
  std::cout << id->Whoami() << " " << (id->GetEndPointURL() == argv[1]) << "\n";
}
)",
                              server);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "admin admin 1\n");
  const std::vector<test::RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string token = HeaderOfRequest(requests[0].Body);
  for (const char* part : {"UsernameToken", ">admin<", "#PasswordDigest", "Nonce", "Created",
                           "oasis-200401-wss-wssecurity-secext-1.0.xsd"}) {
    EXPECT_NE(token.find(part), std::string::npos) << part << "\n" << requests[0].Body;
  }
  EXPECT_EQ(requests[0].Body.find("pa55-word"), std::string::npos);
  EXPECT_EQ(requests[1].Body.find("oasis-200401-wss"), std::string::npos) << requests[1].Body;
}

// A port whose binding uses WS-Addressing sends its headers from the first call, with the
// input's action where the document gives one and the SOAPAction otherwise.
TEST(CppProxies, AddressingPortsSendTheirActions) {
  test::LoopbackServer server;
  test::CannedResponse answer;
  answer.Body = test::Envelope("<a:AskResponse xmlns:a=\"urn:Addressing\"><a:Answer>42</a:Answer>"
                               "</a:AskResponse>");
  server.Queue(answer);
  answer.Body = test::Envelope("<a:TellResponse xmlns:a=\"urn:Addressing\"/>");
  server.Queue(answer);
  const TRun r = RunOnFixture("Addressing.wsdl", R"(#include "Addressing_Narvo.h"
#include <iostream>
using namespace Addressing_Narvo;
int main(int, char** argv) {
  const std::shared_ptr<IOracle> o = CoOracle::Create(argv[1]);
  std::cout << o->Ask("why") << "\n";
  o->Tell("news");
}
)",
                              server);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "42\n");
  const std::vector<test::RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::regex action("Action[^>]*>([^<]*)<");
  std::smatch m;
  const std::string ask = HeaderOfRequest(requests[0].Body);
  EXPECT_NE(ask.find("http://www.w3.org/2005/08/addressing"), std::string::npos) << ask;
  EXPECT_NE(ask.find("MessageID"), std::string::npos) << ask;
  ASSERT_TRUE(std::regex_search(ask, m, action)) << ask;
  EXPECT_EQ(m[1].str(), "urn:Addressing/Oracle/AskRequest");
  const std::string tell = HeaderOfRequest(requests[1].Body);
  ASSERT_TRUE(std::regex_search(tell, m, action)) << tell;
  EXPECT_EQ(m[1].str(), "urn:Addressing/Tell");
}

// A binding no service names: the factory takes the device's address.
TEST(CppProxies, UnboundBindingsTakeTheirAddress) {
  test::LoopbackServer server;
  test::CannedResponse answer;
  answer.Body = test::Envelope("<u:RebootResponse xmlns:u=\"urn:Unbound\"><u:Message>in 5 s"
                               "</u:Message></u:RebootResponse>");
  server.Queue(answer);
  answer.Body = test::Envelope("<u:SetTimeoutResponse xmlns:u=\"urn:Unbound\"/>");
  server.Queue(answer);
  const TRun r = RunOnFixture("Unbound.wsdl", R"(#include "Unbound_Narvo.h"
#include <iostream>
using namespace Unbound_Narvo;
// No default address to call by mistake.
template <class F> concept HasDefaultAddress = requires { F::Create(); };
static_assert(!HasDefaultAddress<CoMaintenanceBinding>);
int main(int, char** argv) {
  const std::shared_ptr<IMaintenanceBinding> m = CoMaintenanceBinding::Create(argv[1]);
  m->SetTimeout(3000);
  std::cout << m->Reboot(5) << "\n";
  m->SetTimeout_2(30);
}
)",
                              server);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "in 5 s\n");
  const std::vector<test::RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("SOAPAction"), "\"urn:Unbound/Reboot\"");
  EXPECT_NE(requests[1].Body.find(">30<"), std::string::npos) << requests[1].Body;
}

// The proxy generated from the device's WSDL against the gSOAP device service, whose
// WS-Security stack checks each call's digest token and refuses a nonce it has seen: calls with
// the right password are answered (the second with a fresh nonce), a wrong one is refused with
// the stack's subcode and without the password in the message, and the service's own Sender
// fault arrives as it came.
TEST(CppProxies, GeneratedDeviceProxyCallsTheGsoapDeviceWithDigestTokens) {
#ifndef NARVO_GSOAP_DEVICE
  GTEST_SKIP() << "the gSOAP device service was not built (no gsoap, libgsoap-dev)";
#else
  const std::string password = "device-secret";
  const std::string wrong = "wrong-pa55";
  InteropPeer device(std::vector<std::string>{NARVO_GSOAP_DEVICE, password, "60"});
  ASSERT_TRUE(device.Started()) << device.Error();
  // The passwords go into the program as constants ahead of its text.
  const std::string constants = "static const char* const kPassword = \"" + password +
                                "\";\nstatic const char* const kWrong = \"" + wrong + "\";\n";
  LiveProgram program(kFixtures + "/wsdl/DeviceService.wsdl", constants + R"(
#include "DeviceService_Narvo.h"
#include <cstring>
#include <iostream>
using namespace DeviceService_Narvo;
void Info(IDeviceBinding& d) {
  std::string manufacturer, model, firmware, serial, hardware;
  d.GetDeviceInformation(manufacturer, model, firmware, serial, hardware);
  std::cout << "info " << manufacturer << "|" << model << "|" << firmware << "|" << serial << "|"
            << hardware << "\n";
}
void Fault(const char* what, void (*call)()) {
  try {
    call();
    std::cout << what << " no fault\n";
  } catch (const narvo::ESoapCallException& e) {
    std::cout << what << " fault " << e.FaultCode << " [";
    for (const std::string& s : e.FaultSubcodes) {
      std::cout << " " << s;
    }
    std::cout << " ] " << e.what() << " | password in message "
              << (std::strstr(e.what(), kWrong) != nullptr) << "\n";
  }
}
std::shared_ptr<IDeviceBinding> device;
int main(int, char** argv) {
  device = CoDeviceBinding::Create(argv[1]);
  device->SetTimeout(10000);
  device->SetCredentials("admin", kPassword, narvo::TPasswordType::Digest);
  Info(*device);
  for (const TUser& u : device->GetUsers()) {
    std::cout << "user " << u.Username << " " << u.UserLevel << "\n";
  }
  Info(*device);
  device->SetCredentials("admin", kWrong, narvo::TPasswordType::Digest);
  Fault("wrong password", [] { Info(*device); });
  device->SetCredentials("admin", kPassword, narvo::TPasswordType::Digest);
  Fault("empty hostname", [] { device->SetHostname(""); });
  Fault("hostname", [] { device->SetHostname("cam-lobby"); });
}
)");
  ASSERT_TRUE(program.Built());
  const TRun r = program.Run(device.Url());
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  // Fault codes and subcodes are qualified names with the peer's own prefixes.
  const std::regex expected(
      "info Narvo Test\\|Cam-1\\|1\\.0\\.0\\|SN-0001\\|HW-1\n"
      "user admin Administrator\nuser guest User\n"
      "info Narvo Test\\|Cam-1\\|1\\.0\\.0\\|SN-0001\\|HW-1\n"
      "wrong password fault [^ :]+:Sender \\[ [^ :]+:FailedAuthentication \\] "
      "The security token could not be authenticated or authorized \\| password in message 0\n"
      "empty hostname fault [^ :]+:Sender \\[ \\] The host name is empty \\| password in "
      "message 0\n"
      "hostname no fault\n");
  EXPECT_TRUE(std::regex_match(r.Out, expected)) << r.Out;
  EXPECT_EQ(r.Out.find(wrong), std::string::npos) << r.Out;
#endif
}

// The Amount of a Withdraw request as an integer, -1 when it has none.
int AmountOf(const std::string& body) {
  std::smatch m;
  return std::regex_search(body, m, std::regex("Amount>([0-9]+)<")) ? std::stoi(m[1].str()) : -1;
}

// Two hundred calls started from one thread before any is waited for, each answered after a
// delay of its own so that the answers come back out of order: every future holds its own
// call's answer, a declared fault arrives as its class in the future of the call that drew it
// alone, an undeclared one as it came. A host that is not there raises from the future what
// the synchronous call raises.
TEST(CppProxies, AsynchronousCallsFromOneThreadEachGetTheirOwnOutcome) {
  // A connection for each call in flight, each held by a thread of the server.
  test::LoopbackServer server(210);
  server.SetHandler([](const test::RecordedRequest& request) {
    const int amount = AmountOf(request.Body);
    const std::string text = std::to_string(amount);
    test::CannedResponse r;
    r.DelayMs = (amount * 37) % 23;
    if (amount % 50 == 0) {
      r.Status = 500;
      r.Body = test::FaultResponse("soap:Server", "refused " + text,
                                   "<f:InsufficientFunds xmlns:f=\"urn:Faults\"><f:Balance>0"
                                   "</f:Balance><f:Needed>" +
                                       text + "</f:Needed></f:InsufficientFunds>");
    } else if (amount % 50 == 25) {
      r.Status = 500;
      r.Body = test::FaultResponse("soap:Server", "locked " + text);
    } else {
      r.Body = test::Envelope("<f:WithdrawResponse xmlns:f=\"urn:Faults\"><f:Balance>" +
                              std::to_string(3 * amount) + "</f:Balance></f:WithdrawResponse>");
    }
    return r;
  });
  test::LoopbackServer gone;
  const std::string deadUrl = gone.Url();
  gone.Stop();
  const TRun r = RunOnFixture("Faults.wsdl", R"(#include "Faults_Narvo.h"
#include <future>
#include <iostream>
#include <regex>
#include <string>
#include <typeinfo>
#include <vector>
using namespace Faults_Narvo;
// The class and the message, without the time the transport took to fail.
std::string Outcome(const std::exception& e) {
  return std::string(typeid(e).name()) + " " +
         std::regex_replace(e.what(), std::regex("after [0-9]+ ms"), "after _ ms");
}
int main(int, char** argv) {
  const std::shared_ptr<IAccount> account = CoAccount::Create(argv[1]);
  std::vector<std::future<narvo::Currency>> calls;
  for (int i = 1; i <= 200; ++i) {
    calls.push_back(account->WithdrawAsync(narvo::Currency::FromDouble(i)));
  }
  int answers = 0, typed = 0, plain = 0;
  for (int i = 1; i <= 200; ++i) {
    const std::string amount = std::to_string(i);
    try {
      const std::string balance = narvo::CurrencyToStr(calls[i - 1].get());
      if (i % 25 != 0 && balance == std::to_string(3 * i)) {
        ++answers;
      } else {
        std::cout << "call " << i << ": balance " << balance << "\n";
      }
    } catch (const EInsufficientFunds& e) {
      if (i % 50 == 0 && narvo::CurrencyToStr(e.Detail.Needed) == amount &&
          e.what() == "refused " + amount) {
        ++typed;
      } else {
        std::cout << "call " << i << ": insufficient " << e.what() << "\n";
      }
    } catch (const narvo::ESoapCallException& e) {
      if (i % 50 == 25 && typeid(e) == typeid(narvo::ESoapCallException) &&
          e.what() == "locked " + amount) {
        ++plain;
      } else {
        std::cout << "call " << i << ": " << Outcome(e) << "\n";
      }
    }
  }
  std::cout << "answers " << answers << " typed " << typed << " plain " << plain << " idle "
            << std::dynamic_pointer_cast<narvo::TSoapObject>(account)->IdleProcessorCount()
            << "\n";
  const std::shared_ptr<IAccount> dead = CoAccount::Create(argv[2]);
  std::string sync, async;
  try {
    dead->Withdraw(narvo::Currency::FromDouble(1));
  } catch (const std::exception& e) {
    sync = Outcome(e);
  }
  try {
    dead->WithdrawAsync(narvo::Currency::FromDouble(1)).get();
  } catch (const std::exception& e) {
    async = Outcome(e);
  }
  std::cout << "dead " << (sync.rfind(typeid(narvo::EOleException).name(), 0) == 0) << " "
            << (async == sync) << "\n";
  if (async != sync) {
    std::cout << sync << "\n" << async << "\n";
  }
}
)",
                              std::vector<std::string>{server.Url(), deadUrl});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  // The pool keeps 64 of the processors the calls in flight needed.
  EXPECT_EQ(r.Out, "answers 192 typed 4 plain 4 idle 64\ndead 1 1\n");
  EXPECT_EQ(server.RequestCount(), 200u);
}

// Settings changed on the proxy between asynchronous calls reach the next call, whichever
// processor of the pool serves it: the endpoint, the time-out, credentials and header values.
// A call keeps its proxy alive; a proxy no shared pointer owns cannot start one.
TEST(CppProxies, AsynchronousCallsFollowTheProxysSettings) {
  const auto store = [](const std::string& value) {
    return [value](const test::RecordedRequest& request) {
      test::CannedResponse r;
      if (request.Body.find("Ping") != std::string::npos) {
        r.Body = test::Envelope("<h:PingResponse xmlns:h=\"urn:Headers\"/>");
        return r;
      }
      r.DelayMs = request.Body.find(">slow<") != std::string::npos ? 1500 : 0;
      r.Body = test::Envelope("<h:GetResponse xmlns:h=\"urn:Headers\"><h:Value>" + value +
                              "</h:Value></h:GetResponse>");
      return r;
    };
  };
  test::LoopbackServer first, second;
  first.SetHandler(store("v1"));
  second.SetHandler(store("v2"));
  const TRun r = RunOnFixture("Headers.wsdl", R"(#include "Headers_Narvo.h"
#include <future>
#include <iostream>
using namespace Headers_Narvo;
int main(int, char** argv) {
  // The call keeps its proxy alive: the factory's pointer is gone before the answer comes.
  std::future<std::string> orphan = CoStore::Create(argv[1])->GetAsync("a");
  std::cout << orphan.get();
  try {
    TStore unowned(argv[1]);
    unowned.GetAsync("a");
    std::cout << " unowned called";
  } catch (const narvo::Exception&) {
    std::cout << " unowned refused";
  }
  const std::shared_ptr<IStore> s = CoStore::Create(argv[1]);
  std::cout << " " << s->GetAsync("a").get();
  s->SetTraceHeader("trace-1");
  s->PingAsync().get();
  s->SetEndPointURL(argv[2]);
  std::cout << " " << s->GetAsync("b").get();
  s->SetTimeout(300);
  try {
    s->GetAsync("slow").get();
    std::cout << " no time-out";
  } catch (const narvo::EOleException&) {
    std::cout << " time-out";
  }
  s->SetTimeout(20000);
  std::cout << " " << s->GetAsync("slow").get();
  s->SetCredentials("admin", "pa55-word", narvo::TPasswordType::Digest);
  s->PingAsync().get();
  s->ClearCredentials();
  s->ClearTraceHeader();
  s->PingAsync().get();
  std::cout << " idle " << std::dynamic_pointer_cast<narvo::TSoapObject>(s)->IdleProcessorCount()
            << "\n";
}
)",
                              std::vector<std::string>{first.Url(), second.Url()});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "v1 unowned refused v1 v2 time-out v2 idle 1\n");
  const std::vector<test::RecordedRequest> one = first.Requests();
  ASSERT_EQ(one.size(), 3u);
  EXPECT_EQ(HeaderOfRequest(one[1].Body).find("trace"), std::string::npos) << one[1].Body;
  EXPECT_NE(HeaderOfRequest(one[2].Body).find(">trace-1<"), std::string::npos) << one[2].Body;
  const std::vector<test::RecordedRequest> two = second.Requests();
  ASSERT_EQ(two.size(), 5u);
  const std::string token = HeaderOfRequest(two[3].Body);
  for (const char* part : {"UsernameToken", ">admin<", ">trace-1<"}) {
    EXPECT_NE(token.find(part), std::string::npos) << part << "\n" << two[3].Body;
  }
  EXPECT_EQ(HeaderOfRequest(two[4].Body).find("UsernameToken"), std::string::npos) << two[4].Body;
  EXPECT_EQ(HeaderOfRequest(two[4].Body).find("trace"), std::string::npos) << two[4].Body;
}

// The program fails promptly on a document past a limit, with the limit on its error output.
TEST(CppProxies, CommandLineStopsAtTheGeneratorsLimits) {
  const std::pair<std::string, std::string> cases[] = {
      {test::NestedAnonymousTypes(20000), "nests anonymous types deeper than 64 levels"},
      {test::WideDerivations(300, 400), "would generate more than 16 MB of C++"},
  };
  for (const auto& [document, message] : cases) {
    TempDir dir;
    const std::string wsdl = dir.Write("h.wsdl", document);
    const std::string out = dir / "out";
    fs::create_directories(out);
    test::Timed("NarvoGen --cpp, " + message, [&] {
      const TRun r = RunProgram(NARVOGEN_EXE, {"/I", wsdl, out, "--cpp"},
                                test::EnvironmentWithoutDisplay(), 60);
      EXPECT_EQ(r.ExitCode, 1) << Reader(r);
      EXPECT_NE(r.Err.find("h.wsdl " + message), std::string::npos) << r.Err;
    });
    EXPECT_TRUE(fs::is_empty(out));
  }
}

TEST(CppProxies, CommandLineFailureWritesNothing) {
  TempDir dir;
  const TRun r =
      RunProgram(NARVOGEN_EXE, {"/I", dir / "Missing.wsdl", dir.Path().string(), "--cpp"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Err.find("Missing.wsdl"), std::string::npos) << r.Err;
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

} // namespace
} // namespace narvo
