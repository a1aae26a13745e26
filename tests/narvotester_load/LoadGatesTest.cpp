// Gates against a run whose figures are known exactly: which hold and which do not, right at
// their limits; what a gate shows; and the expressions that are refused, with their messages.
#include "platform/NumberFormat.h"
#include "uLoadGates.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

using namespace narvo;

namespace {

// A gate reports its expression trimmed of white space at both ends, and tests compare against
// this.
std::string TrimmedExpression(const char* Expression) {
  return std::string(TrimWhite(Expression));
}

// 1000 calls taking 1 us, 2 us, ... 1000 us; 10 of them failed; 2 s long. So: min 1 us, mean
// 500.5 us, p50 501759 ns, p99 991231 ns (the tops of their buckets), max 1 ms, errors 1 %,
// throughput 500/s.
TLoadStats KnownRun() {
  // Call i lasts i * 1000 ns, that is i µs. Every hundredth call (100, 200, … 1000) fails as
  // Refused, which makes 10 failures, and an empty kind marks a success.
  TLoadStats s;
  for (uint64_t i = 1; i <= 1000; ++i) {
    s.RecordCall(i / 500, i * 1000, TCallPhases{}, i % 100 == 0 ? ErrorKinds::Refused : "");
  }
  // 1000 calls over 2 s give 500 calls per second.
  s.DurationSeconds = 2;
  return s;
}

// One expression, and whether it should hold against KnownRun.
struct GateCase {
  const char* Expression;
  bool Passes;
};

// Lets gtest show the parameter as the quoted expression.
void PrintTo(const GateCase& c, std::ostream* os) {
  *os << '"' << c.Expression << '"';
}

class GateOnKnownRun : public ::testing::TestWithParam<GateCase> {};

TEST_P(GateOnKnownRun, HoldsOrNot) {
  // Built once and shared by every parameter of the suite.
  static const TLoadStats stats = KnownRun();
  const TGateResult r = EvaluateGate(ParseGate(GetParam().Expression), stats);
  EXPECT_EQ(r.Passed, GetParam().Passes) << r.Message;
  EXPECT_EQ(r.Expression, TrimmedExpression(GetParam().Expression));
}

// Limits sit right at the measured values. p99 is 991231 ns, so "<=991231ns" holds and "<" does
// not. Ten of 1000 is exactly 1%, so "errors<1%" fails. The "p99.9" and "p999" spellings read the
// same metric, and ".5" is a valid number.
INSTANTIATE_TEST_SUITE_P(
    Table, GateOnKnownRun,
    ::testing::Values(GateCase{"p99<1ms", true}, GateCase{"p99<990us", false},
                      GateCase{"p99<=991231ns", true}, GateCase{"p99<991231ns", false},
                      GateCase{"  p99 < 1 ms  ", true}, GateCase{"p99.9<=999423ns", true},
                      GateCase{"p999<999423ns", false}, GateCase{"p90>=0.9ms", true},
                      GateCase{"p50<=501759ns", true}, GateCase{"p50<501759ns", false},
                      GateCase{"mean<500us", false}, GateCase{"mean<=500.5us", true},
                      GateCase{"min>=1us", true}, GateCase{"min>1000ns", false},
                      GateCase{"max<=1ms", true}, GateCase{"max<1ms", false},
                      GateCase{"max<0.002s", true}, GateCase{"max < 1 \xC2\xB5s", false},
                      GateCase{"errors<=10", true}, GateCase{"errors<10", false},
                      GateCase{"errors<1%", false}, GateCase{"errors<=1%", true},
                      GateCase{"errors < 1.01 %", true}, GateCase{"errors>=0", true},
                      GateCase{"throughput>=500", true}, GateCase{"throughput>500", false},
                      GateCase{"throughput > 499.9/s", true}, GateCase{"calls>=1000", true},
                      GateCase{"calls>1000", false}, GateCase{"calls>.5", true},
                      // A kind's own failures: the 10 refused, and none of any other kind.
                      GateCase{"refused<=10", true}, GateCase{"refused<10", false},
                      GateCase{"refused<=1%", true}, GateCase{"refused < 1 %", false},
                      GateCase{"wrong_value<1", true}, GateCase{"wrong_value>0", false},
                      GateCase{"http_500<1", true}, GateCase{"timed_out<0.1%", true}));

// A limit is stored in the metric's base terms: latency in nanoseconds (2.5 ms becomes 2.5e6) and
// a percentage as its number (0.1% becomes 0.1). LimitText keeps the limit as written. A bare
// count after "errors" selects the count metric instead of the percentage.
TEST(Gates, ParseKeepsTheLimitInTheMetricsOwnTerms) {
  const TGate g = ParseGate(" p99.9 <= 2.5 ms ");
  EXPECT_EQ(g.Expression, "p99.9 <= 2.5 ms");
  EXPECT_EQ(g.Metric, TGateMetric::P999);
  EXPECT_EQ(g.Comparison, TGateComparison::LessOrEqual);
  EXPECT_DOUBLE_EQ(g.Limit, 2.5e6);
  EXPECT_EQ(g.LimitText, "2.5 ms");
  const TGate e = ParseGate("errors<0.1%");
  EXPECT_EQ(e.Metric, TGateMetric::ErrorPercent);
  EXPECT_DOUBLE_EQ(e.Limit, 0.1);
  EXPECT_EQ(ParseGate("errors<3").Metric, TGateMetric::Errors);
  // The same text parses to equal gates.
  EXPECT_EQ(ParseGate("p999<1s"), ParseGate("p999<1s"));
}

// Actual rounds for display, so 991231 ns shows as "991 us". A passing message is only "metric =
// actual"; a failing one adds ", not <comparison> <limit>". A percentage shows "count of total",
// and a count shows its percentage.
TEST(Gates, ResultsShowTheMeasuredValueAndWhatWasMissed) {
  const TLoadStats stats = KnownRun();
  const auto results = EvaluateGates(
      ParseGates({"p99<990us", "p99<50ms", "errors<1%", "errors<=10", "throughput>600"}), stats);
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0].Actual, "991 us");
  EXPECT_EQ(results[0].Message, "p99 = 991 us, not < 990 us");
  EXPECT_EQ(results[1].Message, "p99 = 991 us");
  EXPECT_EQ(results[2].Actual, "1% (10 of 1000)");
  EXPECT_EQ(results[2].Message, "errors = 1% (10 of 1000), not < 1%");
  EXPECT_EQ(results[3].Actual, "10 (1%)");
  EXPECT_EQ(results[4].Message, "throughput = 500/s, not > 600");
  EXPECT_FALSE(AllGatesPassed(results));
  // A list holding only passing results passes.
  EXPECT_TRUE(AllGatesPassed({results[1], results[3]}));
}

