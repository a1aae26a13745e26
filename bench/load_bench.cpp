// The tester's load runner beside wrk, the figure users compare a load tool by: calls a second,
// CPU time a call, latency and memory a connection, at 16, 256 and 2 000 kept-alive connections.
//
//   load_bench [seconds [connections]]    whole seconds per measurement (default 3); connections:
//                                         16, 256 or 2000 alone
//   load_bench --ours seconds connections [threads]
//                                         our load runner alone, for a profiler
//
// The server is a one-thread epoll server (the tests' EventServer) in a process of its own,
// pinned to the last CPU, answering every call with the same Calc-like SOAP response; this
// process's CPU time (getrusage) and resident memory (VmRSS) are the client's alone. At each
// connection count, for the same seconds each:
//   - wrk -t1 with a Lua script that posts the very request the processor sends (captured from
//     one of its calls); its CPU time comes from wait4's rusage, its counts and latency from
//     its output;
//   - the load runner in this process (closed model) on one event loop, as wrk -t1 is, and on
//     one loop per core, the default; the warm-up second (the connects) is left out of CPU time;
//   - at 16 connections only, a bare libcurl loop (a thread and an easy handle per connection,
//     nothing recorded): what the processor and the recording cost above libcurl itself.
// Then the recording alone: TLatencyHistogram::Record and TLoadStats::RecordCall in ns each,
// and resident memory while a million calls are recorded (it must stay flat).
#include "BareCurl.h"
#include "EventServer.h"
#include "uLoadRun.h"
#include "uLoadStats.h"
#include "uStressRun.h"

#include "runtime/uSoapProcessor.h"
#include "toolkit/HttpEngine.h"

#include <curl/curl.h>

#include <malloc.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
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

constexpr int Connections[] = {16, 256, 2000};
constexpr int BareConnections = 16;
constexpr double CpuAim = 2.0;      // our CPU a call, at most this many times wrk's
constexpr double MemoryAimKiB = 64; // resident memory a connection, below this

double TimevalSeconds(const timeval& T) {
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_usec) * 1e-6;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return TimevalSeconds(u.ru_utime) + TimevalSeconds(u.ru_stime);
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

std::string Lower(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return Text;
}

// The server: this program again, exec'd with --serve so that it starts without this process's
// threads and memory (and runs natively when this one runs under valgrind). It writes its port
// to the pipe it is given and serves until killed or until this process dies.
pid_t serverPid = -1;
std::string selfPath;

[[noreturn]] void Serve(int PortFd) {
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  if (cpus > 1) {
    // One CPU of its own: the clients share the others and the figures move less.
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<int>(cpus - 1), &set);
    sched_setaffinity(0, sizeof set, &set);
  }
  narvo::test::EventServer server(ResponseBytes);
  const int port = server.Port();
  if (write(PortFd, &port, sizeof port) != sizeof port) {
    _exit(1);
  }
  close(PortFd);
  for (;;) {
    pause();
  }
}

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
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const std::string fd = std::to_string(fds[1]);
    execl(selfPath.c_str(), "load_bench", "--serve", fd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  int port = 0;
  if (read(fds[0], &port, sizeof port) != sizeof port || port <= 0) {
    std::fprintf(stderr, "the loopback server did not start\n");
    std::exit(1);
  }
  close(fds[0]);
  return port;
}

void StopServer() {
  if (serverPid > 0) {
    kill(serverPid, SIGTERM);
    waitpid(serverPid, nullptr, 0);
  }
}

narvo::TStressTest AddTest(const std::string& Url) {
  narvo::TStressTest test;
  test.URI = Url;
  test.Service = "Calc";
  test.Port = "CalcSoapPort";
  test.Operation = "Add";
  test.Rows = {{"a", "2"}, {"b", "3"}, {"OUT Result", ""}};
  return test;
}

// The request as the processor puts it on the wire for the stress test's call.
struct TRequest {
  std::vector<std::pair<std::string, std::string>> Headers; // Host and Content-Length left out
  std::string Body;
};

