/*
 * Parses CI gate expressions such as "p99<50ms" into TGate values and evaluates them against a
 * run's TLoadStats. One table, MetricRows, drives both sides. ParseGate finds a row by name or
 * alias, or takes an error kind, then reads the comparison, the number and the unit, and stores
 * the limit in the row's own terms. EvaluateGate reads the same row's value from the stats, turns
 * counts into percentages where the gate asked for one, and compares. RowOf maps a gate's metric
 * back to its row; percentage forms and error-kind gates share the row of their count.
 */
#include "uLoadGates.h"

#include "platform/NumberFormat.h"

#include <cmath>

namespace narvo {

namespace {

using M = TGateMetric;
using U = TGateUnit;

// The histogram's value at P percent. Rows' Read gives latencies in nanoseconds, the unit
// ParseGate scales latency limits to.
double Percentile(const TLoadStats& Stats, double P) {
  return static_cast<double>(Stats.Latency.ValueAtPercentile(P));
}

// Each row pairs a written name and optional alias with its count metric and, for Share rows, the
// percentage metric a "%" switches to. Other rows repeat one metric in both columns, so RowOf
// finds them either way. This order is the order MetricList and GateMetricTable show.
constexpr TGateMetricRow MetricRows[] = {
    {"min", "", M::Min, M::Min, U::Latency,
     [](const TLoadStats& s) { return static_cast<double>(s.Latency.Min()); }, "latencies",
     "The fastest call."},
    {"mean", "", M::Mean, M::Mean, U::Latency, [](const TLoadStats& s) { return s.Latency.Mean(); },
     "latencies", "The mean latency."},
    {"p50", "", M::P50, M::P50, U::Latency, [](const TLoadStats& s) { return Percentile(s, 50); },
     "latencies", "Half the calls took this long or less."},
    {"p90", "", M::P90, M::P90, U::Latency, [](const TLoadStats& s) { return Percentile(s, 90); },
     "latencies", "90% of the calls took this long or less."},
    {"p99", "", M::P99, M::P99, U::Latency, [](const TLoadStats& s) { return Percentile(s, 99); },
     "latencies", "99% of the calls took this long or less."},
    {"p99.9", "p999", M::P999, M::P999, U::Latency,
     [](const TLoadStats& s) { return Percentile(s, 99.9); }, "latencies",
     "99.9% of the calls took this long or less."},
    {"p99.99", "p9999", M::P9999, M::P9999, U::Latency,
     [](const TLoadStats& s) { return Percentile(s, 99.99); }, "latencies",
     "99.99% of the calls took this long or less."},
    {"max", "", M::Max, M::Max, U::Latency,
     [](const TLoadStats& s) { return static_cast<double>(s.Latency.Max()); }, "latencies",
     "The slowest call."},
    {"errors", "", M::Errors, M::ErrorPercent, U::Share,
     [](const TLoadStats& s) { return static_cast<double>(s.Errors); }, "errors",
     "Failed calls of every kind."},
    {"late", "", M::Late, M::LatePercent, U::Share,
     [](const TLoadStats& s) { return static_cast<double>(s.LateCalls); }, "late calls",
     "Calls the tool itself sent more than 10 ms after their scheduled start."},
    {"throughput", "", M::Throughput, M::Throughput, U::Throughput,
     [](const TLoadStats& s) { return s.ThroughputPerSecond(); }, "throughput",
     "Calls a second over the measured part."},
    {"calls", "", M::Calls, M::Calls, U::Count,
     [](const TLoadStats& s) { return static_cast<double>(s.Calls); }, "calls",
     "Measured calls, failed ones included."},
};

// The row of a metric, either of a Share's two forms; the errors row for a kind's.
const TGateMetricRow& RowOf(TGateMetric Metric) {
  // Kind gates borrow the errors row's unit and noun; EvaluateGate then swaps the row's count for
  // the kind's own count from ErrorsByKind.
  if (Metric == M::KindErrors || Metric == M::KindErrorPercent) {
    Metric = M::Errors;
  }
  for (const TGateMetricRow& row : MetricRows) {
    if (row.Metric == Metric || row.PercentMetric == Metric) {
      return row;
    }
  }
  // Every TGateMetric value is caught by the loop or by the mapping above, so this return is
  // reached only by a value outside the enum.
  return MetricRows[0];
}

struct TUnit {
  std::string_view Name;
  double Nanoseconds;
};
// Factors from each written unit to nanoseconds, the terms latency limits are kept in: "2.5ms"
// becomes 2.5 × 1e6 = 2,500,000.
constexpr TUnit LatencyUnits[] = {
    {"ns", 1}, {"us", 1e3}, {"\xC2\xB5s", 1e3}, {"ms", 1e6}, {"s", 1e9}};

bool IsLatency(TGateMetric Metric) {
  return RowOf(Metric).Unit == U::Latency;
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
// Letters, digits, '.' and '_' make up a metric word, so "p99.9" and "wrong_value" are read whole,
// and the scan stops at a space or a comparison sign.
bool IsMetricChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '.' || c == '_';
}

// Two decimals are enough for large shares; small ones, where error-rate gates sit, keep four.
std::string PercentText(double Percent) {
  return DecimalText(Percent, Percent >= 1 ? 2 : 4) + "%";
}

// "min, mean, ..., p99.9 (p999), ..., calls, or an error kind such as wrong_value"
std::string MetricList() {
  std::string list;
  for (const TGateMetricRow& row : MetricRows) {
    list += std::string(row.Name);
    if (!row.Alias.empty()) {
      list += " (" + std::string(row.Alias) + ")";
    }
    list += ", ";
  }
  return list + "or an error kind such as wrong_value";
}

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
  // Only "http_" followed by exactly three digits passes: "http_503" does, while "http_50" and
  // "http_5031" do not.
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

std::span<const TGateMetricRow> GateMetricTable() {
  return MetricRows;
}

const char* GateMetricName(TGateMetric Metric) {
  // The names come from string literals, so data() is null-terminated.
  return RowOf(Metric).Name.data();
}

TGate ParseGate(std::string_view Expression) {
  // The text is trimmed first, so Expression and every message carry no outer blanks, and the unit
  // taken at the end holds no trailing ones.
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
    throw fail("has no metric before the comparison: use " + std::string(MetricList()));
  }
  const TGateMetricRow* found = nullptr;
  // A row matches by name or by alias, so "p999" and "p99.9" both give P999.
  for (const auto& m : MetricRows) {
    if (m.Name == metric || (!m.Alias.empty() && m.Alias == metric)) {
      found = &m;
    }
  }
  if (found != nullptr) {
    gate.Metric = found->Metric;
  } else if (IsGateableKind(metric)) {
    gate.Metric = TGateMetric::KindErrors;
    gate.Kind = std::string(metric);
  } else {
    throw fail("has an unknown metric \"" + std::string(metric) + "\": use " + MetricList());
  }

