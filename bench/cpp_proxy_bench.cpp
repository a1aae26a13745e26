// What a generated C++ proxy costs beside the same call driven by hand through the processor.
//
//   cpp_proxy_bench [calls]   calls per round and side (default 20000; about 10 s in Release)
//
// The proxy is generated at build time from bench/BenchCalc.wsdl (narvo_generate_proxy): an
// rpc/encoded Add of two ints and a document/literal wrapped Move of a struct. Beside it, the
// very same calls are made by hand: BeginMethod with the binding's options, typed inputs (the
// struct as a TSoapElement), EndMethod, the result read back. Both sides use libnarvo through
// its public headers and call one loopback server in this process that answers every call with
// fixed bytes.
//
// The time is the process's CPU time (getrusage, user + system) per call; the server's share is
// in it on both sides alike, and nothing is subtracted. The process is kept on one CPU, so that
// client and server threads hand each call over the same way whichever side runs: left free,
// the scheduler may keep one side's pair of threads together and place the other's apart, which
// on a busy machine moves the figures far more than the proxy does. Within a round the two sides
// take turns of 500 calls, each going first in every other turn; each side's best round counts.
//
// Prints, per operation, both CPU times, the ratio proxy / hand and "met" when the ratio is at
// most 1.05 (the aim is 1.0; the rest is noise), else "MISSED". Before timing it checks that
// both sides send the same request bytes and read the same result; exit code 1 if not.
//
//   cpp_proxy_bench --step STEP   one measured step for bench/read_callgrind.sh
//
// Reading a large answer, counted in instructions: the proxy's Names (a SOAP-encoded array) and
// List (a repeated element) each read 2,000 strings from a 100 KB answer into a
// std::vector<std::string>; beside them libcurl posts the same request bytes and pugixml
// extracts the same strings into a vector. STEP is proxy-names, bare-names, proxy-list or
// bare-list: after a few calls to warm up, narvo_read_step makes kStepCalls calls, which
// callgrind counts alone (--toggle-collect=narvo_read_step); the server thread never enters it.
#include "BenchCalc_Narvo.h"

#include "BareCurl.h"

#include <narvo/uSoapProcessor.h>

#include <httplib.h>
#include <pugixml.hpp>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace BenchCalc_Narvo;

constexpr const char* kNs = "urn:BenchCalc";

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

