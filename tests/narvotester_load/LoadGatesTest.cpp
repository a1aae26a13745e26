// Gates against a run whose figures are known exactly: which hold and which do not, right at
// their limits; what a gate shows; and the expressions that are refused, with their messages.
#include "platform/NumberFormat.h"
#include "uLoadGates.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace narvo;

namespace {

std::string TrimmedExpression(const char* Expression) {
  return std::string(TrimWhite(Expression));
}

// 1000 calls taking 1 us, 2 us, ... 1000 us; 10 of them failed; 2 s long. So: min 1 us, mean
// 500.5 us, p50 501759 ns, p99 991231 ns (the tops of their buckets), max 1 ms, errors 1 %,
// throughput 500/s.
TLoadStats KnownRun() {
  TLoadStats s;
  for (uint64_t i = 1; i <= 1000; ++i) {
    s.RecordCall(i / 500, i * 1000, TCallPhases{}, i % 100 == 0 ? ErrorKinds::Refused : "");
  }
  s.DurationSeconds = 2;
  return s;
}

struct GateCase {
  const char* Expression;
  bool Passes;
};

void PrintTo(const GateCase& c, std::ostream* os) {
  *os << '"' << c.Expression << '"';
}

class GateOnKnownRun : public ::testing::TestWithParam<GateCase> {};

TEST_P(GateOnKnownRun, HoldsOrNot) {
  static const TLoadStats stats = KnownRun();
  const TGateResult r = EvaluateGate(ParseGate(GetParam().Expression), stats);
  EXPECT_EQ(r.Passed, GetParam().Passes) << r.Message;
  EXPECT_EQ(r.Expression, TrimmedExpression(GetParam().Expression));
}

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
  EXPECT_EQ(ParseGate("p999<1s"), ParseGate("p999<1s"));
}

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
  EXPECT_TRUE(AllGatesPassed({results[1], results[3]}));
}

TEST(Gates, AKindsGateCountsThatKindAlone) {
  TLoadStats stats = KnownRun(); // 10 refused of 1000
  stats.RecordCall(0, 1000, TCallPhases{}, ErrorKinds::WrongValue);
  stats.RecordCall(0, 1000, TCallPhases{}, ErrorKinds::WrongValue);
  const TGate gate = ParseGate("wrong_value < 0.1%");
  EXPECT_EQ(gate.Metric, TGateMetric::KindErrorPercent);
  EXPECT_EQ(gate.Kind, "wrong_value");
  EXPECT_EQ(ParseGate("wrong_value<1").Metric, TGateMetric::KindErrors);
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

// A run that made no call must not pass a latency gate on zeros.
TEST(Gates, LatencyGatesFailWhenNoCallWasMeasured) {
  const TLoadStats empty;
  const auto r = EvaluateGate(ParseGate("p99<50ms"), empty);
  EXPECT_FALSE(r.Passed);
  EXPECT_EQ(r.Actual, "no calls");
  EXPECT_TRUE(EvaluateGate(ParseGate("errors<0.1%"), empty).Passed);
  EXPECT_FALSE(EvaluateGate(ParseGate("calls>=1"), empty).Passed);
  EXPECT_FALSE(EvaluateGate(ParseGate("throughput>0"), empty).Passed);
}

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
    FAIL() << "accepted: " << c.Expression;
  } catch (const EGateError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(c.Says), std::string::npos) << message;
    if (!TrimmedExpression(c.Expression).empty()) {
      EXPECT_NE(message.find("\"" + TrimmedExpression(c.Expression) + "\""), std::string::npos)
          << message;
    }
  }
}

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
