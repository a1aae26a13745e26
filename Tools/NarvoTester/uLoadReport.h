// What a load run hands on: the JSON report (totals, percentiles, the per-second series, gate
// results and the histograms themselves, so reports of runners that ran side by side merge
// exactly), a CSV of the seconds, JUnit XML of the gates for CI, the summary printed at the end
// of a run and the one-line progress shown while it runs.
#pragma once

#include "platform/Exception.h"
#include "uLoadGates.h"
#include "uLoadStats.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace narvo {

// A report that cannot be read: not JSON, a key missing or of the wrong kind, numbers that do
// not agree with each other, or histograms in a bucketing this program does not use.
class ELoadReportError : public Exception {
public:
  using Exception::Exception;
};

struct TLoadRunInfo {
  std::string Tool = "NarvoTester";
  std::string Endpoint;
  std::string Service, Port, Operation;
  int Concurrency = 1;
  double RatePerSecond = 0; // 0: closed model (each worker sends when its last call is answered)
  double WarmupSeconds = 0;
  std::string StartedUtc; // ISO 8601
  int Runners = 1;        // how many runners' reports were merged into this one
  friend bool operator==(const TLoadRunInfo&, const TLoadRunInfo&) = default;
};

struct TLoadReport {
  TLoadRunInfo Info;
  TLoadStats Stats;
  std::vector<TGateResult> Gates;
  friend bool operator==(const TLoadReport&, const TLoadReport&) = default;
};

// The bucketing the report's histograms are written in; a reader refuses any other.
inline constexpr const char* LoadHistogramFormat = "log2-256-ns-v1";

std::string LoadReportJson(const TLoadReport& Report);
// Rebuilds the report LoadReportJson wrote, equal to it in every field. ELoadReportError says
// what is wrong with anything else.
TLoadReport ReadLoadReportJson(std::string_view Text);

// The reports of runners that ran side by side, as one: the statistics added up, the first
// report's run information with the runners, concurrency and rate summed. Gates are left out
// for the caller to evaluate again on the merged statistics. ELoadReportError when there is
// none, or when the counts would add up past 2^64.
TLoadReport MergeLoadReports(const std::vector<TLoadReport>& Reports);
// One more report into a merge, as MergeLoadReports adds each after the first, so reports can
// be merged one at a time as they are read. ELoadReportError, with Merged unchanged, when the
// counts would add up past 2^64.
void AddToMergedLoadReport(TLoadReport& Merged, const TLoadReport& Report);

// "second,calls,errors,throughput_per_s,p50_us,p99_us,max_us,bytes_sent,bytes_received" and
// one row per second.
std::string LoadReportCsv(const TLoadStats& Stats);

// JUnit XML: one test suite, one test case per gate, a failure element on each failing gate,
// and the run's totals as the suite's properties (under the JSON report's names).
std::string GateResultsJUnit(const TLoadReport& Report);

// The summary printed at the end of a run: calls, errors by kind, throughput, bytes both ways
// and their rate, latency percentiles with mean and standard deviation, the calls the tool
// itself sent late, the phases and the gates.
std::string LoadSummaryText(const TLoadReport& Report);

// The report files a run or a merge writes, one entry each, so that every place that names,
// writes, reads or lists them takes them from here.
struct TLoadReportFormat {
  const char* Name;      // as the command line names it: "json", "csv", "junit"
  const char* Extension; // the usual one of its files: ".json"
  std::string (*Write)(const TLoadReport& Report);
  TLoadReport (*Read)(std::string_view Text); // nullptr: not read back
  const char* Help;                           // one sentence for the usage text
};
std::span<const TLoadReportFormat> LoadReportFormats();
// The format named Name, or nullptr.
const TLoadReportFormat* FindLoadReportFormat(std::string_view Name);

// "calls 12345  rate 4012/s  errors 3  p99 2.41 ms"
std::string ProgressLineText(uint64_t Calls, double RatePerSecond, uint64_t Errors, uint64_t P99Ns);

} // namespace narvo
