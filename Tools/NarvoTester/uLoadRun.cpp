#include "uLoadRun.h"

#include "uBindingCall.h"
#include "uLoadExpect.h"

#include "platform/Strings.h"

#include "runtime/uSoapProcessor.h"
#include "toolkit/HttpConnector.h"
#include "toolkit/HttpTransport.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace narvo {

namespace {

using TClock = std::chrono::steady_clock;

uint64_t Nanos(TClock::duration Span) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Span).count();
  return ns < 0 ? 0 : static_cast<uint64_t>(ns);
}

uint64_t MicrosToNanos(int64_t Us) {
  return Us < 0 ? 0 : static_cast<uint64_t>(Us) * 1000u;
}

// A worker's stack holds one call: the processor, libcurl and, for https, the TLS handshake.
// Hundreds of workers with the default 8 MiB each would reserve gigabytes for nothing.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr size_t WorkerStackBytes = size_t{4} << 20; // instrumented frames are larger
#else
constexpr size_t WorkerStackBytes = size_t{512} << 10;
#endif

// Records a worker keeps before handing them to the shared figures: one lock per batch, not per
// call. A batch also goes when it is this old, so progress stays current at low rates.
constexpr size_t BatchSize = 64;
constexpr auto FlushAfter = std::chrono::milliseconds(100);
// Longest single sleep while waiting for a scheduled start, so a stop is seen soon.
constexpr auto SleepSlice = std::chrono::milliseconds(50);

// Where a call stood when it failed: what it raised means different things at each step.
enum class TStage { Build, Exchange, Parse, Outputs };

// The HTTP connector with a stopwatch around its exchange. Everything before EndMessage is
// building the request, everything after it reading the answer; the stage tells the classifier
// which step a failure came from.
class TTimedConnector final : public ISoapConnector {
public:
  explicit TTimedConnector(std::shared_ptr<ISoapConnector> Inner) : inner_(std::move(Inner)) {}

  Variant GetProperty(std::string_view Name) const override { return inner_->GetProperty(Name); }
  void SetProperty(std::string_view Name, const Variant& Value) override {
    inner_->SetProperty(Name, Value);
  }
  void ConnectWSML() override { inner_->ConnectWSML(); }
  void BeginMessageWSML() override {
    Stage = TStage::Build;
    inner_->BeginMessageWSML();
  }
  std::shared_ptr<TByteStream> InputStream() override { return inner_->InputStream(); }
  void EndMessage() override {
    Sent = TClock::now();
    Stage = TStage::Exchange;
    inner_->EndMessage();
    Answered = TClock::now();
    Stage = TStage::Parse;
  }
  std::shared_ptr<TByteStream> OutputStream() override { return inner_->OutputStream(); }
  void Reset() override { inner_->Reset(); }

  const ISoapConnector& Inner() const { return *inner_; }

  TStage Stage = TStage::Build;
  TClock::time_point Sent;
  TClock::time_point Answered;

private:
  std::shared_ptr<ISoapConnector> inner_;
};

// The kind of a failure the transport reported, from the connector's own account of it.
std::string ExchangeErrorKind(const TTimedConnector& Connector) {
  THttpExchange exchange;
  if (!LastHttpExchange(Connector.Inner(), exchange)) {
    return ErrorKinds::Transport;
  }
  switch (exchange.Failure) {
  case http::TFailure::Connect: return ErrorKinds::Refused;
  case http::TFailure::Timeout: return ErrorKinds::TimedOut;
  // The transport never sends such a call again: it is counted once, by how it died.
  case http::TFailure::ConnectionReset: return ErrorKinds::ConnectionReset;
  case http::TFailure::ConnectionClosed: return ErrorKinds::ConnectionClosed;
  case http::TFailure::None:
    // A response came: an error status, or a 200 without a body (which is no envelope).
    return exchange.Status == 200 ? std::string(ErrorKinds::NotEnvelope)
                                  : ErrorKinds::HttpStatus(static_cast<int>(exchange.Status));
  default: return ErrorKinds::Transport;
  }
}

std::string StartedUtcText(std::chrono::system_clock::time_point When) {
  const std::time_t t = std::chrono::system_clock::to_time_t(When);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  char text[32];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, n);
}