std::string Envelope(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
         "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><SOAP-ENV:Body>" +
         body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The hand-driven calls: what a program writes against the processor for the same operations.
int32_t HandAdd(narvo::TSoapCallProcessor& proc, int32_t a, int32_t b) {
  narvo::TSoapCallOptions options;
  options.Namespace = kNs;
  proc.BeginMethod("Add", "urn:BenchCalc#Add", options);
  proc.AddInputParam("a").SetAsInteger(a);
  proc.AddInputParam("b").SetAsInteger(b);
  proc.EndMethod();
  return proc.GetResult().AsInteger();
}

TPoint HandMove(narvo::TSoapCallProcessor& proc, const TPoint& p, int32_t by) {
  narvo::TSoapCallOptions options;
  options.Namespace = kNs;
  options.Style = narvo::TSoapStyle::Document;
  options.Use = narvo::TSoapUse::Literal;
  options.QualifiedParameters = true;
  proc.BeginMethod("Move", "urn:BenchCalc/Move", options);
  narvo::TSoapElement point;
  point.Children.push_back({"X", kNs, narvo::SoapText(p.X)});
  point.Children.push_back({"Y", kNs, narvo::SoapText(p.Y)});
  point.Children.push_back({"Label", kNs, p.Label});
  proc.AddInputParam("p").SetAsElement(point);
  proc.AddInputParam("by").SetAsInteger(by);
  proc.EndMethod();
  const narvo::TSoapElement moved = proc.GetOutputParam("MoveResult").AsElement();
  TPoint r;
  if (const narvo::TSoapElement* x = moved.Child("X")) {
    r.X = static_cast<int32_t>(narvo::SoapTextToInt64(x->Text));
  }
  if (const narvo::TSoapElement* y = moved.Child("Y")) {
    r.Y = static_cast<int32_t>(narvo::SoapTextToInt64(y->Text));
  }
  if (const narvo::TSoapElement* label = moved.Child("Label")) {
    r.Label = label->Text;
  }
  return r;
}

// CPU seconds of one loop of calls.
double CpuSeconds(const std::function<void()>& call, int calls) {
  const double cpu0 = ProcessCpuSeconds();
  for (int i = 0; i < calls; ++i) {
    call();
  }
  return ProcessCpuSeconds() - cpu0;
}

struct Pair {
  double Proxy = 0, Hand = 0; // best CPU microseconds per call
};

// A round is both sides' calls, taken in turns of kBlock calls (proxy first, then hand first),
// so that both sides run under the same conditions on a machine whose load drifts.
Pair Compare(const std::function<void()>& proxy, const std::function<void()>& hand, int calls,
             int rounds) {
  const int kBlock = 500;
  Pair best;
  for (int r = 0; r < rounds; ++r) {
    double p = 0, h = 0;
    for (int done = 0, turn = 0; done < calls; done += kBlock, ++turn) {
      const int n = std::min(kBlock, calls - done);
      if (turn % 2 == 0) {
        p += CpuSeconds(proxy, n);
        h += CpuSeconds(hand, n);
      } else {
        h += CpuSeconds(hand, n);
        p += CpuSeconds(proxy, n);
      }
    }
    p = p / calls * 1e6;
    h = h / calls * 1e6;
    best.Proxy = r == 0 ? p : std::min(best.Proxy, p);
    best.Hand = r == 0 ? h : std::min(best.Hand, h);
  }
  return best;
}

const std::string& LastRequest(narvo::TSoapCallProcessor& proc) {
  return proc.Connector().InputStream()->Data;
}

narvo::TSoapCallProcessor& ProcessorOf(const std::shared_ptr<narvo::IInterface>& proxy) {
  return std::dynamic_pointer_cast<narvo::TSoapObject>(proxy)->CallProcessor();
}

// -- reading 2,000 strings, for callgrind --

constexpr int kNames = 2000;
constexpr int kStepCalls = 10;

std::string NameAt(int i) {
  return "Name " + std::to_string(100000 + i) + " of the bench's long list";
}

// 2,000 strings as a SOAP-encoded array, each item typed as the usual peers type them.
std::string NamesResponse() {
  std::string items;
  for (int i = 0; i < kNames; ++i) {
    items += "<item xsi:type=\"xsd:string\">" + NameAt(i) + "</item>";
  }
  return Envelope("<m:NamesResponse xmlns:m=\"urn:BenchCalc\"><Result xsi:type=\"SOAP-ENC:Array\" "
                  "SOAP-ENC:arrayType=\"xsd:string[" +
                  std::to_string(kNames) + "]\">" + items + "</Result></m:NamesResponse>");
}

// The same strings as a repeated element of a document/literal wrapper.
std::string ListResponse() {
  std::string items;
  for (int i = 0; i < kNames; ++i) {
    items += "<Name>" + NameAt(i) + "</Name>";
  }
  return Envelope("<ListResponse xmlns=\"urn:BenchCalc\">" + items + "</ListResponse>");
}

// What a program without Narvo writes: the answer parsed by pugixml, the strings of the
// wrapper's children named item (or Name) collected, found by their local names.
std::vector<std::string> BareStrings(const std::string& body, bool encoded) {
  pugi::xml_document doc;
  std::vector<std::string> out;
  if (!doc.load_buffer(body.data(), body.size())) {
    return out;
  }
  const auto local = [](const char* name) {
    const char* colon = std::strchr(name, ':');
    return std::string_view(colon ? colon + 1 : name);
  };
  pugi::xml_node n = doc.document_element(); // Envelope
  n = n.first_child();                       // Body
  n = n.first_child();                       // the wrapper
  if (encoded) {
    n = n.first_child(); // Result
  }
  const std::string_view item = encoded ? "item" : "Name";
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && local(c.name()) == item) {
      out.emplace_back(c.child_value());
    }
  }
  return out;
}

struct TStep {
  void (*Call)(void*);
  void* Data;
};

} // namespace

// The measured part of a step; callgrind counts what runs inside it. Never cloned or inlined,
// so that every call enters the one symbol callgrind watches.
extern "C" __attribute__((noinline, noipa)) void narvo_read_step(const TStep* step) {
  step->Call(step->Data);
}