// One call of the processor to a listener here that keeps the bytes it reads and answers as the
// server does.
TRequest CaptureRequest(const narvo::TStressTest& Test) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    std::perror("capture listener");
    std::exit(1);
  }
  std::string raw;
  size_t headEnd = std::string::npos;
  std::thread peer([&] {
    const int c = accept(listener, nullptr, nullptr);
    if (c < 0) {
      return;
    }
    const timeval limit{5, 0};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buffer[4096];
    for (;;) {
      const ssize_t n = recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) {
        break;
      }
      raw.append(buffer, static_cast<size_t>(n));
      headEnd = raw.find("\r\n\r\n");
      if (headEnd == std::string::npos) {
        continue;
      }
      const std::string head = Lower(raw.substr(0, headEnd));
      const size_t at = head.find("content-length:");
      const size_t length = at == std::string::npos ? 0 : std::strtoul(&head[at + 15], nullptr, 10);
      if (raw.size() >= headEnd + 4 + length) {
        break;
      }
    }
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
        std::to_string(ResponseBytes.size()) + "\r\n\r\n" + ResponseBytes;
    [[maybe_unused]] const ssize_t sent = send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    close(c);
  });
  narvo::TStressTest test = Test;
  test.URI = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/calc";
  {
    narvo::TSoapCallProcessor processor(test.URI);
    narvo::MakeStressCall(processor, test);
  }
  peer.join();
  close(listener);
  if (headEnd == std::string::npos) {
    std::fprintf(stderr, "the processor's request did not arrive whole\n");
    std::exit(1);
  }
  TRequest request;
  request.Body = raw.substr(headEnd + 4);
  std::istringstream lines(raw.substr(0, headEnd));
  std::string line;
  std::getline(lines, line); // the request line
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    std::string name = line.substr(0, colon);
    const std::string lower = Lower(name);
    if (lower == "host" || lower == "content-length") {
      continue; // wrk writes its own
    }
    const size_t value = line.find_first_not_of(' ', colon + 1);
    request.Headers.emplace_back(name, value == std::string::npos ? "" : line.substr(value));
  }
  return request;
}

std::string LuaString(const std::string& Text) {
  std::string out = "\"";
  for (const unsigned char c : Text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      // Always three digits: a digit after a shorter escape would join it.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03u", static_cast<unsigned>(c));
      out += escape;
    }
  }
  return out + "\"";
}

// The Lua script that makes wrk post Request; static, so wrk formats it once.
std::string WrkScript(const TRequest& Request) {
  std::string lua = "wrk.method = \"POST\"\nwrk.body = " + LuaString(Request.Body) + "\n";
  for (const auto& [name, value] : Request.Headers) {
    lua += "wrk.headers[" + LuaString(name) + "] = " + LuaString(value) + "\n";
  }
  return lua;
}

struct TFigures {
  double CallsPerSecond = 0;
  double CpuUsPerCall = 0;
  double P50Us = -1; // -1: not measured
  double P99Us = -1;
  double KiBPerConnection = -1;
  uint64_t Errors = 0;
};

// "123.45us", "1.20ms", "2.00s" in microseconds; -1 when it is none of those.
double WrkDurationUs(const std::string& Text) {
  char* end = nullptr;
  const double value = std::strtod(Text.c_str(), &end);
  const std::string unit = end;
  if (unit == "us") {
    return value;
  }
  if (unit == "ms") {
    return value * 1e3;
  }
  if (unit == "s") {
    return value * 1e6;
  }
  if (unit == "m") {
    return value * 60e6;
  }
  return -1;
}

// Runs wrk -t1 for Seconds at Connections connections and reads its figures from its output
// and its CPU time from its rusage.
TFigures Wrk(const std::string& Url, const std::string& Script, int Connections, int Seconds) {
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  const std::string c = "-c" + std::to_string(Connections);
  const std::string d = "-d" + std::to_string(Seconds) + "s";
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execlp("wrk", "wrk", "-t1", c.c_str(), d.c_str(), "--latency", "-s", Script.c_str(),
           Url.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "wrk cannot run: %s (Debian: apt-get install wrk)\n",
                 std::strerror(errno));
    _exit(127);
  }
  close(fds[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "wrk failed:\n%s\n", output.c_str());
    std::exit(1);
  }
  TFigures f;
  uint64_t requests = 0;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first;
    std::string second;
    words >> first >> second;
    if (second == "requests") { // "123456 requests in 3.00s, 12.3MB read"
      requests = std::strtoull(first.c_str(), nullptr, 10);
    } else if (first == "Requests/sec:") {
      f.CallsPerSecond = std::strtod(second.c_str(), nullptr);
    } else if (first == "50%") {
      f.P50Us = WrkDurationUs(second);
    } else if (first == "99%") {
      f.P99Us = WrkDurationUs(second);
    } else if (first == "Non-2xx") { // "Non-2xx or 3xx responses: 12"
      f.Errors += std::strtoull(line.substr(line.rfind(':') + 1).c_str(), nullptr, 10);
    } else if (first == "Socket") { // "Socket errors: connect 0, read 0, write 0, timeout 0"
      for (std::string word; words >> word;) {
        f.Errors += std::strtoull(word.c_str(), nullptr, 10);
      }
    }
  }
  if (requests == 0 || f.CallsPerSecond == 0) {
    std::fprintf(stderr, "wrk's output has no request count:\n%s\n", output.c_str());
    std::exit(1);
  }
  const double cpu = TimevalSeconds(usage.ru_utime) + TimevalSeconds(usage.ru_stime);
  f.CpuUsPerCall = cpu / static_cast<double>(requests) * 1e6;
  return f;
}

