// What the tester's load runner costs beside the plainest client that could make the same calls.
//
//   load_bench [seconds [workers]]   seconds per measurement (default 2; the whole run under a
//                                    minute); workers: 1, 16 or 256 alone
//
// A loopback server (cpp-httplib) in a child process answers every call with the same fixed
// Calc-like SOAP response, so this process's CPU time (getrusage) and resident memory (VmRSS)
// are the client's alone. At 1, 16 and 256 workers it runs, for the same time each:
//   - the load runner (TLoadRun, closed model): each worker its own processor and connection,
//     building the stress test's request, reading the answer and recording every call;
//   - a bare libcurl loop: as many threads, each with its own easy handle, posting the very
//     request bytes the processor sends and keeping the answer, nothing more.
// Then the recording itself: TLatencyHistogram::Record and TLoadStats::RecordCall in ns each,
// and resident memory while a million calls are recorded (it must stay flat).
#include "BareCurl.h"
#include "uLoadRun.h"
#include "uLoadStats.h"
#include "uStressRun.h"

#include "runtime/uSoapProcessor.h"

#include <curl/curl.h>
#include <httplib.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

const std::string ResponseBytes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
    "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><SOAP-ENV:Body><m:AddResponse "
    "xmlns:m=\"http://tempuri.org/message/\"><Result>5</Result></m:AddResponse></SOAP-ENV:Body>"
    "</SOAP-ENV:Envelope>";

constexpr int Concurrencies[] = {1, 16, 256};
constexpr int Rounds = 3;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

long RssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::atol(line.c_str() + 6);
    }
  }
  return 0;
}

// Debian's cpp-httplib listens with a queue of 5 connections, compiled into its library. Two
// hundred clients connecting at once overflow it, and a connection whose handshake the server
// dropped can wait out its whole time-out. Listening again on the same socket widens the queue.
void WidenListenQueue(int Port) {
  for (int fd = 3; fd < 1024; ++fd) {
    int listening = 0;
    socklen_t size = sizeof listening;
    sockaddr_in addr{};
    socklen_t addrSize = sizeof addr;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addrSize) == 0 &&
        ntohs(addr.sin_port) == Port) {
      listen(fd, SOMAXCONN);
      return;
    }
  }
}

// The server runs in a child process started before this one makes any thread. Returns its
// port; the child ends when this process closes the pipe's other end or kills it.
pid_t serverPid = -1;