namespace {

int RunStep(const std::string& step, const std::string& base) {
  const bool names = step == "proxy-names" || step == "bare-names";
  const bool proxy = step == "proxy-names" || step == "proxy-list";
  if (!names && step != "proxy-list" && step != "bare-list") {
    std::fprintf(stderr, "unknown step %s\n", step.c_str());
    return 2;
  }
  const std::string url = base + (names ? "/names" : "/list");
  std::vector<std::string> expected;
  for (int i = 0; i < kNames; ++i) {
    expected.push_back(NameAt(i));
  }
  std::vector<std::string> got;
  int status = 0;
  if (proxy) {
    struct TProxyCall {
      std::shared_ptr<ICalcRpc> Rpc;
      std::shared_ptr<ICalcDoc> Doc;
      std::vector<std::string>* Out;
    } call{names ? CoCalcRpc::Create(url) : nullptr, names ? nullptr : CoCalcDoc::Create(url),
           &got};
    const TStep s{[](void* d) {
                    auto* c = static_cast<TProxyCall*>(d);
                    *c->Out = c->Rpc ? c->Rpc->Names(kNames) : c->Doc->List(kNames);
                  },
                  &call};
    for (int i = 0; i < 3; ++i) {
      s.Call(s.Data);
    }
    for (int i = 0; i < kStepCalls; ++i) {
      narvo_read_step(&s);
    }
    ProcessorOf(call.Rpc ? std::static_pointer_cast<narvo::IInterface>(call.Rpc)
                         : std::static_pointer_cast<narvo::IInterface>(call.Doc))
        .SetConnected(false);
  } else {
    // The request bytes the proxy sends, so both sides make the same exchange.
    const std::shared_ptr<ICalcRpc> rpc = CoCalcRpc::Create(url);
    const std::shared_ptr<ICalcDoc> doc = CoCalcDoc::Create(url);
    names ? (void)rpc->Names(kNames) : (void)doc->List(kNames);
    narvo::TSoapCallProcessor& p = names ? ProcessorOf(rpc) : ProcessorOf(doc);
    const std::string request = LastRequest(p);
    p.SetConnected(false);
    struct TBareCall {
      bench::TBareCurl Curl;
      bool Encoded;
      std::vector<std::string>* Out;
    } call{{url, names ? "urn:BenchCalc#Names" : "urn:BenchCalc/List", request}, names, &got};
    const TStep s{[](void* d) {
                    auto* c = static_cast<TBareCall*>(d);
                    if (c->Curl.Post() == CURLE_OK) {
                      *c->Out = BareStrings(c->Curl.Body, c->Encoded);
                    }
                  },
                  &call};
    for (int i = 0; i < 3; ++i) {
      s.Call(s.Data);
    }
    for (int i = 0; i < kStepCalls; ++i) {
      narvo_read_step(&s);
    }
  }
  if (got != expected) {
    std::fprintf(stderr, "%s read %zu strings, not the %d expected\n", step.c_str(), got.size(),
                 kNames);
    status = 1;
  }
  std::printf("%s: %d calls measured\n", step.c_str(), kStepCalls);
  return status;
}

} // namespace

