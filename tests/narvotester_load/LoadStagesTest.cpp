// Stages of a load run: how "10s:50,1m:200" reads and what it refuses, the figure along the
// plan, and the open model's schedule checked against a numeric integration of the rate.
#include "uLoadStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace narvo;

namespace {

using TStages = std::vector<TLoadStage>;

TEST(LoadStages, ReadsLengthsWithUnitsAndTargets) {
  const struct {
    const char* Text;
    TStages Stages;
  } cases[] = {
      {"10s:50,1m:200,10s:0", {{10, 50}, {60, 200}, {10, 0}}},
      {" 250ms : 5 ,\t1.5h:0.5 ", {{0.25, 5}, {5400, 0.5}}},
      {"2m:0", {{120, 0}}},
      {"10 s:7", {{10, 7}}},
      {"1e1s:1", {{10, 1}}},
      {"0.5s:1e3", {{0.5, 1000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ParseStages(c.Text), c.Stages);
  }
}

TEST(LoadStages, RefusesBadStagesNamingTheOneAtFault) {
  const struct {
    const char* Text;
    const char* Says;
  } cases[] = {
      {"", "no stages"},
      {"  ", "no stages"},
      {"10:50", "stage 1 (\"10:50\") has a length without a unit: add ms, s, m or h"},
      {"10s:5,20:50", "stage 2 (\"20:50\") has a length without a unit"},
      {"10s", "stage 1 (\"10s\") has no \":\""},
      {"10s:50,", "stage 2 (\"\") is empty"},
      {",10s:50", "stage 1 (\"\") is empty"},
      {"10s:5,,10s:5", "stage 2 (\"\") is empty"},
      {"1h30m:5", "write one number and one unit"},
      {"10min:5", "unknown unit \"min\""},
      {"10S:5", "unknown unit \"S\""},
      {"xs:5", "unknown unit \"xs\""},
      {"1.2.3s:5", "not a number with a unit"},
      {"0s:5", "a stage lasts more than 0"},
      {"-5s:5", "a stage lasts more than 0"},
      {":5", "has no length"},
      {"10s:", "has no target"},
      {"10s:-1", "targets are 0 or more"},
      {"10s:abc", "target \"abc\" that is not a number"},
      {"10s:INF", "not a number"},
      {"10s:NaN", "not a number"},
      {"10s:50%", "not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    try {
      (void)ParseStages(c.Text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
    }
  }
}

TEST(LoadStages, PlanRefusesWhatItCannotRun) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(TLoadPlan(TStages{}), std::invalid_argument);
  EXPECT_THROW(TLoadPlan(TStages{{0, 5}}), std::invalid_argument);
  EXPECT_THROW(TLoadPlan(TStages{{10, 5}, {-1, 5}}), std::invalid_argument);
  EXPECT_THROW(TLoadPlan(TStages{{10, -1}}), std::invalid_argument);
  EXPECT_THROW(TLoadPlan(TStages{{10, nan}}), std::invalid_argument);
  EXPECT_THROW(TLoadPlan(TStages{{nan, 5}}), std::invalid_argument);
  EXPECT_THROW(TLoadPlan(TStages{{10, 5}}, -1), std::invalid_argument);
}

TEST(LoadStages, TargetRampsLinearlyWithinEachStage) {
  const TLoadPlan plan(ParseStages("10s:50,1m:200,10s:0"));
  EXPECT_DOUBLE_EQ(plan.TotalSeconds(), 80);
  EXPECT_DOUBLE_EQ(plan.MaxTarget(), 200);
  const struct {
    double At;
    double Target;
  } cases[] = {
      {-1, 0}, {0, 0}, {5, 25}, {10, 50}, {40, 125}, {70, 200}, {75, 100}, {80, 0}, {1000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.At);
    EXPECT_NEAR(plan.TargetAt(c.At), c.Target, 1e-9);
  }

  const TLoadPlan fromStart(TStages{{10, 0}}, 40);
  EXPECT_DOUBLE_EQ(fromStart.TargetAt(0), 40);
  EXPECT_DOUBLE_EQ(fromStart.TargetAt(2.5), 30);
  EXPECT_DOUBLE_EQ(fromStart.MaxTarget(), 40);
}

// When each call is due by integrating TargetAt in small steps: call K falls where the running
// integral first reaches K, interpolated within the step.
std::vector<double> IntegratedSchedule(const TLoadPlan& Plan) {
  const double dt = 1e-4;
  const double total = Plan.TotalSeconds();
  const auto steps = static_cast<uint64_t>(std::ceil(total / dt));
  std::vector<double> times;
  double integral = 0;
  times.push_back(0); // the integral is 0, and so reaches call 0, at the start
  for (uint64_t i = 0; i < steps; ++i) {
    const double t0 = static_cast<double>(i) * dt;
    const double t1 = std::min(total, t0 + dt);
    if (t1 <= t0) {
      break;
    }
    const double step = (Plan.TargetAt(t0) + Plan.TargetAt(t1)) / 2 * (t1 - t0);
    while (static_cast<double>(times.size()) <= integral + step) {
      times.push_back(t0 + (static_cast<double>(times.size()) - integral) / step * (t1 - t0));
    }
    integral += step;
  }
  return times;
}

TEST(LoadStages, ScheduleMatchesTheIntegratedRate) {
  const struct {
    const char* Name;
    double Start;
    TStages Stages;
  } cases[] = {
      {"ramp up from 0", 0, {{10, 100}}},
      {"flat", 30, {{5, 30}}},
      {"ramp down to 0", 50, {{4, 0}}},
      {"zero stage in the middle", 0, {{2, 15}, {3, 0}, {3, 0}, {2, 20}}},
      {"zero stage first", 0, {{2, 0}, {3, 40}}},
      {"uneven decimals", 3.3, {{1.5, 7.3}, {0.7, 0.1}, {2, 12.9}, {1.1, 12.9}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TLoadPlan plan(c.Stages, c.Start);
    const std::vector<double> expected = IntegratedSchedule(plan);
    ASSERT_GE(expected.size(), plan.TotalCalls());
    ASSERT_LE(expected.size(), plan.TotalCalls() + 1); // one due at the very end is not made
    for (uint64_t k = 0; k < plan.TotalCalls(); ++k) {
      ASSERT_NEAR(plan.TimeOfCall(k), expected[k], 1e-3) << "call " << k;
    }
  }
}

TEST(LoadStages, ScheduleHasExactTimesAtTheEdges) {
  // A constant rate r gives K / r to the last bit, whatever r.
  for (const double r : {0.3, 7.3, 1000.0, 123456.7}) {
    SCOPED_TRACE(r);
    const TLoadPlan plan(TStages{{100, r}}, r);
    for (const uint64_t k : {uint64_t{0}, uint64_t{1}, uint64_t{29}, plan.TotalCalls() - 1}) {
      EXPECT_NEAR(plan.TimeOfCall(k), static_cast<double>(k) / r,
                  1e-9 * static_cast<double>(k) / r);
    }
  }

  // A ramp from 0: the calls made by t are a*t^2 with a = 100 / 10 / 2.
  const TLoadPlan ramp(TStages{{10, 100}});
  EXPECT_DOUBLE_EQ(ramp.TimeOfCall(0), 0);
  EXPECT_NEAR(ramp.TimeOfCall(5), 1, 1e-12);
  EXPECT_NEAR(ramp.TimeOfCall(320), 8, 1e-12);

  // A ramp down to 0: 500 - 5*(10-t)^2 calls by t; the last one due before the end.
  const TLoadPlan down(TStages{{10, 0}}, 100);
  EXPECT_EQ(down.TotalCalls(), 500u);
  EXPECT_NEAR(down.TimeOfCall(495), 9, 1e-9);
  EXPECT_NEAR(down.TimeOfCall(499), 10 - std::sqrt(0.2), 1e-9);

  // The call due as a ramp reaches 0 comes then, not after the stage of 0 that follows.
  const TLoadPlan gap(TStages{{2, 20}, {2, 0}, {3, 0}, {2, 20}});
  EXPECT_NEAR(gap.TimeOfCall(40), 4, 1e-12);
  EXPECT_NEAR(gap.TimeOfCall(41), 7 + std::sqrt(0.2), 1e-12);
  // The same where the running sum of decimal stages comes out a hair under the whole number
  // (1.5 * 0.6 + 1.5 * 2.8 / 2 is 3 but sums to 2.9999999999999996).
  const TLoadPlan decimals(TStages{{0.6, 1.5}, {2.8, 0}, {3, 0}, {1, 4}}, 1.5);
  EXPECT_NEAR(decimals.TimeOfCall(3), 3.4, 1e-6);
  EXPECT_NEAR(decimals.TimeOfCall(4), 6.4 + std::sqrt(0.5), 1e-9);
}

TEST(LoadStages, ScheduleNeverGoesBackAndEndsWithTheLastCall) {
  const TLoadPlan plan(ParseStages("10s:50,1m:200,10s:0,5s:0,2s:3.7"), 0);
  double last = 0;
  for (uint64_t k = 0; k < plan.TotalCalls(); ++k) {
    const double t = plan.TimeOfCall(k);
    ASSERT_GE(t, last) << "call " << k;
    last = t;
  }
  EXPECT_LE(last, plan.TotalSeconds());
  EXPECT_LT(plan.TimeOfCall(plan.TotalCalls()), 0);
  EXPECT_LT(plan.TimeOfCall(UINT64_MAX), 0);
}

TEST(LoadStages, TotalCallsIsTheWholeIntegral) {
  const struct {
    const char* Name;
    double Start;
    TStages Stages;
    uint64_t Calls;
  } cases[] = {
      {"three stages", 0, {{10, 50}, {60, 200}, {10, 0}}, 8750},
      {"flat, exactly whole", 7.3, {{100, 7.3}}, 730},
      {"decimal sum a hair under 3", 1.5, {{0.6, 1.5}, {2.8, 0}}, 3},
      {"fraction rounds down", 0, {{1, 3}}, 1},
      {"under one call is still one", 0, {{1, 1}}, 1},
      {"nothing at all", 0, {{10, 0}, {5, 0}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TLoadPlan plan(c.Stages, c.Start);
    EXPECT_EQ(plan.TotalCalls(), c.Calls);
    // Exactly the calls counted have a time.
    if (c.Calls > 0) {
      EXPECT_GE(plan.TimeOfCall(c.Calls - 1), 0);
    }
    EXPECT_LT(plan.TimeOfCall(c.Calls), 0);
  }
}

} // namespace