TEST(Gates, AKindsGateCountsThatKindAlone) {
  // Two wrong_value calls on top of KnownRun make 1002 calls. 2 / 1002 ≈ 0.1996%, which misses <
  // 0.1%, while the 10 refused calls are counted only under refused.
  TLoadStats stats = KnownRun(); // 10 refused of 1000
  stats.RecordCall(0, 1000, TCallPhases{}, ErrorKinds::WrongValue);
  stats.RecordCall(0, 1000, TCallPhases{}, ErrorKinds::WrongValue);
  const TGate gate = ParseGate("wrong_value < 0.1%");
  EXPECT_EQ(gate.Metric, TGateMetric::KindErrorPercent);
  EXPECT_EQ(gate.Kind, "wrong_value");
  EXPECT_EQ(ParseGate("wrong_value<1").Metric, TGateMetric::KindErrors);
  // Only the per-kind metrics carry a Kind.
  EXPECT_EQ(ParseGate("errors<1").Kind, "");
  const auto results =
      EvaluateGates(ParseGates({"wrong_value<0.1%", "wrong_value<=2", "refused<=10"}), stats);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_FALSE(results[0].Passed);
  EXPECT_EQ(results[0].Message, "wrong_value = 0.1996% (2 of 1002), not < 0.1%");
  EXPECT_TRUE(results[1].Passed);
  EXPECT_EQ(results[1].Message, "wrong_value = 2 (0.1996%)");
  EXPECT_TRUE(results[2].Passed);
}

