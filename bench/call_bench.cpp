// How much the call processor costs on top of the HTTP exchange itself.
//
//   call_bench [calls]      (default 20000; 100000 shows memory staying flat)
//   call_bench --serve      serves the small response on loopback until stdin closes, and
//                           prints its URL: the server for counting instructions
//   call_bench --step KIND URL CALLS
//                           CALLS small calls of one KIND (bare, parse or call) against URL,
//                           after a warm-up, inside narvo_call_step (bench/call_callgrind.sh)
//
// A loopback server in this process answers every call with a fixed response. The client's
// CPU time is measured on its own thread, so the server's work is not counted. For each response
// size the processor's loop (BeginMethod, two inputs, EndMethod, GetResult().AsString()) runs
// beside a bare libcurl loop posting the same bytes over one kept-alive connection; for the
// 100 KB response the bare loop also parses the body with pugixml, as any client must. The small
// call is also made in SOAP 1.2 and with a WS-Security UsernameToken digest.
#include "BareCurl.h"
#include "runtime/uSoapProcessor.h"

#include <curl/curl.h>
#include <httplib.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

namespace {

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long RssKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string Response(int items) {
  std::string parts;
  if (items == 0) {
    parts = "<Result>3</Result>";
  } else {
    parts = "<Result SOAP-ENC:arrayType=\"xsd:string[" + std::to_string(items) + "]\">";
    for (int i = 0; i < items; ++i) {
      parts += "<item>value number " + std::to_string(100000 + i) + " of the list</item>";
    }
    parts += "</Result>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
         "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><SOAP-ENV:Body><m:AddResponse "
         "xmlns:m=\"http://tempuri.org/message/\">" +
         parts + "</m:AddResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

struct Result {
  double cpuPerCall; // microseconds
  double callsPerSec;
};

Result BareLoop(const std::string& url, const std::string& request, int calls, bool parse) {
  bench::TBareCurl client(url, "urn:calc#Add", request);
  std::string& body = client.Body;
  const double cpu0 = ThreadCpuSeconds(), wall0 = WallSeconds();
  size_t check = 0;
  for (int i = 0; i < calls; ++i) {
    long status = 0;
    if (client.Post() != CURLE_OK ||
        curl_easy_getinfo(client.Handle(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        status != 200) {
      std::fprintf(stderr, "bare loop: request failed (HTTP %ld)\n", status);
      std::exit(1);
    }
    if (parse) {
      pugi::xml_document doc;
      doc.load_buffer(body.data(), body.size());
      check += doc.document_element() ? 1 : 0;
    } else {
      check += body.size();
    }
  }
  const double cpu = ThreadCpuSeconds() - cpu0, wall = WallSeconds() - wall0;
  if (check == 0) {
    std::fprintf(stderr, "bare loop: nothing read\n");
  }
  return {cpu / calls * 1e6, calls / wall};
}

Result ProcessorLoop(narvo::TSoapCallProcessor& proc, int calls, long* rssAfterWarmup,
                     const narvo::TSoapCallOptions& options = {}) {
  const double cpu0 = ThreadCpuSeconds(), wall0 = WallSeconds();
  size_t check = 0;
  for (int i = 0; i < calls; ++i) {
    proc.BeginMethod("Add", "urn:calc#Add", options);
    proc.AddInputParam("a").SetAsString("1");
    proc.AddInputParam("b").SetAsString("2");
    proc.EndMethod();
    check += proc.GetResult().AsString().size();
    if (rssAfterWarmup && i == 999) {
      *rssAfterWarmup = RssKiB();
    }
  }
  const double cpu = ThreadCpuSeconds() - cpu0, wall = WallSeconds() - wall0;
  if (check == 0) {
    std::fprintf(stderr, "processor loop: nothing read\n");
  }
  return {cpu / calls * 1e6, calls / wall};
}

// The same call carrying one input of each kind the typed writers know, the mapper-written
// kinds included (each asks the toolkit for its mapper, as alternating kinds do).
Result TypedLoop(narvo::TSoapCallProcessor& proc, int calls) {
  using namespace narvo;
  const TDateTime when = EncodeDateTime(TDateTimeParts{2001, 7, 4, 13, 5, 9, 250});
  const Variant bytes = Variant::ByteArray({0, 1, 2, 3, 250, 251, 252, 253});
  const Variant strings = Variant::Array(varOleStr, {Variant(u"one"), Variant(u"two")});
  const Variant ints = Variant::Array(varInteger, {Variant(int32_t{1}), Variant(int32_t{2})});
  const double cpu0 = ThreadCpuSeconds(), wall0 = WallSeconds();
  size_t check = 0;
  for (int i = 0; i < calls; ++i) {
    proc.BeginMethod("Add", "urn:calc#Add");
    proc.AddInputParam("i32").SetAsInteger(int32_t{-5});
    proc.AddInputParam("i64").SetAsInteger(int64_t{5000000000});
    proc.AddInputParam("dbl").SetAsFloat(0.1);
    proc.AddInputParam("cur").SetAsCurrency(Currency{125000});
    proc.AddInputParam("bool").SetAsBoolean(true);
    proc.AddInputParam("date").SetAsDate(when);
    proc.AddInputParam("time").SetAsTime(when);
    proc.AddInputParam("dt").SetAsDateTime(when);
    proc.AddInputParam("text").SetAsVariant(Variant(u"text"));
    proc.AddInputParam("mbool").SetAsVariantEx(Variant(true), xsdBoolean);
    proc.AddInputParam("mdt").SetAsVariant(Variant::Date(when));
    proc.AddInputParam("b64").SetAsVariant(bytes);
    proc.AddInputParam("strs").SetAsVariant(strings);
    proc.AddInputParam("ints").SetAsVariant(ints);
    proc.AddInputParam("any").SetAsVariantEx(Variant(int32_t{7}), xsdAnyType);
    proc.EndMethod();
    check += static_cast<size_t>(proc.GetResult().AsInteger());
  }
  const double cpu = ThreadCpuSeconds() - cpu0, wall = WallSeconds() - wall0;
  if (check == 0) {
    std::fprintf(stderr, "typed loop: nothing read\n");
  }
  return {cpu / calls * 1e6, calls / wall};
}

void Run(const char* label, int items, int calls) {
  const std::string response = Response(items);
  std::string response12 = response;
  response12.replace(response12.find("http://schemas.xmlsoap.org/soap/envelope/"), 41,
                     "http://www.w3.org/2003/05/soap-envelope");
  httplib::Server server;
  server.set_keep_alive_max_count(static_cast<size_t>(calls) * 10 + 1000);
  server.set_tcp_nodelay(true);
  server.Post("/calc", [&](const httplib::Request& req, httplib::Response& res) {
    const bool soap12 = req.get_header_value("Content-Type").starts_with("application/soap+xml");
    // A type the test server does not compress, so the run measures the exchange, not brotli.
    res.set_content(soap12 ? response12 : response, "application/soap+xml; charset=utf-8");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/calc";

  narvo::TSoapCallProcessor proc(url);
  ProcessorLoop(proc, 200, nullptr); // warm up, and capture the exact request bytes
  const std::string request = proc.Connector().InputStream()->Data;
  BareLoop(url, request, 200, items > 0);

  long rssWarm = 0;
  const long rssStart = RssKiB();
  const Result p = ProcessorLoop(proc, calls, &rssWarm);
  const long rssEnd = RssKiB();
  const Result b = BareLoop(url, request, calls, items > 0);

  std::printf("%s response (%zu bytes), %d calls\n", label, response.size(), calls);
  std::printf("  processor:          %9.0f calls/s  %7.2f us CPU/call\n", p.callsPerSec,
              p.cpuPerCall);
  std::printf("  bare libcurl%s %9.0f calls/s  %7.2f us CPU/call\n",
              items > 0 ? "+pugixml:" : ":        ", b.callsPerSec, b.cpuPerCall);
  std::printf("  ratio (CPU):        %9.2f  (aim: at most %.1f)\n", p.cpuPerCall / b.cpuPerCall,
              items > 0 ? 1.2 : 1.3);
  std::printf(
      "  resident memory:    %ld KiB at start, %ld KiB after 1000 calls, %ld KiB after %d\n",
      rssStart, rssWarm, rssEnd, calls);
  if (items == 0) {
    TypedLoop(proc, 200);
    const Result t = TypedLoop(proc, calls);
    std::printf(
        "  typed, 15 inputs:   %9.0f calls/s  %7.2f us CPU/call  (text-only call: %.2f us)\n",
        t.callsPerSec, t.cpuPerCall, p.cpuPerCall);

    // Interleaved rounds, the best of each kept, so that other load on the machine weighs on
    // all three alike.
    narvo::TSoapCallOptions soap12;
    soap12.Version = narvo::TSoapVersion::Soap12;
    double best11 = 1e30, best12 = 1e30, bestDigest = 1e30;
    for (int round = 0; round < 5; ++round) {
      best11 = std::min(best11, ProcessorLoop(proc, calls / 5, nullptr).cpuPerCall);
      best12 = std::min(best12, ProcessorLoop(proc, calls / 5, nullptr, soap12).cpuPerCall);
      proc.SetCredentials("admin", "secret", narvo::TPasswordType::Digest);
      bestDigest = std::min(bestDigest, ProcessorLoop(proc, calls / 5, nullptr).cpuPerCall);
      proc.ClearCredentials();
    }
    std::printf("  SOAP 1.2:           %7.2f us CPU/call, SOAP 1.1 %.2f us  %+.1f %% (aim: at most "
                "+0 %%)\n",
                best12, best11, (best12 / best11 - 1) * 100);
    std::printf("  UsernameToken digest: %5.2f us CPU/call  %+.1f %% (aim: at most +5 %%)\n",
                bestDigest, (bestDigest / best11 - 1) * 100);
  }
  std::fflush(stdout);
  proc.SetConnected(false); // let the server's worker go before it stops
  server.stop();
  thread.join();
}

// The small call's request bytes, as the processor writes them: the bare loops post these.
std::string SmallRequest(narvo::TSoapCallProcessor& proc) {
  proc.BeginMethod("Add", "urn:calc#Add");
  proc.AddInputParam("a").SetAsString("1");
  proc.AddInputParam("b").SetAsString("2");
  proc.EndMethod();
  return proc.Connector().InputStream()->Data;
}

// The server for instruction counts runs in a process of its own, outside valgrind, so that
// none of its work is counted and the client is not slowed down by it.
int Serve() {
  const std::string response = Response(0);
  httplib::Server server;
  server.set_keep_alive_max_count(100000000);
  server.set_tcp_nodelay(true);
  server.Post("/calc", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(response, "application/soap+xml; charset=utf-8");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("http://127.0.0.1:%d/calc\n", port);
  std::fflush(stdout);
  // Until whoever started it closes our stdin.
  char buffer[256];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  server.stop();
  thread.join();
  return 0;
}

struct TStepClients {
  bench::TBareCurl* Bare = nullptr;
  narvo::TSoapCallProcessor* Proc = nullptr;
};

void BarePost(bench::TBareCurl& client) {
  long status = 0;
  if (client.Post() != CURLE_OK ||
      curl_easy_getinfo(client.Handle(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
      status != 200) {
    std::fprintf(stderr, "bare loop: request failed (HTTP %ld)\n", status);
    std::exit(1);
  }
}

// Calls of one kind against the server.
__attribute__((noinline)) long RunCalls(int kind, int calls, TStepClients& clients) {
  long check = 0;
  for (int i = 0; i < calls; ++i) {
    if (kind == 2) {
      narvo::TSoapCallProcessor& proc = *clients.Proc;
      proc.BeginMethod("Add", "urn:calc#Add");
      proc.AddInputParam("a").SetAsString("1");
      proc.AddInputParam("b").SetAsString("2");
      proc.EndMethod();
      check += static_cast<long>(proc.GetResult().AsString().size());
      continue;
    }
    BarePost(*clients.Bare);
    const std::string& body = clients.Bare->Body;
    if (kind == 1) {
      pugi::xml_document doc;
      doc.load_buffer(body.data(), body.size());
      check += doc.document_element() ? 1 : 0;
    } else {
      check += static_cast<long>(body.size());
    }
  }
  return check;
}

} // namespace

// The measured calls, and nothing else: callgrind collects inside this function only
// (--toggle-collect=narvo_call_step), so connecting, the warm-up and the program's start are
// left out. Returns a count that shows the work was done.
extern "C" __attribute__((noinline)) long narvo_call_step(int kind, int calls, void* clients) {
  return RunCalls(kind, calls, *static_cast<TStepClients*>(clients));
}

namespace {

int Step(const std::string& kindName, const std::string& url, int calls) {
  const int kind = kindName == "bare" ? 0 : kindName == "parse" ? 1 : kindName == "call" ? 2 : -1;
  if (kind < 0 || calls <= 0) {
    std::fprintf(stderr, "call_bench --step: KIND is bare, parse or call; CALLS above 0\n");
    return 2;
  }
  narvo::TSoapCallProcessor proc(url);
  const std::string request = SmallRequest(proc);
  bench::TBareCurl bare(url, "urn:calc#Add", request);
  TStepClients clients{&bare, &proc};
  // The first calls connect and fill libcurl's and the allocator's caches.
  constexpr int kWarmUp = 50;
  RunCalls(kind, kWarmUp, clients);
  const long check = narvo_call_step(kind, calls, &clients);
  proc.SetConnected(false);
  return check > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--serve") {
    return Serve();
  }
  if (argc == 5 && std::string(argv[1]) == "--step") {
    return Step(argv[2], argv[3], std::atoi(argv[4]));
  }
  const int calls = argc > 1 ? std::atoi(argv[1]) : 20000;
  Run("small", 0, calls);
  Run("100 KB", 2000, std::max(1, calls / 10));
  return 0;
}
