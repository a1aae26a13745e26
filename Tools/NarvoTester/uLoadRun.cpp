#include "uLoadRun.h"

#include "uBindingCall.h"
#include "uLoadCsv.h"
#include "uLoadExpect.h"
#include "uLoadOptions.h"
#include "uLoadStages.h"

#include "platform/Strings.h"

#include "runtime/uSoapProcessor.h"
#include "toolkit/HttpConnector.h"
#include "toolkit/HttpEngine.h"
#include "toolkit/HttpTransport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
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

// Longest single wait for a scheduled start or for a stage to want a connection, so a stop is
// seen soon.
constexpr auto SleepSlice = std::chrono::milliseconds(50);

// The kind of a call that failed with Error after its request was sent: a fault, what the
// transport reported, or an answer that is no SOAP envelope.
std::string FailureKind(const ISoapConnector& Connector, std::exception_ptr Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const ESoapCallException& e) {
    return ErrorKinds::Fault(e.FaultCode);
  } catch (...) {
  }
  THttpExchange exchange;
  if (!LastHttpExchange(Connector, exchange)) {
    return ErrorKinds::Transport;
  }
  switch (exchange.Failure) {
  case http::TFailure::Connect: return ErrorKinds::Refused;
  case http::TFailure::Timeout: return ErrorKinds::TimedOut;
  // The transport never sends such a call again: it is counted once, by how it died.
  case http::TFailure::ConnectionReset: return ErrorKinds::ConnectionReset;
  case http::TFailure::ConnectionClosed:
  // A connection that broke another way died all the same, and closed.
  case http::TFailure::Broken: return ErrorKinds::ConnectionClosed;
  case http::TFailure::None:
    // An answer came: an error status without a fault, or a 200 that is no envelope (an empty
    // body, a page, another SOAP version).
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

TClock::duration Seconds(double S) {
  return std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(S));
}

} // namespace

// The run: connections (each a processor of its own) spread over the engine's loops. Each
// connection makes its calls one after the other, from the completion of the one before, on its
// loop's thread; in the open model it takes the schedule's next start and waits for it on a
// timer. Each loop records into figures of its own, merged for progress and the report.
struct TLoadRun::TState {
  struct TLoopStats {
    std::mutex Mutex;
    TLoadStats Stats;
  };

  struct TConn {
    size_t Index = 0;
    int Loop = 0;
    std::unique_ptr<TSoapCallProcessor> Processor;
    TStressTest Test; // its own copy only where CSV rows change the inputs
    TClock::time_point Intended;
    TClock::time_point Begun;
    TClock::time_point FreeAt; // when the previous call's answer was noticed
    bool Warmup = false;
  };

  TStressTest Test;
  TLoadOptions Options;
  std::vector<TGate> Gates;
  std::string Url;
  std::vector<std::string> OutputNames;
  std::vector<TExpectation> Expectations;
  std::optional<TLoadCsv> Csv;
  std::vector<size_t> CsvRows; // for each CSV column, the index of its row in Test.Rows
  std::optional<TLoadPlan> Plan;
  bool Open = false;

  std::unique_ptr<http::THttpEngine> Engine;
  std::vector<std::unique_ptr<TConn>> Conns;
  std::vector<std::unique_ptr<TLoopStats>> LoopStats;

  std::atomic<bool> Stopping{false};
  std::atomic<uint64_t> ScheduleTicket{0}; // the open model's next start
  std::atomic<uint64_t> MeasuredTicket{0}; // measured calls handed out, for an exact count
  std::atomic<uint64_t> CsvTicket{0};
  std::atomic<uint64_t> CallsDone{0};
  std::atomic<uint64_t> ErrorsDone{0};

  // Guarded by Mutex. The times are set once, before the first call, and read by the loops
  // only after it.
  mutable std::mutex Mutex;
  std::condition_variable Changed;
  size_t Active = 0;
  bool Started = false;
  bool Go = false;
  bool Finished = false;
  TClock::time_point StartTime;
  TClock::time_point MeasuredStart;
  TClock::time_point EndTime; // when the last connection stopped calling
  bool HasEnd = false;
  TClock::time_point End; // no measured call starts from here on
  std::string StartedUtc;
  std::string Fatal;
  std::atomic<bool> WantFirst{false};
  std::string First; // guarded by Mutex

  void FinishConn(TConn&) {
    const auto stopped = TClock::now();
    std::lock_guard lock(Mutex);
    EndTime = std::max(EndTime, stopped);
    if (--Active == 0) {
      Finished = true;
      Changed.notify_all();
    }
  }

  // Whether connection C is one the stages want now (always, without stages or in the open
  // model, where the stages plan the rate).
  bool Wanted(const TConn& C, TClock::time_point Now) const {
    if (!Plan || Open) {
      return true;
    }
    const double t = std::chrono::duration<double>(Now - StartTime).count();
    return static_cast<double>(C.Index) < std::ceil(Plan->TargetAt(t) - 1e-9);
  }