// 10000 calls: 9990 of 1 ms, 9 of 10 ms, 1 of 100 ms. p99.9 is 1 ms, p99.99 the 9999th call
// (10 ms), the maximum 100 ms: a gate that read another percentile or the maximum would tell.
TEST(Gates, TheTailsPercentilesAreTheirOwn) {
  TLoadStats s;
  for (uint64_t i = 0; i < 10000; ++i) {
    // Calls 0 to 9989 take 1 ms, calls 9990 to 9998 (nine) take 10 ms, and call 9999 takes 100 ms.
    const uint64_t ms = i < 9990 ? 1 : i < 9999 ? 10 : 100;
    s.RecordCall(0, ms * 1000000, TCallPhases{}, "");
  }
  s.DurationSeconds = 1;
  const struct {
    const char* Gate;
    bool Passes;
  } cases[] = {{"p99.9<2ms", true},   {"p999<2ms", true},      {"p99.99<2ms", false},
               {"p99.99<20ms", true}, {"p9999 >= 10ms", true}, {"max<20ms", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(EvaluateGate(ParseGate(c.Gate), s).Passed, c.Passes) << c.Gate;
  }
  EXPECT_EQ(ParseGate("p9999<1s").Metric, TGateMetric::P9999);
  // rfind(..., 0) == 0 checks only that the message starts "p99.99 = 10", whatever display unit
  // follows.
  EXPECT_EQ(EvaluateGate(ParseGate("p99.99<5ms"), s).Message.rfind("p99.99 = 10", 0), 0u);
}

// late counts the calls the tool sent behind its own schedule, not the failures.
TEST(Gates, LateCountsTheToolsOwnLateCalls) {
  TLoadStats stats = KnownRun(); // 1000 calls, 10 failed
  // LateCalls is set directly. 4 of 1000 is 0.4%, which holds under < 0.5% and misses <= 0.3%.
  stats.LateCalls = 4;
  const auto results =
      EvaluateGates(ParseGates({"late<=4", "late<4", "late<0.5%", "late <= 0.3 %"}), stats);
  EXPECT_TRUE(results[0].Passed);
  EXPECT_EQ(results[0].Message, "late = 4 (0.4%)");
  EXPECT_FALSE(results[1].Passed);
  EXPECT_TRUE(results[2].Passed);
  EXPECT_FALSE(results[3].Passed);
  EXPECT_EQ(results[3].Message, "late = 0.4% (4 of 1000), not <= 0.3%");
  EXPECT_EQ(ParseGate("late<1%").Metric, TGateMetric::LatePercent);
  stats.LateCalls = 0;
  EXPECT_TRUE(EvaluateGate(ParseGate("late<1"), stats).Passed);
}

// Every metric of the table is read by its name and its alias, shown by its name, and listed in
// the docs' table of gates and in the message for an unknown metric.
TEST(Gates, EveryMetricOfTheTableParsesAndIsDocumented) {
  // The docs file is read from the directory NARVO_DOCS names. If "## Gates" is missing, substr
  // gets npos and throws out_of_range, so the test fails.
  std::ifstream in(std::string(NARVO_DOCS) + "/load-testing.md");
  std::stringstream doc;
  doc << in.rdbuf();
  const std::string text = doc.str();
  const std::string gates = text.substr(text.find("## Gates"));
  std::string unknown;
  // The unknown-metric message is captured once, and every name and alias must appear in it.
  try {
    ParseGate("nothing<1");
  } catch (const EGateError& e) {
    unknown = e.what();
  }
  const TLoadStats stats = KnownRun();
  for (const TGateMetricRow& row : GateMetricTable()) {
    SCOPED_TRACE(row.Name);
    // Latency limits need a unit, so these gates get ">=0s", while the others take a bare ">=0".
    const std::string unit = row.Unit == TGateUnit::Latency ? "s" : "";
    for (const std::string_view name : {row.Name, row.Alias}) {
      if (name.empty()) {
        continue;
      }
      // ">=0" holds for every metric because KnownRun has calls; with none, latency gates fail.
      const TGate gate = ParseGate(std::string(name) + ">=0" + unit);
      EXPECT_EQ(gate.Metric, row.Metric);
      // An alias parses to the same metric, which is shown by the row's Name.
      EXPECT_EQ(GateMetricName(gate.Metric), row.Name);
      EXPECT_TRUE(EvaluateGate(gate, stats).Passed);
      // In the docs, each name must appear in backticks within the Gates section.
      EXPECT_NE(gates.find("`" + std::string(name) + "`"), std::string::npos);
      EXPECT_NE(unknown.find(std::string(name)), std::string::npos) << unknown;
    }
  }
}

// A run that made no call must not pass a latency gate on zeros.
TEST(Gates, LatencyGatesFailWhenNoCallWasMeasured) {
  // A default TLoadStats has no calls recorded.
  const TLoadStats empty;
  const auto r = EvaluateGate(ParseGate("p99<50ms"), empty);
  EXPECT_FALSE(r.Passed);
  EXPECT_EQ(r.Actual, "no calls");
  // The error percentage passes on zero calls, but counts and throughput that must exceed zero do
  // not.
  EXPECT_TRUE(EvaluateGate(ParseGate("errors<0.1%"), empty).Passed);
  EXPECT_FALSE(EvaluateGate(ParseGate("calls>=1"), empty).Passed);
  EXPECT_FALSE(EvaluateGate(ParseGate("throughput>0"), empty).Passed);
}

// A malformed expression and a phrase its message must contain.
struct BadGate {
  const char* Expression;
  const char* Says;
};

void PrintTo(const BadGate& c, std::ostream* os) {
  *os << '"' << c.Expression << '"';
}

class MalformedGate : public ::testing::TestWithParam<BadGate> {};

TEST_P(MalformedGate, IsRefusedSayingWhatIsWrong) {
  const BadGate& c = GetParam();
  try {
    ParseGate(c.Expression);
    // FAIL ends the test body, since reaching it means ParseGate threw nothing.
    FAIL() << "accepted: " << c.Expression;
  } catch (const EGateError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(c.Says), std::string::npos) << message;
    // A blank expression has nothing to quote, so only the phrase is checked.
    if (!TrimmedExpression(c.Expression).empty()) {
      EXPECT_NE(message.find("\"" + TrimmedExpression(c.Expression) + "\""), std::string::npos)
          << message;
    }
  }
}