void CheckFigure(double Value, const char* What) {
  if (!(Value >= 0) || !std::isfinite(Value)) {
    throw std::invalid_argument(std::string(What) + " must be a number of 0 or more");
  }
}

struct TRecord {
  uint64_t Second = 0;
  uint64_t LatencyNs = 0;
  TCallPhases Phases;
  std::string Kind; // empty for a call that succeeded; its buffer is reused from call to call
};

} // namespace

struct TLoadRun::TState {
  struct TWorker {
    TState* State = nullptr;
    pthread_t Thread{};
    bool Joinable = false;
    std::array<TRecord, BatchSize> Batch;
    size_t Pending = 0;
    TClock::time_point LastFlush;
  };

  TStressTest Test;
  TLoadOptions Options;
  std::vector<TGate> Gates;
  std::string Url;
  std::vector<std::string> OutputNames;
  std::vector<TExpectation> Expectations;
  std::vector<std::unique_ptr<TWorker>> Workers;

  std::atomic<bool> Stopping{false};
  std::atomic<uint64_t> ScheduleTicket{0}; // the open model's next start
  std::atomic<uint64_t> MeasuredTicket{0}; // measured calls handed out, for an exact count
  std::atomic<uint64_t> CallsDone{0};
  std::atomic<uint64_t> ErrorsDone{0};

  // Guarded by Mutex. The times are set once, before Go, and read by workers only after it.
  mutable std::mutex Mutex;
  std::condition_variable Changed;
  size_t Expected = 0; // workers started
  size_t Ready = 0;
  size_t Active = 0;
  bool Started = false;
  bool Go = false;
  bool Finished = false;
  TClock::time_point StartTime;
  TClock::time_point MeasuredStart;
  TClock::time_point EndTime; // when the last worker stopped calling
  bool HasEnd = false;
  TClock::time_point End; // no measured call starts from here on
  std::string StartedUtc;
  std::string Fatal;

  mutable std::mutex StatsMutex;
  TLoadStats Stats;

  void Fail(const std::string& Why) {
    {
      std::lock_guard lock(Mutex);
      if (Fatal.empty()) {
        Fatal = Why;
      }
    }
    Stopping.store(true);
  }

  // The schedule starts when the last worker is ready (or when no more will come).
  void ReleaseIfAllReadyLocked() {
    if (Go || Ready < Expected) {
      return;
    }
    StartTime = TClock::now();
    StartedUtc = StartedUtcText(std::chrono::system_clock::now());
    MeasuredStart = StartTime + std::chrono::duration_cast<TClock::duration>(
                                    std::chrono::duration<double>(Options.WarmupSeconds));
    HasEnd = Options.DurationSeconds > 0;
    End = MeasuredStart + std::chrono::duration_cast<TClock::duration>(
                              std::chrono::duration<double>(Options.DurationSeconds));
    Go = true;
    Changed.notify_all();
  }

  static void* ThreadMain(void* Arg) {
    auto* worker = static_cast<TWorker*>(Arg);
    worker->State->RunWorker(*worker);
    return nullptr;
  }

  void RunWorker(TWorker& W) {
    std::shared_ptr<TTimedConnector> connector;
    std::unique_ptr<TSoapCallProcessor> processor;
    try {
      connector = std::make_shared<TTimedConnector>(CreateHttpConnector());
      processor = std::make_unique<TSoapCallProcessor>(Url, connector);
      PrepareStressProcessor(*processor, Test);
      // Connecting sets the processor's default time-out; ours goes on after it.
      processor->SetConnected(true);
      processor->SetTimeout(static_cast<int32_t>(std::min(
          std::llround(Options.TimeoutSeconds * 1000.0), static_cast<long long>(INT32_MAX))));
    } catch (const std::exception& e) {
      Fail(std::string("a worker could not be set up: ") + e.what());
      processor.reset();
    }
    {
      std::unique_lock lock(Mutex);
      ++Ready;
      ReleaseIfAllReadyLocked();
      Changed.wait(lock, [this] { return Go; });
    }
    W.LastFlush = TClock::now();
    if (processor) {
      CallLoop(W, *processor, *connector);
    }
    Flush(W);
    const auto stopped = TClock::now();
    processor.reset(); // closes the connection before the run counts as ended
    connector.reset();
    std::lock_guard lock(Mutex);
    EndTime = std::max(EndTime, stopped);
    if (--Active == 0) {
      Finished = true;
      Changed.notify_all();
    }
  }