  // The next call of C, or its end: on C's loop thread.
  void Next(TConn& C) {
    if (Stopping.load(std::memory_order_relaxed)) {
      FinishConn(C);
      return;
    }
    const auto now = TClock::now();
    if (HasEnd && now >= End && !Open) {
      FinishConn(C);
      return;
    }
    if (!Wanted(C, now)) {
      // Not wanted by the stages yet (or any more): look again shortly.
      Engine->PostAt(C.Loop, now + SleepSlice, [this, &C] { Next(C); });
      return;
    }
    TClock::time_point intended = now;
    if (Open) {
      const uint64_t k = ScheduleTicket.fetch_add(1, std::memory_order_relaxed);
      if (Plan) {
        const double at = Plan->TimeOfCall(k);
        if (at < 0) {
          FinishConn(C);
          return;
        }
        intended = StartTime + Seconds(at);
      } else {
        intended = StartTime + std::chrono::nanoseconds(static_cast<int64_t>(std::llround(
                                   static_cast<double>(k) * 1e9 / Options.RatePerSecond)));
      }
    }
    const bool warmup = intended < MeasuredStart;
    if (!warmup) {
      if (HasEnd && intended >= End) {
        FinishConn(C);
        return;
      }
      if (Options.Calls > 0 &&
          MeasuredTicket.fetch_add(1, std::memory_order_relaxed) >= Options.Calls) {
        FinishConn(C);
        return;
      }
    }
    C.Intended = intended;
    C.Warmup = warmup;
    if (intended > now) {
      WaitForStart(C);
      return;
    }
    Send(C);
  }

  // Early: wait for the schedule, in slices so that a stop is seen.
  void WaitForStart(TConn& C) {
    const auto now = TClock::now();
    if (Stopping.load(std::memory_order_relaxed)) {
      FinishConn(C);
      return;
    }
    if (now >= C.Intended) {
      Send(C);
      return;
    }
    Engine->PostAt(C.Loop, std::min(C.Intended, now + SleepSlice), [this, &C] { WaitForStart(C); });
  }

  void Send(TConn& C) {
    C.Begun = TClock::now();
    TSoapCallProcessor& p = *C.Processor;
    const TStressTest& test = Csv ? C.Test : Test;
    try {
      if (Csv) {
        const auto& values = Csv->Row(CsvTicket.fetch_add(1, std::memory_order_relaxed));
        for (size_t i = 0; i < values.size(); ++i) {
          C.Test.Rows[CsvRows[i]].Value = values[i];
        }
      }
      BeginStressCall(p, test);
      p.EndMethodAsync([this, &C](std::exception_ptr Error) { Answered(C, Error); }, Engine.get(),
                       C.Loop);
    } catch (const std::exception&) {
      // Nothing was sent: the request could not be made.
      TCallRecord record;
      record.Kind = ErrorKinds::Transport;
      const auto done = TClock::now();
      Record(C, record, done, done);
      C.FreeAt = done;
      Next(C);
    }
  }

  void Answered(TConn& C, std::exception_ptr Error) {
    TSoapCallProcessor& p = *C.Processor;
    const TStressTest& test = Csv ? C.Test : Test;
    THttpExchange exchange;
    const bool exchanged = LastHttpExchange(p.Connector(), exchange);
    const auto parseStart = TClock::now();
    TCallRecord record;
    if (Error) {
      record.Kind = FailureKind(p.Connector(), Error);
    } else {
      record.Kind = ReadOutputs(p, test);
    }
    const auto parsed = TClock::now();
    const auto answered = exchanged ? exchange.Answered : parsed;
    const auto sent = exchanged ? exchange.Sent : C.Begun;
    if (exchanged) {
      record.Phases.NameLookup = MicrosToNanos(exchange.Timings.NameLookupUs);
      record.Phases.Connect = MicrosToNanos(exchange.Timings.ConnectUs);
      record.Phases.TlsHandshake = MicrosToNanos(exchange.Timings.TlsUs);
      record.Phases.FirstByte = MicrosToNanos(exchange.Timings.FirstByteUs);
      record.Phases.Total = MicrosToNanos(exchange.Timings.TotalUs);
      record.BytesSent = static_cast<uint64_t>(std::max<int64_t>(0, exchange.Traffic.SentBytes));
      record.BytesReceived =
          static_cast<uint64_t>(std::max<int64_t>(0, exchange.Traffic.ReceivedBytes));
    }
    record.Phases.Build = Nanos(sent - C.Begun);
    record.Phases.Parse = Nanos(parsed - parseStart);
    if (Open) {
      // Late by the tool: from when the call could have gone (its time, or its connection
      // free, whichever came later) to when it went.
      record.LateNs = Nanos(sent - std::max(C.Intended, C.FreeAt));
    }
    if (WantFirst.load(std::memory_order_relaxed)) {
      KeepFirst(p);
    }
    Record(C, record, sent, answered);
    C.FreeAt = answered;
    Next(C);
  }

