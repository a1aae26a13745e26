// Pass/fail gates on a load run, for CI: "p99<50ms", "errors<0.1%", "throughput>=1000",
// "calls>=10000". A gate is a metric, a comparison and a limit; spaces may go anywhere between
// the three.
//
//   latency  min mean p50 p90 p99 p99.9 (or p999) p99.99 (or p9999) max, with a unit: ns us ms
//            s ("p99 < 2.5 ms")
//   errors   a count ("errors<=3") or a percentage of the calls ("errors<0.1%")
//   late     the calls the tool itself sent late, a count or a percentage as for errors
//   throughput  calls per second over the measured part ("throughput>1000", "/s" may follow)
//   calls    the number of calls made
//   an error kind  refused, timed_out, transport, not_soap_envelope, missing_output,
//            connection_reset, connection_closed, wrong_value or http_<status>: the failures of
//            that kind, a count or a percentage of the calls as for errors ("wrong_value<1")
//
// Comparisons are < <= > >=. Anything else is refused with EGateError, whose message names the
// expression and what is wrong with it.
#pragma once

#include "platform/Exception.h"
#include "uLoadStats.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace narvo {

class EGateError : public Exception {
public:
  using Exception::Exception;
};

enum class TGateMetric {
  Min,
  Mean,
  P50,
  P90,
  P99,
  P999,
  P9999,
  Max,
  Errors,
  ErrorPercent,
  Throughput,
  Calls,
  Late,            // calls sent more than TLoadStats::LateThresholdNs after their due time
  LatePercent,     // the same as a percentage of the calls
  KindErrors,      // the failures of one kind (TGate::Kind), a count
  KindErrorPercent // the same as a percentage of the calls
};
enum class TGateComparison { Less, LessOrEqual, Greater, GreaterOrEqual };

struct TGate {
  std::string Expression; // as given, without the spaces around it
  TGateMetric Metric = TGateMetric::P99;
  TGateComparison Comparison = TGateComparison::Less;
  // In the metric's own terms: nanoseconds for latencies, a count for errors and calls, a
  // percentage for ErrorPercent, calls per second for throughput.
  double Limit = 0;
  std::string LimitText; // the limit as written, for messages: "50 ms", "0.1%", "1000"
  std::string Kind;      // the error kind of KindErrors and KindErrorPercent, else empty
  friend bool operator==(const TGate&, const TGate&) = default;
};

// How a metric's limit is written.
enum class TGateUnit {
  Latency,    // a time with its unit: ns, us, ms, s
  Share,      // a count, or a percentage of the calls with %
  Throughput, // calls a second, "/s" may follow
  Count,      // a plain count
};

// One metric a gate can name; the error kinds (refused, http_503, ...) are named by their kind
// and read as the errors row reads its count.
struct TGateMetricRow {
  std::string_view Name;  // as written and shown: "p99.9"
  std::string_view Alias; // also read: "p999"; empty: none
  TGateMetric Metric;
  TGateMetric PercentMetric; // a Share's percentage form; else Metric
  TGateUnit Unit;
  // The value in the metric's own terms: nanoseconds, a count, calls a second.
  double (*Read)(const TLoadStats& Stats);
  std::string_view Noun; // for messages: "errors take a count ..."
  std::string_view Help;
};
// Every metric, in the order the help and the messages list them.
std::span<const TGateMetricRow> GateMetricTable();

TGate ParseGate(std::string_view Expression);
std::vector<TGate> ParseGates(const std::vector<std::string>& Expressions);

struct TGateResult {
  std::string Expression;
  bool Passed = false;
  std::string Actual;  // the measured value as people read it: "12.3 ms", "3 (0.03%)", "4012/s"
  std::string Message; // "p99 = 12.3 ms" when passed, "p99 = 72.1 ms, not < 50 ms" when not
  friend bool operator==(const TGateResult&, const TGateResult&) = default;
};

// The name a metric is written and shown under ("p99.9" for P999, "errors" for both errors;
// "errors" too for a kind's, which a gate shows under its Kind).
const char* GateMetricName(TGateMetric Metric);

TGateResult EvaluateGate(const TGate& Gate, const TLoadStats& Stats);
std::vector<TGateResult> EvaluateGates(const std::vector<TGate>& Gates, const TLoadStats& Stats);
bool AllGatesPassed(const std::vector<TGateResult>& Results);

} // namespace narvo