  skipSpaces();
  const std::string_view rest = text.substr(pos);
  // Two-character comparisons are tried before one-character ones; otherwise "<=5" would read as
  // "<" followed by "=5" and fail as a number.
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
    // The quoted fragment runs up to the first digit, space or dot, so "p99=50ms" reports "=" as
    // the misplaced comparison.
    throw fail("has \"" + std::string(rest.substr(0, rest.find_first_of("0123456789 ."))) +
               "\" where a comparison belongs: use <, <=, > or >=");
  }

  skipSpaces();
  const size_t numberStart = pos;
  // A limit is digits with at most one '.' and more digits. No sign or exponent is read, so "-5"
  // leaves an empty number and gets the negative-limit message below.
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
  // Example: "p99 < 2.5 ms" reads 2.5 with unit "ms", giving a Limit of 2,500,000 ns and a
  // LimitText of "2.5 ms". The unit must be the whole rest of the text, so "50msx" is refused.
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
  const TGateMetricRow& row = RowOf(gate.Metric);
  // Messages about a kind gate use "errors" in their examples, since the kind shares that row.
  const std::string name(gate.Kind.empty() ? row.Name : "errors");
  const std::string said = "has \"" + std::string(unit) + "\" after the limit: ";
  switch (row.Unit) {
  case U::Share:
    if (unit == "%") {
      // "errors<0.1%" becomes ErrorPercent with a limit of 0.1, and "wrong_value<1%" becomes
      // KindErrorPercent. Without a unit the gate stays a count.
      gate.Metric = gate.Kind.empty() ? row.PercentMetric : TGateMetric::KindErrorPercent;
      gate.LimitText += "%";
    } else if (!unit.empty()) {
      throw fail(said + std::string(row.Noun) + " take a count (" + name +
                 "<=3) or a percentage of the calls (" + name + "<0.1%)");
    }
    break;
  case U::Throughput:
    if (unit == "/s") {
      gate.LimitText += "/s";
    } else if (!unit.empty()) {
      throw fail(said + std::string(row.Noun) + " is in calls per second (" + name + ">1000)");
    }
    break;
  default:
    if (!unit.empty()) {
      throw fail(said + std::string(row.Noun) + " take a plain count (" + name + ">=10000)");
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
  const TGateMetricRow& row = RowOf(Gate.Metric);
  double actual = row.Read(Stats);
  switch (row.Unit) {
  case U::Share: {
    // The calls the gate counts: the row's, or the failures of its kind.
    auto count = static_cast<uint64_t>(actual);
    if (!Gate.Kind.empty()) {
      const auto kind = Stats.ErrorsByKind.find(Gate.Kind);
      count = kind == Stats.ErrorsByKind.end() ? 0 : kind->second;
    }
    // With no calls the percentage is 0 rather than a division by zero, so an upper-bound
    // percentage gate such as "errors<0.1%" passes an empty run.
    const double percent =
        Stats.Calls == 0 ? 0.0
                         : 100.0 * static_cast<double>(count) / static_cast<double>(Stats.Calls);
    // Example: 3 failures in 10000 calls give 0.03%. A percentage gate compares 0.03 with its
    // limit and shows the percentage first; a count gate compares 3 and shows the count first.
    if (Gate.Metric == row.PercentMetric || Gate.Metric == TGateMetric::KindErrorPercent) {
      actual = percent;
      r.Actual = PercentText(percent) + " (" + std::to_string(count) + " of " +
                 std::to_string(Stats.Calls) + ")";
    } else {
      actual = static_cast<double>(count);
      r.Actual = std::to_string(count) + " (" + PercentText(percent) + ")";
    }
    break;
  }
  case U::Throughput: r.Actual = DecimalText(actual, 1) + "/s"; break;
  // Calls gates show Stats.Calls directly; the row's Read gives the same number for the
  // comparison.
  case U::Count: r.Actual = std::to_string(Stats.Calls); break;
  case U::Latency: r.Actual = DurationText(actual); break;
  }
  // Actual and Limit are in the same terms here: nanoseconds, a count, a percentage or calls a
  // second.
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

// An empty list of results counts as passed.
bool AllGatesPassed(const std::vector<TGateResult>& Results) {
  for (const auto& r : Results) {
    if (!r.Passed) {
      return false;
    }
  }
  return true;
}

} // namespace narvo