TFigures LoadRunner(const std::string& Url, int Connections, int Threads, double Seconds) {
  narvo::TLoadOptions options;
  options.Concurrency = Connections;
  options.Threads = Threads;
  options.DurationSeconds = Seconds;
  options.WarmupSeconds = 1; // the connects, left out of every figure
  // What earlier runs freed goes back to the system first, so the growth is this run's.
  malloc_trim(0);
  const long rss0 = RssKiB();
  TFigures f;
  narvo::TLoadRun run(AddTest(Url), options);
  run.Start();
  while (run.Progress().Warmup || run.Progress().ElapsedSeconds == 0) {
    if (run.Wait(std::chrono::milliseconds(5))) {
      break;
    }
  }
  const double cpu0 = CpuSeconds();
  long rss = RssKiB();
  while (!run.Wait(std::chrono::milliseconds(100))) {
    rss = std::max(rss, RssKiB());
  }
  const double cpu = CpuSeconds() - cpu0;
  const narvo::TLoadReport report = run.Report();
  if (!run.FatalError().empty()) {
    std::fprintf(stderr, "load run: %s\n", run.FatalError().c_str());
    std::exit(1);
  }
  const narvo::TLoadStats& stats = report.Stats;
  f.CallsPerSecond = stats.ThroughputPerSecond();
  f.CpuUsPerCall = stats.Calls ? cpu / static_cast<double>(stats.Calls) * 1e6 : 0;
  f.P50Us = static_cast<double>(stats.Latency.ValueAtPercentile(50)) / 1e3;
  f.P99Us = static_cast<double>(stats.Latency.ValueAtPercentile(99)) / 1e3;
  f.KiBPerConnection = static_cast<double>(rss - rss0) / Connections;
  f.Errors = stats.Errors;
  return f;
}