  void CallLoop(TWorker& W, TSoapCallProcessor& Processor, TTimedConnector& Connector) {
    const bool open = Options.RatePerSecond > 0;
    const double intervalNs = open ? 1e9 / Options.RatePerSecond : 0.0;
    while (!Stopping.load(std::memory_order_relaxed)) {
      TClock::time_point intended;
      if (open) {
        const uint64_t k = ScheduleTicket.fetch_add(1, std::memory_order_relaxed);
        intended = StartTime + std::chrono::nanoseconds(static_cast<int64_t>(
                                   std::llround(static_cast<double>(k) * intervalNs)));
      } else {
        intended = TClock::now();
      }
      const bool warmup = intended < MeasuredStart;
      if (!warmup) {
        if (HasEnd && intended >= End) {
          break;
        }
        if (Options.Calls > 0 &&
            MeasuredTicket.fetch_add(1, std::memory_order_relaxed) >= Options.Calls) {
          break;
        }
      }
      if (open) {
        // Early: wait for the schedule. Late (the server or the workers fell behind): go at
        // once, and the lateness counts in this call's latency.
        for (auto now = TClock::now(); now < intended; now = TClock::now()) {
          if (Stopping.load(std::memory_order_relaxed)) {
            return;
          }
          std::this_thread::sleep_until(std::min(intended, now + SleepSlice));
        }
      }
      const auto begun = open ? TClock::now() : intended;
      TRecord& record = W.Batch[W.Pending];
      const bool failed = MakeCall(Processor, Connector, begun, record);
      const auto done = TClock::now();
      if (warmup) {
        continue;
      }
      record.LatencyNs = Nanos(done - intended);
      record.Second = Nanos(done - MeasuredStart) / 1'000'000'000u;
      record.Phases.Parse = Connector.Stage >= TStage::Parse ? Nanos(done - Connector.Answered) : 0;
      CallsDone.fetch_add(1, std::memory_order_relaxed);
      if (failed) {
        ErrorsDone.fetch_add(1, std::memory_order_relaxed);
      }
      if (++W.Pending == BatchSize || done - W.LastFlush >= FlushAfter) {
        Flush(W);
      }
    }
  }

  // One call of the test, its outputs read back as the stress run reads them. Fills Record's
  // kind and phases (Parse is finished by the caller, who holds the end time); true when it
  // failed.
  bool MakeCall(TSoapCallProcessor& Processor, TTimedConnector& Connector, TClock::time_point Begun,
                TRecord& Record) {
    Record.Kind.clear();
    Record.Phases = TCallPhases{};
    try {
      MakeStressCall(Processor, Test);
      Connector.Stage = TStage::Outputs;
      TExpectOutcome outcome = TExpectOutcome::Met;
      if (Test.Binding && !Test.Binding->TesterShaped()) {
        const std::vector<std::string> lines = ReadBindingOutputs(Processor, Test);
        if (!Expectations.empty()) {
          outcome =
              CheckExpectations(Expectations, [&lines](std::string_view Name, std::string& Value) {
                return OutputValueFromLines(lines, Name, Value);
              });
        }
      } else {
        for (const std::string& name : OutputNames) {
          (void)Processor.GetOutputParam(name);
        }
        if (!Expectations.empty()) {
          outcome = CheckExpectations(
              Expectations, [&Processor](std::string_view Name, std::string& Value) {
                Value = Utf16ToUtf8(Processor.GetOutputParam(std::string(Name)).AsWideString());
                return true;
              });
        }
      }
      if (outcome != TExpectOutcome::Met) {
        Record.Kind = outcome == TExpectOutcome::WrongValue ? ErrorKinds::WrongValue
                                                            : ErrorKinds::MissingOutput;
      }
    } catch (const ESoapCallException& e) {
      Record.Kind = ErrorKinds::Fault(e.FaultCode);
    } catch (const EOleException&) {
      switch (Connector.Stage) {
      case TStage::Exchange: Record.Kind = ExchangeErrorKind(Connector); break;
      case TStage::Parse: Record.Kind = ErrorKinds::NotEnvelope; break;
      case TStage::Outputs: Record.Kind = ErrorKinds::MissingOutput; break;
      case TStage::Build: Record.Kind = ErrorKinds::Transport; break;
      }
    } catch (const std::exception&) {
      Record.Kind =
          Connector.Stage == TStage::Outputs ? ErrorKinds::MissingOutput : ErrorKinds::Transport;
    }
    if (Connector.Stage >= TStage::Exchange) {
      Record.Phases.Build = Nanos(Connector.Sent - Begun);
      THttpExchange exchange;
      if (LastHttpExchange(Connector.Inner(), exchange)) {
        Record.Phases.NameLookup = MicrosToNanos(exchange.Timings.NameLookupUs);
        Record.Phases.Connect = MicrosToNanos(exchange.Timings.ConnectUs);
        Record.Phases.TlsHandshake = MicrosToNanos(exchange.Timings.TlsUs);
        Record.Phases.FirstByte = MicrosToNanos(exchange.Timings.FirstByteUs);
        Record.Phases.Total = MicrosToNanos(exchange.Timings.TotalUs);
      }
    }
    return !Record.Kind.empty();
  }