int main(int argc, char** argv) {
  const bool stepMode = argc > 2 && std::string(argv[1]) == "--step";
  const int calls = argc > 1 && !stepMode ? std::max(1, std::atoi(argv[1])) : 20000;
  const int kRounds = 3;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  CPU_SET(std::max(0, sched_getcpu()), &cpus);
  if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
    std::perror("sched_setaffinity (running on every CPU)");
  }

  const std::string addResponse =
      Envelope("<m:AddResponse xmlns:m=\"urn:BenchCalc\"><Result xsi:type=\"xsd:int\">3</Result>"
               "</m:AddResponse>");
  const std::string moveResponse =
      Envelope("<MoveResponse xmlns=\"urn:BenchCalc\"><MoveResult><X>4</X><Y>5</Y>"
               "<Label>moved</Label></MoveResult></MoveResponse>");
  httplib::Server server;
  // Every connection stays open for the whole run: four of them, one per proxy and processor.
  server.set_keep_alive_max_count(static_cast<size_t>(calls) * kRounds + 10000);
  server.set_keep_alive_timeout(300);
  server.set_tcp_nodelay(true);
  // A type the test server does not compress, so the run measures the call, not brotli.
  server.Post("/rpc", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(addResponse, "application/soap+xml; charset=utf-8");
  });
  server.Post("/doc", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(moveResponse, "application/soap+xml; charset=utf-8");
  });
  const std::string namesResponse = NamesResponse();
  const std::string listResponse = ListResponse();
  server.Post("/names", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(namesResponse, "application/soap+xml; charset=utf-8");
  });
  server.Post("/list", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(listResponse, "application/soap+xml; charset=utf-8");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  int status = 0;
  if (stepMode) {
    status = RunStep(argv[2], base);
  } else {
    const std::shared_ptr<ICalcRpc> rpc = CoCalcRpc::Create(base + "/rpc");
    const std::shared_ptr<ICalcDoc> doc = CoCalcDoc::Create(base + "/doc");
    narvo::TSoapCallProcessor rpcHand(base + "/rpc");
    narvo::TSoapCallProcessor docHand(base + "/doc");
    const TPoint start{1, -2, "start & end"};

    // The comparison means something only if both sides make the same call.
    const int32_t sumProxy = rpc->Add(1, 2);
    const int32_t sumHand = HandAdd(rpcHand, 1, 2);
    const TPoint movedProxy = doc->Move(start, 3);
    const TPoint movedHand = HandMove(docHand, start, 3);
    const bool sameRequests = LastRequest(ProcessorOf(rpc)) == LastRequest(rpcHand) &&
                              LastRequest(ProcessorOf(doc)) == LastRequest(docHand);
    const bool sameResults = sumProxy == 3 && sumHand == 3 && movedProxy.X == 4 &&
                             movedHand.X == 4 && movedProxy.Y == 5 && movedHand.Y == 5 &&
                             movedProxy.Label == "moved" && movedHand.Label == "moved";
    if (!sameRequests || !sameResults) {
      std::fprintf(stderr, "the proxy and the hand-driven calls differ:\n%s\n%s\n%s\n%s\n",
                   LastRequest(ProcessorOf(rpc)).c_str(), LastRequest(rpcHand).c_str(),
                   LastRequest(ProcessorOf(doc)).c_str(), LastRequest(docHand).c_str());
      status = 1;
    } else {
      int32_t check = 0;
      const auto proxyAdd = [&] { check += rpc->Add(1, 2); };
      const auto handAdd = [&] { check += HandAdd(rpcHand, 1, 2); };
      const auto proxyMove = [&] { check += doc->Move(start, 3).X; };
      const auto handMove = [&] { check += HandMove(docHand, start, 3).X; };
      const int warmUp = std::min(calls, 1000);
      CpuSeconds(proxyAdd, warmUp);
      CpuSeconds(handAdd, warmUp);
      CpuSeconds(proxyMove, warmUp);
      CpuSeconds(handMove, warmUp);

      const Pair add = Compare(proxyAdd, handAdd, calls, kRounds);
      const Pair move = Compare(proxyMove, handMove, calls, kRounds);

      std::printf("Generated proxy against the hand-driven processor, %d calls a round, best of "
                  "%d rounds (turns of 500 calls)\n",
                  calls, kRounds);
      std::printf("(process CPU, user + system, per call, on one CPU; the loopback server's share "
                  "on both sides)\n");
      std::printf("  call                           proxy       hand    ratio\n");
      const auto row = [](const char* label, const Pair& p) {
        const double ratio = p.Proxy / p.Hand;
        std::printf("  %-26s %7.2f us %7.2f us  %6.3f  %s (aim: at most 1.0, noise to 1.05)\n",
                    label, p.Proxy, p.Hand, ratio, ratio <= 1.05 ? "met" : "MISSED");
      };
      row("Add (rpc/encoded)", add);
      row("Move (doc/literal, struct)", move);
      if (check == 0) {
        std::fprintf(stderr, "nothing was read\n");
        status = 1;
      }
    }
    // Let the server's workers go before it stops.
    ProcessorOf(rpc).SetConnected(false);
    ProcessorOf(doc).SetConnected(false);
    rpcHand.SetConnected(false);
    docHand.SetConnected(false);
  }
  server.stop();
  thread.join();
  return status;
}