TFigures BareLoop(const std::string& Url, const TRequest& Request, const std::string& Action,
                  int Connections, double Seconds) {
  std::atomic<uint64_t> calls{0};
  std::atomic<uint64_t> errors{0};
  std::atomic<bool> go{false};
  std::atomic<int> ready{0};
  TFigures f;
  TClock::time_point start;
  TClock::time_point end;
  std::vector<std::thread> threads;
  for (int t = 0; t < Connections; ++t) {
    threads.emplace_back([&] {
      bench::TBareCurl client(Url, Action, Request.Body);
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
  while (ready.load() < Connections) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double cpu0 = CpuSeconds();
  start = TClock::now();
  end =
      start + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(Seconds));
  go.store(true);
  for (auto& thread : threads) {
    thread.join();
  }
  const double wall = std::chrono::duration<double>(TClock::now() - start).count();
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

std::string Us(double Value) {
  if (Value < 0) {
    return "-";
  }
  char text[32];
  if (Value >= 10'000) {
    std::snprintf(text, sizeof text, "%.1f ms", Value / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.0f us", Value);
  }
  return text;
}

void PrintRow(int Connections, const char* Tool, const TFigures& F, const TFigures* Wrk) {
  char ratio[16] = "-";
  if (Wrk && Wrk->CpuUsPerCall > 0) {
    std::snprintf(ratio, sizeof ratio, "%.2fx", F.CpuUsPerCall / Wrk->CpuUsPerCall);
  }
  char memory[16] = "-";
  if (F.KiBPerConnection >= 0) {
    std::snprintf(memory, sizeof memory, "%.1f", F.KiBPerConnection);
  }
  std::printf("%6d  %-22s %9.0f %8.1f %7s %9s %9s %8s %7llu\n", Connections, Tool, F.CallsPerSecond,
              F.CpuUsPerCall, ratio, Us(F.P50Us).c_str(), Us(F.P99Us).c_str(), memory,
              static_cast<unsigned long long>(F.Errors));
  std::fflush(stdout);
}

std::string SelfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    std::perror("readlink /proc/self/exe");
    std::exit(1);
  }
  return std::string(path, static_cast<size_t>(n));
}

// Our runner alone, for a profiler: its figures and nothing else.
int OursAlone(int argc, char** argv) {
  const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
  const int connections = argc > 3 ? std::atoi(argv[3]) : 16;
  const int threads = argc > 4 ? std::atoi(argv[4]) : 1;
  if (!(seconds > 0) || connections <= 0 || threads < 0) {
    std::fprintf(stderr, "usage: load_bench --ours seconds connections [threads]\n");
    return 1;
  }
  // The server child inherits the limit; the runner's engine raises its own.
  narvo::http::THttpEngine::EnsureFileLimit(static_cast<size_t>(connections));
  const std::string url = "http://127.0.0.1:" + std::to_string(StartServer()) + "/calc";
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const TFigures f = LoadRunner(url, connections, threads, seconds);
  PrintRow(connections, "load runner", f, nullptr);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) {
    Serve(std::atoi(argv[2]));
  }
  selfPath = SelfPath();
  std::atexit(StopServer);
  if (argc > 1 && std::strcmp(argv[1], "--ours") == 0) {
    return OursAlone(argc, argv);
  }
  // Whole seconds: wrk takes no fraction.
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 3;
  const int only = argc > 2 ? std::atoi(argv[2]) : 0; // one of the connection counts alone
  if (seconds < 1) {
    std::fprintf(stderr, "usage: load_bench [whole seconds per measurement [connections]]\n");
    return 1;
  }
  // The server child and wrk inherit the limit; the runner's engine raises its own.
  narvo::http::THttpEngine::EnsureFileLimit(
      static_cast<size_t>(*std::max_element(std::begin(Connections), std::end(Connections))));
  const int port = StartServer();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/calc";
  curl_global_init(CURL_GLOBAL_DEFAULT);

  const narvo::TStressTest test = AddTest(url);
  const TRequest request = CaptureRequest(test);
  char scriptPath[] = "/tmp/load_bench_XXXXXX.lua";
  const int scriptFd = mkstemps(scriptPath, 4);
  const std::string script = WrkScript(request);
  if (scriptFd < 0 ||
      write(scriptFd, script.data(), script.size()) != static_cast<ssize_t>(script.size())) {
    std::perror("the wrk script");
    return 1;
  }
  close(scriptFd);
  const std::string action = narvo::StressSoapAction(test.Port, test.Operation);

  std::printf("load_bench: %d s per measurement, %zu-byte request body and %zu headers, "
              "%zu-byte response body, one-thread epoll server in a process of its own\n"
              "CPU us/call: the client's user and system time over the measured part; x wrk: "
              "that over wrk's; KB/conn: resident growth over connections\n\n",
              seconds, request.Body.size(), request.Headers.size(), ResponseBytes.size());
  std::printf("%6s  %-22s %9s %8s %7s %9s %9s %8s %7s\n", "conns", "tool", "calls/s", "CPU us",
              "x wrk", "p50", "p99", "KB/conn", "errors");
  struct TAim {
    int Connections;
    double Ratio;
  };
  std::vector<TAim> cpuAims;
  std::optional<std::pair<int, double>> memoryAim; // at the most connections measured
  for (const int n : Connections) {
    if (only > 0 && n != only) {
      continue;
    }
    const TFigures wrk = Wrk(url, scriptPath, n, seconds);
    PrintRow(n, "wrk -t1", wrk, nullptr);
    const TFigures one = LoadRunner(url, n, 1, seconds);
    PrintRow(n, "load runner, 1 loop", one, &wrk);
    const TFigures all = LoadRunner(url, n, 0, seconds);
    PrintRow(n, "load runner, per core", all, &wrk);
    if (n == BareConnections) {
      PrintRow(n, "bare libcurl threads", BareLoop(url, request, action, n, seconds), &wrk);
    }
    cpuAims.push_back({n, one.CpuUsPerCall / wrk.CpuUsPerCall});
    memoryAim = {n, std::max(one.KiBPerConnection, all.KiBPerConnection)};
  }
  unlink(scriptPath);
  std::printf("\n");
  RecordingFigures();
  std::printf("\n");
  for (const TAim& aim : cpuAims) {
    std::printf("aim: CPU per call <= %.0fx wrk at %d connections: %s (%.2fx, on one loop)\n",
                CpuAim, aim.Connections, aim.Ratio <= CpuAim ? "met" : "not met", aim.Ratio);
  }
  if (memoryAim) {
    std::printf("aim: memory per connection < %.0f KB: %s (%.1f KB, at %d connections)\n",
                MemoryAimKiB, memoryAim->second < MemoryAimKiB ? "met" : "not met",
                memoryAim->second, memoryAim->first);
  }
  return 0;
}
