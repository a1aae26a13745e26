#include "uLoadGates.h"

#include "platform/NumberFormat.h"

#include <cmath>

namespace narvo {

namespace {

struct TMetricName {
  std::string_view Name;
  TGateMetric Metric;
};
constexpr TMetricName MetricNames[] = {
    {"min", TGateMetric::Min},       {"mean", TGateMetric::Mean},
    {"p50", TGateMetric::P50},       {"p90", TGateMetric::P90},
    {"p99", TGateMetric::P99},       {"p999", TGateMetric::P999},
    {"p99.9", TGateMetric::P999},    {"max", TGateMetric::Max},
    {"errors", TGateMetric::Errors}, {"throughput", TGateMetric::Throughput},
    {"calls", TGateMetric::Calls},
};

struct TUnit {
  std::string_view Name;
  double Nanoseconds;
};
constexpr TUnit LatencyUnits[] = {
    {"ns", 1}, {"us", 1e3}, {"\xC2\xB5s", 1e3}, {"ms", 1e6}, {"s", 1e9}};

bool IsLatency(TGateMetric Metric) {
  switch (Metric) {
  case TGateMetric::Min:
  case TGateMetric::Mean:
  case TGateMetric::P50:
  case TGateMetric::P90:
  case TGateMetric::P99:
  case TGateMetric::P999:
  case TGateMetric::Max: return true;
  default: return false;
  }
}

const char* ComparisonText(TGateComparison Comparison) {
  switch (Comparison) {
  case TGateComparison::Less: return "<";
  case TGateComparison::LessOrEqual: return "<=";
  case TGateComparison::Greater: return ">";
  case TGateComparison::GreaterOrEqual: return ">=";
  }
  return "?";
}

bool Holds(double Actual, TGateComparison Comparison, double Limit) {
  switch (Comparison) {
  case TGateComparison::Less: return Actual < Limit;
  case TGateComparison::LessOrEqual: return Actual <= Limit;
  case TGateComparison::Greater: return Actual > Limit;
  case TGateComparison::GreaterOrEqual: return Actual >= Limit;
  }
  return false;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsMetricChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '.' || c == '_';
}

// Two decimals are enough for large shares; small ones, where error-rate gates sit, keep four.
std::string PercentText(double Percent) {
  return DecimalText(Percent, Percent >= 1 ? 2 : 4) + "%";
}

const char* const MetricList = "min, mean, p50, p90, p99, p999 (p99.9), max, errors, "
                               "throughput, calls or an error kind such as wrong_value";

// The error kinds a gate can name: the fixed ones and http_<status>. A fault's kind holds its
// fault code after a colon, which no gate metric does, so faults are gated through errors.
bool IsGateableKind(std::string_view Name) {
  static constexpr const char* Fixed[] = {ErrorKinds::Refused,          ErrorKinds::TimedOut,
                                          ErrorKinds::Transport,        ErrorKinds::NotEnvelope,
                                          ErrorKinds::MissingOutput,    ErrorKinds::ConnectionReset,
                                          ErrorKinds::ConnectionClosed, ErrorKinds::WrongValue};
  for (const char* kind : Fixed) {
    if (Name == kind) {
      return true;
    }
  }
  constexpr std::string_view http = "http_";
  if (Name.size() != http.size() + 3 || !Name.starts_with(http)) {
    return false;
  }
  for (const char c : Name.substr(http.size())) {
    if (!IsDigit(c)) {
      return false;
    }
  }
  return true;
}

} // namespace

const char* GateMetricName(TGateMetric Metric) {
  switch (Metric) {
  case TGateMetric::Min: return "min";
  case TGateMetric::Mean: return "mean";
  case TGateMetric::P50: return "p50";
  case TGateMetric::P90: return "p90";
  case TGateMetric::P99: return "p99";
  case TGateMetric::P999: return "p99.9";
  case TGateMetric::Max: return "max";
  case TGateMetric::Errors:
  case TGateMetric::ErrorPercent:
  case TGateMetric::KindErrors:
  case TGateMetric::KindErrorPercent: return "errors";
  case TGateMetric::Throughput: return "throughput";
  case TGateMetric::Calls: return "calls";
  }
  return "?";
}

TGate ParseGate(std::string_view Expression) {
  const std::string_view text = TrimWhite(Expression);
  TGate gate;
  gate.Expression = std::string(text);
  const auto fail = [&](const std::string& what) -> EGateError {
    return EGateError("The gate \"" + gate.Expression + "\" " + what);
  };
  if (text.empty()) {
    throw EGateError("A gate is empty: write a metric, a comparison and a limit, as in p99<50ms");
  }
  size_t pos = 0;
  const auto skipSpaces = [&] {
    while (pos < text.size() && IsSpace(text[pos])) {
      ++pos;
    }
  };

  while (pos < text.size() && IsMetricChar(text[pos])) {
    ++pos;
  }
  const std::string_view metric = text.substr(0, pos);
  if (metric.empty()) {
    throw fail("has no metric before the comparison: use " + std::string(MetricList));
  }
  const TMetricName* found = nullptr;
  for (const auto& m : MetricNames) {
    if (m.Name == metric) {
      found = &m;
    }
  }
  if (found != nullptr) {
    gate.Metric = found->Metric;
  } else if (IsGateableKind(metric)) {
    gate.Metric = TGateMetric::KindErrors;
    gate.Kind = std::string(metric);
  } else {
    throw fail("has an unknown metric \"" + std::string(metric) + "\": use " + MetricList);
  }

  skipSpaces();
  const std::string_view rest = text.substr(pos);
  if (rest.starts_with("<=")) {
    gate.Comparison = TGateComparison::LessOrEqual;
    pos += 2;
  } else if (rest.starts_with(">=")) {
    gate.Comparison = TGateComparison::GreaterOrEqual;
    pos += 2;
  } else if (rest.starts_with("<")) {
    gate.Comparison = TGateComparison::Less;
    pos += 1;
  } else if (rest.starts_with(">")) {
    gate.Comparison = TGateComparison::Greater;
    pos += 1;
  } else if (rest.empty()) {
    throw fail("has no comparison after \"" + std::string(metric) + "\": use <, <=, > or >=");
  } else {
    throw fail("has \"" + std::string(rest.substr(0, rest.find_first_of("0123456789 ."))) +
               "\" where a comparison belongs: use <, <=, > or >=");
  }

  skipSpaces();
  const size_t numberStart = pos;
  while (pos < text.size() && IsDigit(text[pos])) {
    ++pos;
  }
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && IsDigit(text[pos])) {
      ++pos;
    }
  }
  const std::string_view number = text.substr(numberStart, pos - numberStart);
  const auto limit = TextToFloat(number);
  if (number.empty() || number == "." || !limit || !std::isfinite(*limit)) {
    if (numberStart < text.size() && text[numberStart] == '-') {
      throw fail("has a negative limit: limits are 0 or more");
    }
    throw fail("has no number after \"" + std::string(ComparisonText(gate.Comparison)) +
               "\": write a limit such as 50ms, 0.1% or 1000");
  }
  gate.Limit = *limit;

  skipSpaces();
  const std::string_view unit = text.substr(pos);
  if (IsLatency(gate.Metric)) {
    if (unit.empty()) {
      throw fail("has no unit: a latency limit needs one of ns, us, ms or s, as in p99<50ms");
    }
    const TUnit* u = nullptr;
    for (const auto& candidate : LatencyUnits) {
      if (candidate.Name == unit) {
        u = &candidate;
      }
    }
    if (u == nullptr) {
      throw fail("has an unknown unit \"" + std::string(unit) + "\": use ns, us, ms or s");
    }
    gate.Limit *= u->Nanoseconds;
    gate.LimitText = std::string(number) + " " + std::string(unit);
    return gate;
  }
  gate.LimitText = std::string(number);
  switch (gate.Metric) {
  case TGateMetric::Errors:
  case TGateMetric::KindErrors:
    if (unit == "%") {
      gate.Metric = gate.Metric == TGateMetric::Errors ? TGateMetric::ErrorPercent
                                                       : TGateMetric::KindErrorPercent;
      gate.LimitText += "%";
    } else if (!unit.empty()) {
      throw fail("has \"" + std::string(unit) +
                 "\" after the limit: errors take a count (errors<=3) or a percentage of the "
                 "calls (errors<0.1%)");
    }
    break;
  case TGateMetric::Throughput:
    if (unit == "/s") {
      gate.LimitText += "/s";
    } else if (!unit.empty()) {
      throw fail("has \"" + std::string(unit) +
                 "\" after the limit: throughput is in calls per second (throughput>1000)");
    }
    break;
  default: // calls
    if (!unit.empty()) {
      throw fail("has \"" + std::string(unit) +
                 "\" after the limit: calls take a plain count (calls>=10000)");
    }
    break;
  }
  return gate;
}