  void Flush(TWorker& W) {
    W.LastFlush = TClock::now();
    if (W.Pending == 0) {
      return;
    }
    std::lock_guard lock(StatsMutex);
    for (size_t i = 0; i < W.Pending; ++i) {
      const TRecord& r = W.Batch[i];
      Stats.RecordCall(r.Second, r.LatencyNs, r.Phases, r.Kind);
    }
    W.Pending = 0;
  }
};

TLoadRun::TLoadRun(TStressTest Test, TLoadOptions Options) : state_(std::make_unique<TState>()) {
  if (Options.Concurrency < 1) {
    throw std::invalid_argument("the concurrency must be 1 or more");
  }
  CheckFigure(Options.DurationSeconds, "the duration");
  CheckFigure(Options.RatePerSecond, "the rate");
  CheckFigure(Options.WarmupSeconds, "the warm-up");
  CheckFigure(Options.TimeoutSeconds, "the time-out");
  if (Options.Calls == 0 && Options.DurationSeconds == 0) {
    Options.Calls = Test.Cycles > 0 ? static_cast<uint64_t>(Test.Cycles) : 0;
  }
  for (const std::string& gate : Options.Gates) {
    try {
      state_->Gates.push_back(ParseGate(gate));
    } catch (const std::exception& e) {
      throw std::invalid_argument("the gate \"" + gate + "\" cannot be read: " + e.what());
    }
  }
  state_->Expectations = ParseExpectations(Options.Expectations);
  // An expected output is read back like an output row: one the test does not list becomes one
  // for the run, so its absence is a missing output as a listed one's is.
  for (const TExpectation& e : state_->Expectations) {
    const std::string name(ExpectedOutputName(e));
    bool listed = false;
    for (const TGridRow& row : Test.Rows) {
      listed = listed || (IsOutputRow(row.Name) && OutputName(row.Name) == name);
    }
    if (!listed) {
      Test.Rows.push_back({"OUT " + name, ""});
    }
  }
  state_->Url = Options.Endpoint.empty() ? StressEndpointOf(Test) : Options.Endpoint;
  for (const TGridRow& row : Test.Rows) {
    if (IsOutputRow(row.Name)) {
      state_->OutputNames.push_back(OutputName(row.Name));
    }
  }
  state_->Test = std::move(Test);
  state_->Options = std::move(Options);
}

TLoadRun::~TLoadRun() {
  Stop();
  for (const auto& worker : state_->Workers) {
    if (worker->Joinable) {
      pthread_join(worker->Thread, nullptr);
    }
  }
}

