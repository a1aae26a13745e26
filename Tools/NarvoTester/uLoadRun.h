// The load run: a stress test's call made over many connections at once, each with its own call
// processor, either back to back (the closed model) or on a schedule of start times (the open
// model, --rate), for a number of calls, for a time or along stages. The connections share a few
// threads (event loops of toolkit/HttpEngine), so thousands cost no more threads than two.
// Every call is measured (latency, libcurl's phases, our own build and parse time, bytes) and
// failures are counted by kind while the run goes on.
//
// Latency runs from the schedule's time (open model) or from the moment the request went out
// (closed model) to the moment its answer was noticed; the time a loop spends on other
// connections' answers is never in it. Where the tool itself sent a call late while a connection
// was free for it, the figures say so (TLoadStats::LateCalls).
//
// No Qt here: the command line and the window's Load page drive it. Start, Stop, Wait and
// Progress may be called from any thread; Report once Wait has said the run ended.
#pragma once

#include "uLoadReport.h"
#include "uLoadStats.h"
#include "uStressRun.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace narvo {

struct TLoadOptions {
  int Concurrency = 1;        // connections, each with its own processor
  int Threads = 0;            // event loops the connections share; 0: one per core
  uint64_t Calls = 0;         // measured calls in all (warm-up calls come on top); 0: no limit
  double DurationSeconds = 0; // the measured part's length; 0: no limit
  double RatePerSecond = 0;   // calls started per second by all workers together; 0: back to back
  double WarmupSeconds = 0;   // calls made first and left out of every figure
  std::string Endpoint; // where calls go; empty: where the stress run posts (StressEndpointOf)
  std::vector<std::string> Gates; // gate expressions, checked against the measured part
  // What the outputs must hold ("NAME=VALUE", "NAME~REGEX", uLoadExpect.h); a call whose
  // answer does not is a wrong_value error (missing_output when the output is not there).
  std::vector<std::string> Expectations;
  double TimeoutSeconds = 30; // for each call, connecting included
  // A CSV file whose first row names inputs and whose every further row gives one call's values
  // for them (uLoadCsv.h); the rows are used in turn, from the first again when calls outrun
  // them. Empty: every call sends the test's own values.
  std::string CsvFile;
  // "10s:50,1m:200,10s:0" (uLoadStages.h): the rate (with a rate set) or the connections in use
  // (without) ramp linearly to each target over its stage; the stages together are the run's
  // length. Empty: no stages.
  std::string Stages;
  // Keep the first call's request and answer (TLoadRun::FirstExchange) for printing.
  bool Verbose = false;
  friend bool operator==(const TLoadOptions&, const TLoadOptions&) = default;
};
// With neither Calls nor DurationSeconds the run makes the test's Cycles calls.

struct TLoadProgress {
  uint64_t Calls = 0; // measured calls finished so far, errors included
  uint64_t Errors = 0;
  double ElapsedSeconds = 0; // since the measured part started (0 during the warm-up)
  double RatePerSecond = 0;  // calls finished in the last whole second
  uint64_t P99Ns = 0;        // of the calls finished in the last whole second
  bool Warmup = false;
  bool Finished = false;
};

class TLoadRun {
public:
  // Raises std::invalid_argument for options that cannot make a run (no worker, a negative
  // figure, a gate or an expectation that does not parse).
  TLoadRun(TStressTest Test, TLoadOptions Options);
  // Stops the run if it still goes and waits for its workers.
  ~TLoadRun();
  TLoadRun(const TLoadRun&) = delete;
  TLoadRun& operator=(const TLoadRun&) = delete;

  // Starts the workers and returns. Each makes its processor before the first call; the
  // schedule starts once all are ready.
  void Start();
  // Asks every worker to finish the call in hand and end; returns at once.
  void Stop();
  // True once the run has ended (all workers done), false when Timeout passed first.
  bool Wait(std::chrono::milliseconds Timeout);
  TLoadProgress Progress() const;
  // What the run measured, with the gates checked; meant for after it ended.
  TLoadReport Report() const;
  // Why the run could not make its calls (a worker could not be set up, the endpoint is not an
  // http or https URL); empty when it could.
  const std::string& FatalError() const;

  const TLoadOptions& Options() const;
  // With Verbose: the first call's request and answer as the wire trace shows them (status line,
  // headers, body; passwords masked), once that call has ended; empty before or without Verbose.
  std::string FirstExchange() const;

private:
  struct TState;
  std::unique_ptr<TState> state_;
};

// The tool a report names as its maker.
inline constexpr const char* LoadToolName = "NarvoTester";

} // namespace narvo