std::vector<TGate> ParseGates(const std::vector<std::string>& Expressions) {
  std::vector<TGate> gates;
  gates.reserve(Expressions.size());
  for (const auto& e : Expressions) {
    gates.push_back(ParseGate(e));
  }
  return gates;
}

TGateResult EvaluateGate(const TGate& Gate, const TLoadStats& Stats) {
  TGateResult r;
  r.Expression = Gate.Expression;
  const std::string name = Gate.Kind.empty() ? GateMetricName(Gate.Metric) : Gate.Kind;
  const std::string comparison = ComparisonText(Gate.Comparison);
  if (IsLatency(Gate.Metric) && Stats.Latency.Count() == 0) {
    // No call, no latency: a gate meant to hold latency down must not pass on an empty run.
    r.Passed = false;
    r.Actual = "no calls";
    r.Message = name + " has no value: no calls were measured";
    return r;
  }
  double actual = 0;
  const TLatencyHistogram& h = Stats.Latency;
  // The failures the gate counts: all of them, or those of its kind.
  uint64_t errors = Stats.Errors;
  if (!Gate.Kind.empty()) {
    const auto kind = Stats.ErrorsByKind.find(Gate.Kind);
    errors = kind == Stats.ErrorsByKind.end() ? 0 : kind->second;
  }
  const double percent =
      Stats.Calls == 0 ? 0.0
                       : 100.0 * static_cast<double>(errors) / static_cast<double>(Stats.Calls);
  switch (Gate.Metric) {
  case TGateMetric::Min: actual = static_cast<double>(h.Min()); break;
  case TGateMetric::Mean: actual = h.Mean(); break;
  case TGateMetric::P50: actual = static_cast<double>(h.ValueAtPercentile(50)); break;
  case TGateMetric::P90: actual = static_cast<double>(h.ValueAtPercentile(90)); break;
  case TGateMetric::P99: actual = static_cast<double>(h.ValueAtPercentile(99)); break;
  case TGateMetric::P999: actual = static_cast<double>(h.ValueAtPercentile(99.9)); break;
  case TGateMetric::Max: actual = static_cast<double>(h.Max()); break;
  case TGateMetric::Errors:
  case TGateMetric::KindErrors: actual = static_cast<double>(errors); break;
  case TGateMetric::ErrorPercent:
  case TGateMetric::KindErrorPercent: actual = percent; break;
  case TGateMetric::Throughput: actual = Stats.ThroughputPerSecond(); break;
  case TGateMetric::Calls: actual = static_cast<double>(Stats.Calls); break;
  }
  switch (Gate.Metric) {
  case TGateMetric::Errors:
  case TGateMetric::KindErrors:
    r.Actual = std::to_string(errors) + " (" + PercentText(percent) + ")";
    break;
  case TGateMetric::ErrorPercent:
  case TGateMetric::KindErrorPercent:
    r.Actual = PercentText(percent) + " (" + std::to_string(errors) + " of " +
               std::to_string(Stats.Calls) + ")";
    break;
  case TGateMetric::Throughput: r.Actual = DecimalText(actual, 1) + "/s"; break;
  case TGateMetric::Calls: r.Actual = std::to_string(Stats.Calls); break;
  default: r.Actual = DurationText(actual); break;
  }
  r.Passed = Holds(actual, Gate.Comparison, Gate.Limit);
  r.Message = name + " = " + r.Actual;
  if (!r.Passed) {
    r.Message += ", not " + comparison + " " + Gate.LimitText;
  }
  return r;
}

std::vector<TGateResult> EvaluateGates(const std::vector<TGate>& Gates, const TLoadStats& Stats) {
  std::vector<TGateResult> results;
  results.reserve(Gates.size());
  for (const auto& g : Gates) {
    results.push_back(EvaluateGate(g, Stats));
  }
  return results;
}

bool AllGatesPassed(const std::vector<TGateResult>& Results) {
  for (const auto& r : Results) {
    if (!r.Passed) {
      return false;
    }
  }
  return true;
}

} // namespace narvo