int StartServer() {
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  serverPid = fork();
  if (serverPid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (serverPid == 0) {
    close(fds[0]);
    httplib::Server server;
    // A kept-alive connection holds a thread: one for each of the most workers, and some over.
    server.new_task_queue = [] { return new httplib::ThreadPool(300); };
    server.set_keep_alive_max_count(100'000'000);
    server.set_keep_alive_timeout(60);
    server.set_tcp_nodelay(true);
    server.Post("/calc", [](const httplib::Request&, httplib::Response& res) {
      // A type the server does not compress, so the run measures the exchange, not zlib.
      res.set_content(ResponseBytes, "application/soap+xml; charset=utf-8");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    WidenListenQueue(port);
    if (write(fds[1], &port, sizeof port) != sizeof port) {
      _exit(1);
    }
    close(fds[1]);
    server.listen_after_bind();
    _exit(0);
  }
  close(fds[1]);
  int port = 0;
  if (read(fds[0], &port, sizeof port) != sizeof port || port <= 0) {
    std::fprintf(stderr, "the loopback server did not start\n");
    std::exit(1);
  }
  close(fds[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200)); // until it listens
  return port;
}

void StopServer() {
  if (serverPid > 0) {
    kill(serverPid, SIGTERM);
    waitpid(serverPid, nullptr, 0);
  }
}

struct TFigures {
  double CallsPerSecond = 0;
  double CpuUsPerCall = 0;
  long RssBeforeKiB = 0;
  long RssAfterKiB = 0;
  uint64_t Errors = 0;
};

narvo::TStressTest AddTest(const std::string& Url) {
  narvo::TStressTest test;
  test.URI = Url;
  test.Service = "Calc";
  test.Port = "CalcSoapPort";
  test.Operation = "Add";
  test.Rows = {{"a", "2"}, {"b", "3"}, {"OUT Result", ""}};
  return test;
}

TFigures LoadRunner(const std::string& Url, int Concurrency, double Seconds) {
  // Connections are made in the warm-up, as the bare loop makes them before it counts: the
  // server's short listen queue makes a crowd of connects wait for SYN retries.
  narvo::TLoadOptions options;
  options.Concurrency = Concurrency;
  options.DurationSeconds = Seconds;
  options.WarmupSeconds = 1;
  TFigures f;
  narvo::TLoadRun run(AddTest(Url), options);
  run.Start();
  while (run.Progress().Warmup || run.Progress().ElapsedSeconds == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  f.RssBeforeKiB = RssKiB();
  const double cpu0 = CpuSeconds();
  while (!run.Wait(std::chrono::milliseconds(200))) {
  }
  const narvo::TLoadReport report = run.Report();
  f.RssAfterKiB = RssKiB();
  const double cpu = CpuSeconds() - cpu0;
  if (!run.FatalError().empty()) {
    std::fprintf(stderr, "load run: %s\n", run.FatalError().c_str());
    std::exit(1);
  }
  f.CallsPerSecond = report.Stats.ThroughputPerSecond();
  f.CpuUsPerCall = report.Stats.Calls ? cpu / static_cast<double>(report.Stats.Calls) * 1e6 : 0;
  f.Errors = report.Stats.Errors;
  return f;
}

TFigures BareLoop(const std::string& Url, const std::string& Request, const std::string& Action,
                  int Concurrency, double Seconds) {
  std::atomic<uint64_t> calls{0};
  std::atomic<uint64_t> errors{0};
  std::atomic<bool> go{false};
  std::atomic<int> ready{0};
  TFigures f;
  TClock::time_point start;
  TClock::time_point end;
  std::vector<std::thread> threads;
  for (int t = 0; t < Concurrency; ++t) {
    threads.emplace_back([&] {
      bench::TBareCurl client(Url, Action, Request);
      const std::string& body = client.Body;
      client.Post(); // connects, outside the measurement
      ++ready;
      while (!go.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      const TClock::time_point stop = end;
      while (TClock::now() < stop) {
        long status = 0;
        if (client.Post() != CURLE_OK ||
            curl_easy_getinfo(client.Handle(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
            status != 200 || body.size() != ResponseBytes.size()) {
          ++errors;
        }
        ++calls;
      }
    });
  }
  while (ready.load() < Concurrency) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  f.RssBeforeKiB = RssKiB();
  const double cpu0 = CpuSeconds();
  start = TClock::now();
  end =
      start + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(Seconds));
  go.store(true);
  for (auto& thread : threads) {
    thread.join();
  }
  const double wall = std::chrono::duration<double>(TClock::now() - start).count();
  f.RssAfterKiB = RssKiB();
  const double cpu = CpuSeconds() - cpu0;
  f.CallsPerSecond = static_cast<double>(calls.load()) / wall;
  f.CpuUsPerCall = calls.load() ? cpu / static_cast<double>(calls.load()) * 1e6 : 0;
  f.Errors = errors.load();
  return f;
}

// A fixed pseudo-random spread of latencies from 50 us to about 50 ms.
struct TSpread {
  uint64_t State = 0x9E3779B97F4A7C15ull;
  uint64_t Next() {
    State ^= State << 13;
    State ^= State >> 7;
    State ^= State << 17;
    return 50'000 + State % 50'000'000;
  }
};

void RecordingFigures() {
  constexpr int Records = 20'000'000;
  narvo::TLatencyHistogram histogram;
  TSpread spread;
  std::vector<uint64_t> values(1 << 16);
  for (uint64_t& v : values) {
    v = spread.Next();
  }
  auto t0 = TClock::now();
  for (int i = 0; i < Records; ++i) {
    histogram.Record(values[static_cast<size_t>(i) & 0xFFFF]);
  }
  const double recordNs = std::chrono::duration<double, std::nano>(TClock::now() - t0).count() /
                          static_cast<double>(Records);
  std::printf("TLatencyHistogram::Record     %6.1f ns a value (%llu values, p99 %.2f ms)\n",
              recordNs, static_cast<unsigned long long>(histogram.Count()),
              static_cast<double>(histogram.ValueAtPercentile(99)) / 1e6);

  // A million calls as a ten-second run at 100 000 calls a second records them: the memory
  // must not grow with the calls.
  constexpr int Calls = 1'000'000;
  narvo::TLoadStats stats;
  narvo::TCallPhases phases;
  const std::string ok;
  const std::string refused = narvo::ErrorKinds::Refused;
  const long rss0 = RssKiB();
  long rssAt100k = 0;
  t0 = TClock::now();
  for (int i = 0; i < Calls; ++i) {
    const uint64_t v = values[static_cast<size_t>(i) & 0xFFFF];
    phases.FirstByte = v / 2;
    phases.Total = v - 1000;
    phases.Build = 20'000;
    phases.Parse = 15'000;
    stats.RecordCall(static_cast<uint64_t>(i) / 100'000, v, phases, i % 1000 == 0 ? refused : ok);
    if (i == 100'000) {
      rssAt100k = RssKiB();
    }
  }
  const double callNs = std::chrono::duration<double, std::nano>(TClock::now() - t0).count() /
                        static_cast<double>(Calls);
  const long rss1 = RssKiB();
  std::printf("TLoadStats::RecordCall        %6.1f ns a call (latency, 7 phases, second, kind)\n",
              callNs);
  std::printf("RSS recording 1 000 000 calls: %ld KiB before, %ld KiB after 100 000, %ld KiB "
              "after 1 000 000 (%+ld KiB over the last 900 000)\n",
              rss0, rssAt100k, rss1, rss1 - rssAt100k);
  if (stats.Calls != static_cast<uint64_t>(Calls)) {
    std::fprintf(stderr, "recording lost calls\n");
    std::exit(1);
  }
}

} // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  const int only = argc > 2 ? std::atoi(argv[2]) : 0; // one of the worker counts alone
  if (!(seconds > 0)) {
    std::fprintf(stderr, "usage: load_bench [seconds per measurement]\n");
    return 1;
  }
  const int port = StartServer();
  std::atexit(StopServer);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/calc";
  curl_global_init(CURL_GLOBAL_DEFAULT);

  // The request bytes the processor sends for the stress test's call, for the bare loop.
  const narvo::TStressTest test = AddTest(url);
  std::string request;
  {
    narvo::TSoapCallProcessor processor(url);
    narvo::MakeStressCall(processor, test);
    request = processor.Connector().InputStream()->Data;
  }
  const std::string action = narvo::StressSoapAction(test.Port, test.Operation);

  std::printf("load_bench: %.1f s per measurement, %zu-byte request, %zu-byte response, server "
              "in a child process\n\n",
              seconds, request.size(), ResponseBytes.size());
  std::printf("%7s  %-12s %11s %12s %10s %10s %7s  %s\n", "workers", "client", "calls/s",
              "CPU us/call", "RSS before", "RSS after", "errors", "runner/bare");
  bool belowAim = false;
  for (const int c : Concurrencies) {
    if (only > 0 && c != only) {
      continue;
    }
    // Other work on the machine comes and goes: each client runs three times, turn about, and its
    // better run counts.
    TFigures bare;
    TFigures runner;
    for (int round = 0; round < Rounds; ++round) {
      const TFigures b = BareLoop(url, request, action, c, seconds);
      bare = b.CallsPerSecond > bare.CallsPerSecond ? b : bare;
      const TFigures r = LoadRunner(url, c, seconds);
      runner = r.CallsPerSecond > runner.CallsPerSecond ? r : runner;
    }
    const double ratio = bare.CallsPerSecond > 0 ? runner.CallsPerSecond / bare.CallsPerSecond : 0;
    belowAim = belowAim || ratio < 0.8;
    std::printf("%7d  %-12s %11.0f %12.1f %7ld KiB %6ld KiB %7llu\n", c, "bare libcurl",
                bare.CallsPerSecond, bare.CpuUsPerCall, bare.RssBeforeKiB, bare.RssAfterKiB,
                static_cast<unsigned long long>(bare.Errors));
    std::printf("%7d  %-12s %11.0f %12.1f %7ld KiB %6ld KiB %7llu  %.2fx\n", c, "load runner",
                runner.CallsPerSecond, runner.CpuUsPerCall, runner.RssBeforeKiB, runner.RssAfterKiB,
                static_cast<unsigned long long>(runner.Errors), ratio);
  }
  std::printf("\n");
  RecordingFigures();
  std::printf("\naim: the load runner at 0.8x the bare loop's throughput or better at every "
              "concurrency: %s\n",
              belowAim ? "MISSED" : "met");
  return 0;
}