  // Reads the outputs as the stress run does and checks what the run expects of them: the error
  // kind, empty when all is well.
  std::string ReadOutputs(TSoapCallProcessor& Processor, const TStressTest& T) {
    try {
      TExpectOutcome outcome = TExpectOutcome::Met;
      if (T.Binding && !T.Binding->TesterShaped()) {
        const std::vector<std::string> lines = ReadBindingOutputs(Processor, T);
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
        return outcome == TExpectOutcome::WrongValue ? ErrorKinds::WrongValue
                                                     : ErrorKinds::MissingOutput;
      }
      return {};
    } catch (const std::exception&) {
      return ErrorKinds::MissingOutput;
    }
  }

  void KeepFirst(const TSoapCallProcessor& Processor) {
    std::string text;
    if (!WantFirst.exchange(false) || !LastHttpWireText(Processor.Connector(), text)) {
      return;
    }
    std::lock_guard lock(Mutex);
    First = std::move(text);
  }

  // Latency: from the schedule's time in the open model, from the moment the request went in the
  // closed one, to the moment the answer was noticed; never the time the loop then spent on
  // other connections' answers.
  void Record(TConn& C, TCallRecord& Rec, TClock::time_point Sent, TClock::time_point Answered) {
    if (C.Warmup) {
      return;
    }
    const auto from = Open ? C.Intended : Sent;
    Rec.LatencyNs = Nanos(Answered - from);
    Rec.Second = Nanos(Answered - MeasuredStart) / 1'000'000'000u;
    CallsDone.fetch_add(1, std::memory_order_relaxed);
    if (!Rec.Kind.empty()) {
      ErrorsDone.fetch_add(1, std::memory_order_relaxed);
    }
    TLoopStats& stats = *LoopStats[static_cast<size_t>(C.Loop)];
    std::lock_guard lock(stats.Mutex);
    stats.Stats.RecordCall(Rec);
  }

  TLoadStats Merged() const {
    TLoadStats all;
    for (const auto& loop : LoopStats) {
      std::lock_guard lock(loop->Mutex);
      all.Add(loop->Stats);
    }
    return all;
  }
};

TLoadRun::TLoadRun(TStressTest Test, TLoadOptions Options) : state_(std::make_unique<TState>()) {
  // The one check every way of giving options goes through (the command line, the test file,
  // the window).
  CheckLoadOptions(Options);
  TState& s = *state_;
  s.Open = Options.RatePerSecond > 0;
  if (!Options.Stages.empty()) {
    s.Plan.emplace(ParseStages(Options.Stages), s.Open ? Options.RatePerSecond : 0.0);
    if (!s.Open) {
      // The connections the stages want at most, all made before the first call.
      Options.Concurrency = std::max(
          Options.Concurrency, static_cast<int>(std::min(std::ceil(s.Plan->MaxTarget()), 1e6)));
    }
  }
  if (Options.Calls == 0 && Options.DurationSeconds == 0 && !s.Plan) {
    Options.Calls = Test.Cycles > 0 ? static_cast<uint64_t>(Test.Cycles) : 0;
  }
  for (const std::string& gate : Options.Gates) {
    try {
      s.Gates.push_back(ParseGate(gate));
    } catch (const std::exception& e) {
      throw std::invalid_argument("the gate \"" + gate + "\" cannot be read: " + e.what());
    }
  }
  s.Expectations = ParseExpectations(Options.Expectations);
  // An expected output is read back like an output row: one the test does not list becomes one
  // for the run, so its absence is a missing output as a listed one's is.
  for (const TExpectation& e : s.Expectations) {
    const std::string name(ExpectedOutputName(e));
    bool listed = false;
    for (const TGridRow& row : Test.Rows) {
      listed = listed || (IsOutputRow(row.Name) && OutputName(row.Name) == name);
    }
    if (!listed) {
      Test.Rows.push_back({"OUT " + name, ""});
    }
  }
  if (!Options.CsvFile.empty()) {
    std::vector<std::string> inputs;
    std::vector<size_t> rows;
    for (size_t i = 0; i < Test.Rows.size(); ++i) {
      if (!IsOutputRow(Test.Rows[i].Name)) {
        inputs.push_back(Test.Rows[i].Name);
        rows.push_back(i);
      }
    }
    s.Csv.emplace(TLoadCsv::Load(Options.CsvFile, inputs));
    for (size_t column : s.Csv->Columns()) {
      s.CsvRows.push_back(rows[column]);
    }
  }
  s.Url = Options.Endpoint.empty() ? StressEndpointOf(Test) : Options.Endpoint;
  for (const TGridRow& row : Test.Rows) {
    if (IsOutputRow(row.Name)) {
      s.OutputNames.push_back(OutputName(row.Name));
    }
  }
  s.WantFirst.store(Options.Verbose);
  s.Test = std::move(Test);
  s.Options = std::move(Options);
}