// The unit is everything after the number, so "5.0.1ms" reads 5.0 and then the unknown unit
// ".1ms". Metric names are case-sensitive, and "1e3" is not a plain count. The reported name in
// "fault:soap:Server" stops before the first colon.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedGate,
    ::testing::Values(BadGate{"", "A gate is empty"}, BadGate{"   ", "A gate is empty"},
                      BadGate{"p99", "has no comparison after \"p99\""},
                      BadGate{"p99<50",
                              "has no unit: a latency limit needs one of ns, us, ms or s"},
                      BadGate{"p99<50 sec", "unknown unit \"sec\""},
                      BadGate{"p99<50ms and more", "unknown unit \"ms and more\""},
                      BadGate{"p99<5.0.1ms", "unknown unit \".1ms\""},
                      BadGate{"p98<50ms", "unknown metric \"p98\": use min, mean, p50"},
                      BadGate{"P99<50ms", "unknown metric \"P99\""},
                      BadGate{"latency<50ms", "unknown metric \"latency\""},
                      BadGate{"<50ms", "has no metric before the comparison"},
                      BadGate{"p99=50ms", "has \"=\" where a comparison belongs"},
                      BadGate{"p99==50ms", "has \"==\" where a comparison belongs"},
                      BadGate{"p99!=50ms", "has \"!=\" where a comparison belongs"},
                      BadGate{"p99<ms", "has no number after \"<\""},
                      BadGate{"p99<", "has no number"}, BadGate{"p99<.ms", "has no number"},
                      BadGate{"p99<-5ms", "has a negative limit"},
                      BadGate{"errors<5ms", "errors take a count (errors<=3) or a percentage"},
                      BadGate{"throughput>1000 rps", "throughput is in calls per second"},
                      BadGate{"calls>10%", "calls take a plain count"},
                      BadGate{"calls>1e3", "calls take a plain count"},
                      BadGate{"wrong_value<1ms", "errors take a count"},
                      BadGate{"wrongvalue<1", "unknown metric \"wrongvalue\""},
                      BadGate{"Wrong_Value<1", "unknown metric \"Wrong_Value\""},
                      BadGate{"http_50<1", "unknown metric \"http_50\""},
                      BadGate{"http_5xx<1", "unknown metric \"http_5xx\""},
                      BadGate{"fault:soap:Server<1", "unknown metric \"fault\""}));

} // namespace