void TLoadRun::Start() {
  TState& s = *state_;
  {
    std::lock_guard lock(s.Mutex);
    if (s.Started) {
      throw std::logic_error("a load run starts once");
    }
    s.Started = true;
  }
  const bool noCalls = s.Options.Calls == 0 && s.Options.DurationSeconds == 0;
  if (!http::IsHttpUrl(s.Url) || noCalls) {
    std::lock_guard lock(s.Mutex);
    s.Fatal = noCalls
                  ? "the test makes no call"
                  : "the endpoint must be an http or https URL: " + http::ScrubCredentials(s.Url);
    s.Finished = true;
    s.Go = true;
    s.Changed.notify_all();
    return;
  }
  const size_t count = static_cast<size_t>(s.Options.Concurrency);
  {
    std::lock_guard lock(s.Mutex);
    s.Expected = count;
    s.Active = count;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, WorkerStackBytes);
  for (size_t i = 0; i < count; ++i) {
    auto worker = std::make_unique<TState::TWorker>();
    worker->State = &s;
    const int rc = pthread_create(&worker->Thread, &attr, &TState::ThreadMain, worker.get());
    if (rc != 0) {
      s.Fail("cannot start worker " + std::to_string(i + 1) + " of " + std::to_string(count));
      std::lock_guard lock(s.Mutex);
      s.Expected = i;
      s.Active = i;
      if (i == 0) {
        s.Finished = true;
        s.Go = true;
        s.Changed.notify_all();
      } else {
        s.ReleaseIfAllReadyLocked();
      }
      break;
    }
    worker->Joinable = true;
    s.Workers.push_back(std::move(worker));
  }
  pthread_attr_destroy(&attr);
}

void TLoadRun::Stop() {
  state_->Stopping.store(true);
}

bool TLoadRun::Wait(std::chrono::milliseconds Timeout) {
  TState& s = *state_;
  std::unique_lock lock(s.Mutex);
  return s.Changed.wait_for(lock, Timeout, [&s] { return s.Finished; });
}

TLoadProgress TLoadRun::Progress() const {
  const TState& s = *state_;
  TLoadProgress p;
  p.Calls = s.CallsDone.load(std::memory_order_relaxed);
  p.Errors = s.ErrorsDone.load(std::memory_order_relaxed);
  TClock::time_point now;
  TClock::time_point measuredStart;
  {
    std::lock_guard lock(s.Mutex);
    if (!s.Go) {
      p.Warmup = s.Options.WarmupSeconds > 0;
      return p;
    }
    p.Finished = s.Finished;
    now = s.Finished ? std::max(s.EndTime, s.MeasuredStart) : TClock::now();
    measuredStart = s.MeasuredStart;
  }
  if (now < measuredStart) {
    p.Warmup = true;
    return p;
  }
  p.ElapsedSeconds = std::chrono::duration<double>(now - measuredStart).count();
  const auto current = static_cast<size_t>(p.ElapsedSeconds);
  std::lock_guard lock(s.StatsMutex);
  if (current >= 1 && s.Stats.Seconds.size() >= current) {
    const TLoadSecond& last = s.Stats.Seconds[current - 1];
    p.RatePerSecond = static_cast<double>(last.Calls);
    p.P99Ns = last.Latency.ValueAtPercentile(99);
  } else if (p.ElapsedSeconds > 0) {
    p.RatePerSecond = static_cast<double>(s.Stats.Calls) / p.ElapsedSeconds;
    p.P99Ns = s.Stats.Latency.ValueAtPercentile(99);
  }
  return p;
}

TLoadReport TLoadRun::Report() const {
  const TState& s = *state_;
  TLoadReport report;
  report.Info.Tool = LoadToolName;
  report.Info.Endpoint = http::ScrubCredentials(s.Url);
  report.Info.Service = s.Test.Service;
  report.Info.Port = s.Test.Port;
  report.Info.Operation = s.Test.Operation;
  report.Info.Concurrency = s.Options.Concurrency;
  report.Info.RatePerSecond = s.Options.RatePerSecond;
  report.Info.WarmupSeconds = s.Options.WarmupSeconds;
  report.Info.Runners = 1;
  double duration = 0;
  {
    std::lock_guard lock(s.Mutex);
    report.Info.StartedUtc = s.StartedUtc;
    // A timed run lasts its time: a call still in hand then is counted, but a straggler (a call
    // waiting out its time-out) does not stretch the time the throughput is taken over.
    const TClock::time_point ended = s.HasEnd ? std::min(s.EndTime, s.End) : s.EndTime;
    if (s.Go && ended > s.MeasuredStart) {
      duration = std::chrono::duration<double>(ended - s.MeasuredStart).count();
    }
  }
  {
    std::lock_guard lock(s.StatsMutex);
    report.Stats = s.Stats;
  }
  report.Stats.DurationSeconds = duration;
  report.Gates = EvaluateGates(s.Gates, report.Stats);
  return report;
}

const std::string& TLoadRun::FatalError() const {
  return state_->Fatal;
}

const TLoadOptions& TLoadRun::Options() const {
  return state_->Options;
}

} // namespace narvo