TLoadRun::~TLoadRun() {
  TState& s = *state_;
  Stop();
  // Calls still in flight end as the engine stops, their connections with them; only then do
  // the processors go.
  s.Engine.reset();
  s.Conns.clear();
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
  const auto fatal = [&s](const std::string& Why) {
    std::lock_guard lock(s.Mutex);
    s.Fatal = Why;
    s.Finished = true;
    s.Go = true;
    s.Changed.notify_all();
  };
  const bool noCalls = s.Options.Calls == 0 && s.Options.DurationSeconds == 0 && !s.Plan;
  if (!http::IsHttpUrl(s.Url) || noCalls) {
    fatal(noCalls ? "the test makes no call"
                  : "the endpoint must be an http or https URL: " + http::ScrubCredentials(s.Url));
    return;
  }
  const size_t count = static_cast<size_t>(s.Options.Concurrency);
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int loops = static_cast<int>(std::min<size_t>(
      count, static_cast<size_t>(s.Options.Threads > 0 ? s.Options.Threads : cores)));
  try {
    s.Engine = std::make_unique<http::THttpEngine>(loops);
    for (int l = 0; l < loops; ++l) {
      s.Engine->SetMaxConnections(l, count / static_cast<size_t>(loops) + 1);
      s.LoopStats.push_back(std::make_unique<TState::TLoopStats>());
    }
    const int32_t timeout = static_cast<int32_t>(std::min(
        std::llround(s.Options.TimeoutSeconds * 1000.0), static_cast<long long>(INT32_MAX)));
    for (size_t i = 0; i < count; ++i) {
      auto conn = std::make_unique<TState::TConn>();
      conn->Index = i;
      conn->Loop = static_cast<int>(i % static_cast<size_t>(loops));
      conn->Processor = std::make_unique<TSoapCallProcessor>(s.Url);
      PrepareStressProcessor(*conn->Processor, s.Test);
      // Connecting sets the processor's default time-out; ours goes on after it.
      conn->Processor->SetConnected(true);
      conn->Processor->SetTimeout(timeout);
      if (s.Csv) {
        conn->Test = s.Test;
      }
      s.Conns.push_back(std::move(conn));
    }
  } catch (const std::exception& e) {
    s.Engine.reset();
    s.Conns.clear();
    fatal(std::string("the connections could not be set up: ") + e.what());
    return;
  }
  {
    std::lock_guard lock(s.Mutex);
    s.Active = count;
    s.StartTime = TClock::now();
    s.StartedUtc = StartedUtcText(std::chrono::system_clock::now());
    s.MeasuredStart = s.StartTime + Seconds(s.Options.WarmupSeconds);
    if (s.Plan) {
      s.HasEnd = true;
      s.End = s.StartTime + Seconds(s.Plan->TotalSeconds());
    } else {
      s.HasEnd = s.Options.DurationSeconds > 0;
      s.End = s.MeasuredStart + Seconds(s.Options.DurationSeconds);
    }
    s.Go = true;
  }
  // Each loop starts its own connections in one task, so their first requests go out together.
  for (int l = 0; l < loops; ++l) {
    s.Engine->Post(l, [&s, l, loops] {
      for (size_t i = static_cast<size_t>(l); i < s.Conns.size(); i += static_cast<size_t>(loops)) {
        TState::TConn& c = *s.Conns[i];
        c.FreeAt = s.StartTime;
        s.Next(c);
      }
    });
  }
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
  if (current >= 1) {
    // The last whole second, from every loop's figures.
    TLoadSecond last;
    for (const auto& loop : s.LoopStats) {
      std::lock_guard lock(loop->Mutex);
      if (loop->Stats.Seconds.size() >= current) {
        const TLoadSecond& mine = loop->Stats.Seconds[current - 1];
        last.Calls += mine.Calls;
        last.Latency.Add(mine.Latency);
      }
    }
    p.RatePerSecond = static_cast<double>(last.Calls);
    p.P99Ns = last.Latency.ValueAtPercentile(99);
  } else if (p.ElapsedSeconds > 0) {
    const TLoadStats all = s.Merged();
    p.RatePerSecond = static_cast<double>(all.Calls) / p.ElapsedSeconds;
    p.P99Ns = all.Latency.ValueAtPercentile(99);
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
  report.Stats = s.Merged();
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

std::string TLoadRun::FirstExchange() const {
  std::lock_guard lock(state_->Mutex);
  return state_->First;
}

} // namespace narvo
