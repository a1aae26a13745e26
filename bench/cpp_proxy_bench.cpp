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
#include "BenchCalc_Narvo.h"

#include <narvo/uSoapProcessor.h>

#include <httplib.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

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

} // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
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
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  int status = 0;
  {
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
