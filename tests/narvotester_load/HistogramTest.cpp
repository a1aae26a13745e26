// The latency histogram against values worked out by hand: counts, exact extremes, percentiles,
// the bucket edges and their error bound from a microsecond to an hour, the clamp past an hour,
// the lossless form, and merging. Then the per-call statistics built on it.
#include "uLoadStats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <vector>

using namespace narvo;

namespace {

constexpr uint64_t Hour = TLatencyHistogram::HighestTrackable;
// The top bucket, where everything from an hour on is counted: slot 209 of bucket 34, 2^34 wide.
constexpr uint64_t TopLowest = uint64_t{209} << 34;
constexpr uint64_t TopHighest = (uint64_t{210} << 34) - 1;

std::vector<uint64_t> Range(uint64_t From, uint64_t To, uint64_t Step = 1) {
  std::vector<uint64_t> v;
  for (uint64_t x = From; x <= To; x += Step) {
    v.push_back(x);
  }
  return v;
}

TLatencyHistogram Recorded(const std::vector<uint64_t>& Values) {
  TLatencyHistogram h;
  for (uint64_t v : Values) {
    h.Record(v);
  }
  return h;
}

struct KnownCase {
  const char* Name;
  std::vector<uint64_t> Values;
  uint64_t Min, Max;
  double Mean;
  uint64_t P50, P90, P99, P999;
};

void PrintTo(const KnownCase& c, std::ostream* os) {
  *os << c.Name;
}

class HistogramKnown : public ::testing::TestWithParam<KnownCase> {};

TEST_P(HistogramKnown, CountsExtremesAndPercentiles) {
  const KnownCase& c = GetParam();
  const TLatencyHistogram h = Recorded(c.Values);
  EXPECT_EQ(h.Count(), c.Values.size());
  EXPECT_EQ(h.Min(), c.Min);
  EXPECT_EQ(h.Max(), c.Max);
  EXPECT_DOUBLE_EQ(h.Mean(), c.Mean);
  EXPECT_EQ(h.ValueAtPercentile(50), c.P50);
  EXPECT_EQ(h.ValueAtPercentile(90), c.P90);
  EXPECT_EQ(h.ValueAtPercentile(99), c.P99);
  EXPECT_EQ(h.ValueAtPercentile(99.9), c.P999);
  EXPECT_EQ(h.ValueAtPercentile(100), c.Max);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HistogramKnown,
    ::testing::Values(
        KnownCase{"Empty", {}, 0, 0, 0, 0, 0, 0, 0},
        // One value: every percentile is capped at the exact maximum, not its bucket's top.
        KnownCase{"SingleValue",
                  {1'000'000},
                  1'000'000,
                  1'000'000,
                  1e6,
                  1'000'000,
                  1'000'000,
                  1'000'000,
                  1'000'000},
        // Below 256 every value has a slot of its own: percentiles are exact.
        KnownCase{"ExactBelow256", Range(1, 100), 1, 100, 50.5, 50, 90, 99, 100},
        KnownCase{"Zeros", {0, 0, 0, 7}, 0, 7, 1.75, 0, 7, 7, 7},
        // 500 lies in [500, 501], 900 in [900, 903], 990 in [988, 991]; the 99.9th of 1000
        // values is the 999th, not the 1000th (99.9 / 100 * 1000 is just above 999 in binary).
        KnownCase{"OneToThousand", Range(1, 1000), 1, 1000, 500.5, 501, 903, 991, 999},
        // Microseconds: 500 us lies in [499712, 501759] (slots 2048 wide), 990 us in
        // [987136, 991231].
        KnownCase{"Microseconds", Range(1000, 1'000'000, 1000), 1000, 1'000'000, 500'500, 501'759,
                  901'119, 991'231, 999'423},
        // Past an hour: counted in the top bucket, the maximum kept exact.
        KnownCase{"PastAnHour",
                  {2 * Hour},
                  2 * Hour,
                  2 * Hour,
                  2.0 * Hour,
                  TopHighest,
                  TopHighest,
                  TopHighest,
                  TopHighest},
        KnownCase{
            "HourAndSmall", {5, 5, 5, Hour}, 5, Hour, (15.0 + Hour) / 4, 5, Hour, Hour, Hour}),
    [](const auto& Case) { return std::string(Case.param.Name); });

TEST(Histogram, ValuesPastAnHourShareTheTopBucketAndKeepTheirMaximum) {
  TLatencyHistogram atHour = Recorded({Hour});
  TLatencyHistogram past = Recorded({Hour + 1, UINT64_MAX / 2});
  ASSERT_EQ(past.Buckets().size(), 1u);
  EXPECT_EQ(past.Buckets()[0].first, atHour.Buckets()[0].first);
  EXPECT_EQ(past.Buckets()[0].second, 2u);
  EXPECT_EQ(past.Max(), UINT64_MAX / 2);
  EXPECT_EQ(past.Min(), Hour + 1);
  EXPECT_EQ(TLatencyHistogram::LowestEquivalent(Hour), TopLowest);
  EXPECT_EQ(TLatencyHistogram::HighestEquivalent(Hour), TopHighest);
  EXPECT_EQ(past.ValueAtPercentile(50), TopHighest);
}

TEST(Histogram, SumSaturatesInsteadOfWrapping) {
  TLatencyHistogram h;
  h.Record(UINT64_MAX - 1);
  h.Record(5);
  EXPECT_EQ(h.Sum(), UINT64_MAX);
  TLatencyHistogram weighted;
  weighted.Record(UINT64_MAX / 2, 3);
  EXPECT_EQ(weighted.Sum(), UINT64_MAX);
  EXPECT_EQ(weighted.Count(), 3u);
}

// Every value lies inside its bucket; from 256 on a bucket is at most 1/128 of its lowest value
// wide; buckets follow each other without gaps, and a power of two always opens a new one.
TEST(Histogram, BucketEdgesKeepTheErrorBoundFromAMicrosecondToAnHour) {
  for (int k = 8; k <= 41; ++k) {
    const uint64_t p = uint64_t{1} << k;
    SCOPED_TRACE("2^" + std::to_string(k));
    EXPECT_EQ(TLatencyHistogram::LowestEquivalent(p), p);
    EXPECT_EQ(TLatencyHistogram::HighestEquivalent(p - 1), p - 1);
    for (uint64_t v : {p - 1, p, p + 1, p + p / 3, p + p / 2 + 7, 2 * p - 1}) {
      const uint64_t lo = TLatencyHistogram::LowestEquivalent(v);
      const uint64_t hi = TLatencyHistogram::HighestEquivalent(v);
      EXPECT_LE(lo, v);
      EXPECT_GE(hi, v);
      EXPECT_EQ(TLatencyHistogram::LowestEquivalent(hi + 1), hi + 1) << v;
      EXPECT_EQ(TLatencyHistogram::HighestEquivalent(lo - 1), lo - 1) << v;
      if (v >= 256) {
        EXPECT_LE((hi - lo + 1) * 128, lo) << v;
      }
    }
  }
  for (uint64_t v = 0; v < 256; ++v) {
    EXPECT_EQ(TLatencyHistogram::LowestEquivalent(v), v);
    EXPECT_EQ(TLatencyHistogram::HighestEquivalent(v), v);
  }
}

// What a reader sees: the reported percentile of a value is never more than 1/128 above it.
TEST(Histogram, ReportedPercentilesStayWithinOnePart128OfTheValue) {
  int checked = 0;
  for (double v = 1000; v <= static_cast<double>(Hour); v *= 1.37) {
    const auto value = static_cast<uint64_t>(v);
    TLatencyHistogram h;
    h.Record(value);
    h.Record(2 * value + 1); // a larger maximum, so the bucket's top is not capped away
    const uint64_t p50 = h.ValueAtPercentile(50);
    EXPECT_GE(p50, value);
    EXPECT_LE(static_cast<double>(p50 - value), static_cast<double>(value) / 128) << value;
    ++checked;
  }
  EXPECT_GT(checked, 40);
}

TEST(Histogram, MergingEqualsRecordingEverythingInOne) {
  std::vector<uint64_t> a, b;
  uint64_t x = 12345;
  for (int i = 0; i < 5000; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    const uint64_t v = (x >> 20) % 50'000'000'000ull; // up to 50 s
    (i % 3 == 0 ? a : b).push_back(v);
  }
  a.push_back(0);
  b.push_back(3 * Hour); // clamped, but its maximum must survive the merge
  std::vector<uint64_t> all = a;
  all.insert(all.end(), b.begin(), b.end());

  TLatencyHistogram merged = Recorded(a);
  merged.Add(Recorded(b));
  const TLatencyHistogram one = Recorded(all);
  EXPECT_EQ(merged, one);
  EXPECT_EQ(merged.ValueAtPercentile(99), one.ValueAtPercentile(99));

  TLatencyHistogram intoEmpty;
  intoEmpty.Add(one);
  EXPECT_EQ(intoEmpty, one);
  TLatencyHistogram unchanged = one;
  unchanged.Add(TLatencyHistogram());
  EXPECT_EQ(unchanged, one);

  TLatencyHistogram weighted;
  weighted.Record(777, 4);
  EXPECT_EQ(weighted, Recorded({777, 777, 777, 777}));
  weighted.Record(1, 0);
  EXPECT_EQ(weighted, Recorded({777, 777, 777, 777}));

  merged.Reset();
  EXPECT_EQ(merged, TLatencyHistogram());
}

// A run keeps a histogram per second: one whose values span a power of two or two must not
// carry counters for the whole range, and an empty one none at all.
TEST(Histogram, CountersAreKeptOnlyWhereValuesLanded) {
  TLatencyHistogram h;
  EXPECT_EQ(h.CounterBytes(), 0u);
  for (uint64_t v = 1'000'000; v < 1'900'000; v += 997) { // 1 ms to 1.9 ms
    h.Record(v);
  }
  EXPECT_LE(h.CounterBytes(), 2u * 128 * sizeof(uint64_t));
  EXPECT_EQ(h.ValueAtPercentile(100), h.Max());

  // Rebuilt from its buckets, merged into an empty one, or reset: the same counters again.
  const TLatencyHistogram rebuilt =
      TLatencyHistogram::FromBuckets(h.Buckets(), h.Min(), h.Max(), h.Sum());
  EXPECT_EQ(rebuilt, h);
  EXPECT_LE(rebuilt.CounterBytes(), h.CounterBytes());
  TLatencyHistogram merged;
  merged.Add(h);
  EXPECT_EQ(merged, h);
  h.Reset();
  EXPECT_EQ(h, TLatencyHistogram());
  EXPECT_EQ(h.CounterBytes(), 0u);
}

TEST(Histogram, LosslessFormRebuildsAnEqualHistogram) {
  const TLatencyHistogram h = Recorded({0, 3, 300, 300, 65'000, 2'000'000'000, 5 * Hour});
  const auto buckets = h.Buckets();
  ASSERT_EQ(buckets.size(), 6u);
  EXPECT_EQ(buckets.front(), (std::pair<uint32_t, uint64_t>{0, 1}));
  EXPECT_EQ(TLatencyHistogram::FromBuckets(buckets, h.Min(), h.Max(), h.Sum()), h);
  EXPECT_EQ(TLatencyHistogram::FromBuckets({}, 0, 0, 0), TLatencyHistogram());

  EXPECT_THROW(TLatencyHistogram::FromBuckets({{4562, 1}}, 1, 1, 1), std::invalid_argument);
  // Extremes that cannot have come from these buckets.
  EXPECT_THROW(TLatencyHistogram::FromBuckets(buckets, 1, h.Max(), h.Sum()), std::invalid_argument);
  EXPECT_THROW(TLatencyHistogram::FromBuckets(buckets, 0, 1000, h.Sum()), std::invalid_argument);
  EXPECT_THROW(TLatencyHistogram::FromBuckets({}, 5, 5, 0), std::invalid_argument);
}

// The standard deviation from the buckets against the one of the values themselves: exact where
// every value has a bucket of its own (below 256 ns), and elsewhere off by no more than the most
// any value is moved to its bucket's middle, half the widest bucket holding one.
TEST(Histogram, StdDevFromTheBucketsIsWithinTheirResolution) {
  std::vector<uint64_t> spread; // microseconds to seconds, most of them near a millisecond
  uint64_t x = 0x243F6A8885A308D3ull;
  for (int i = 0; i < 5000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    spread.push_back(1000 + (x % 1000) * (x % 1000) * (1 + x % 3));
  }
  std::vector<uint64_t> twoPoints(500, 1'000'000);
  twoPoints.insert(twoPoints.end(), 500, 3'000'000);
  const struct {
    const char* Name;
    std::vector<uint64_t> Values;
  } cases[] = {
      {"OneValue", {7'654'321}},
      {"OneValueManyTimes", std::vector<uint64_t>(100, 2'500'000)},
      {"EachValueItsOwnBucket", Range(0, 255)},
      {"TwoPoints", twoPoints},
      {"UniformMilliseconds", Range(1'000'000, 2'000'000, 1000)},
      {"LongTail", spread},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    double mean = 0;
    for (uint64_t v : c.Values) {
      mean += static_cast<double>(v);
    }
    mean /= static_cast<double>(c.Values.size());
    double squares = 0;
    double halfWidest = 0;
    for (uint64_t v : c.Values) {
      squares += (static_cast<double>(v) - mean) * (static_cast<double>(v) - mean);
      halfWidest =
          std::max(halfWidest, static_cast<double>(TLatencyHistogram::HighestEquivalent(v) -
                                                   TLatencyHistogram::LowestEquivalent(v)) /
                                   2);
    }
    const double truth = std::sqrt(squares / static_cast<double>(c.Values.size()));
    const TLatencyHistogram h = Recorded(c.Values);
    EXPECT_NEAR(h.StdDev(), truth, halfWidest + 1e-9 * truth);
    // The form a report is read into gives the same.
    EXPECT_DOUBLE_EQ(
        TLatencyHistogram::FromBuckets(h.Buckets(), h.Min(), h.Max(), h.Sum()).StdDev(),
        h.StdDev());
  }
  // Equal values deviate by nothing, though their bucket's middle is not theirs.
  EXPECT_EQ(Recorded({7'654'321}).StdDev(), 0.0);
  EXPECT_EQ(Recorded(std::vector<uint64_t>(100, 2'500'000)).StdDev(), 0.0);
  // 1 ms and 3 ms, half and half: 1 ms around the mean of 2 ms.
  EXPECT_NEAR(Recorded(twoPoints).StdDev(), 1'000'000, 1'000'000 / 256.0);
  EXPECT_EQ(TLatencyHistogram().StdDev(), 0.0);
}

TEST(LoadStats, RecordCallFillsTotalsSecondsPhasesAndErrorKinds) {
  TLoadStats s;
  TCallPhases withConnect;
  withConnect.Connect = 40'000;
  withConnect.Total = 900'000;
  withConnect.Build = 5'000;
  TCallPhases reused;
  reused.Total = 800'000;
  reused.Build = 4'000;
  s.RecordCall(0, 1'000'000, withConnect, "");
  s.RecordCall(2, 2'000'000, reused, ErrorKinds::HttpStatus(500));
  s.RecordCall(2, 3'000'000, reused, ErrorKinds::Fault("soap:Server"));
  s.RecordCall(2, 4'000'000, reused, ErrorKinds::HttpStatus(500));

  EXPECT_EQ(s.Calls, 4u);
  EXPECT_EQ(s.Errors, 3u);
  EXPECT_EQ(s.Latency.Count(), 4u);
  EXPECT_EQ((std::map<std::string, uint64_t>{{"fault:soap:Server", 1}, {"http_500", 2}}),
            s.ErrorsByKind);
  // A second with no call finished is still there, so the series has no holes.
  ASSERT_EQ(s.Seconds.size(), 3u);
  for (uint64_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s.Seconds[i].Second, i);
  }
  EXPECT_EQ(s.Seconds[1].Calls, 0u);
  EXPECT_EQ(s.Seconds[2].Calls, 3u);
  EXPECT_EQ(s.Seconds[2].Errors, 3u);
  EXPECT_EQ(s.Seconds[2].Latency.Min(), 2'000'000u);
  // Phases that did not happen are not counted: one connect, four builds, no TLS.
  EXPECT_EQ(s.Phases[1].Count(), 1u);
  EXPECT_EQ(s.Phases[1].Max(), 40'000u);
  EXPECT_EQ(s.Phases[2].Count(), 0u);
  EXPECT_EQ(s.Phases[5].Count(), 4u);
  EXPECT_EQ(std::string(PhaseNames[1]), "connect");
}

TEST(LoadStats, AddingRunsMadeSideBySideEqualsOneRunOfAllCalls) {
  TLoadStats a, b, all;
  for (uint64_t i = 0; i < 30; ++i) {
    TCallRecord call;
    call.Second = i % 2 == 0 ? i / 4 : i / 8;
    call.LatencyNs = 1000 + i * 997;
    call.Phases.Total = 10'000;
    call.Kind = i % 7 == 0 ? ErrorKinds::TimedOut : "";
    call.BytesSent = 300 + i;
    call.BytesReceived = 1000 + 10 * i;
    // Every third call late, the latest of them in the run that ends first.
    call.LateNs = i % 3 == 0 ? (i == 27 ? 90'000'000 : LateThresholdNs + 1 + i) : i;
    (i % 2 == 0 ? a : b).RecordCall(call);
    all.RecordCall(call);
  }
  EXPECT_EQ(all.LateCalls, 10u);
  EXPECT_EQ(all.LateMaxNs, 90'000'000u);
  EXPECT_EQ(all.BytesSent, 30 * 300u + 435);
  EXPECT_EQ(all.Seconds[0].BytesReceived, 1000u + 1020 + 1010 + 1030 + 1050 + 1070);
  a.DurationSeconds = 7.5;
  b.DurationSeconds = 4.25;
  all.DurationSeconds = 7.5;
  TLoadStats merged = b; // the shorter one first: seconds must be added by index and extended
  merged.Add(a);
  EXPECT_EQ(merged, all);
  EXPECT_DOUBLE_EQ(merged.ThroughputPerSecond(), 30 / 7.5);
  EXPECT_DOUBLE_EQ(merged.BytesPerSecond(),
                   static_cast<double>(all.BytesSent + all.BytesReceived) / 7.5);
  EXPECT_EQ(TLoadStats().ThroughputPerSecond(), 0.0);
  EXPECT_EQ(TLoadStats().BytesPerSecond(), 0.0);

  // Bytes, late calls and a second's bytes are counts like any other: past 2^64 the merge is
  // refused with nothing changed.
  const auto huge = [](auto Set) {
    TLoadStats s;
    s.RecordCall(TCallRecord{});
    Set(s);
    return s;
  };
  for (const TLoadStats& big :
       {huge([](TLoadStats& s) { s.BytesSent = UINT64_MAX; }),
        huge([](TLoadStats& s) { s.BytesReceived = UINT64_MAX; }),
        huge([](TLoadStats& s) { s.LateCalls = UINT64_MAX; }),
        huge([](TLoadStats& s) { s.Seconds[0].BytesReceived = UINT64_MAX; })}) {
    TLoadStats target = all;
    EXPECT_THROW(target.Add(big), std::overflow_error);
    EXPECT_EQ(target, all);
  }
}

TEST(LoadText, DurationsAndNumbersReadTheSameInEveryLocale) {
  const struct {
    double Ns;
    const char* Text;
  } cases[] = {
      {0, "0 ns"},       {0.5, "0.5 ns"},        {850, "850 ns"},         {12'345, "12.3 us"},
      {999'700, "1 ms"}, {2'410'000, "2.41 ms"}, {123'456'789, "123 ms"}, {1.5e9, "1.5 s"},
      {3.6e12, "3600 s"}};
  for (const auto& c : cases) {
    EXPECT_EQ(DurationText(c.Ns), c.Text) << c.Ns;
  }
  const struct {
    double Bytes;
    const char* Text;
  } bytes[] = {{0, "0 B"},           {850, "850 B"},         {999.7, "1 kB"},
               {12'345, "12.3 kB"},  {1'234'567, "1.23 MB"}, {4.5e9, "4.5 GB"},
               {987.6e12, "988 TB"}, {2e15, "2 PB"}};
  for (const auto& c : bytes) {
    EXPECT_EQ(ByteText(c.Bytes), c.Text) << c.Bytes;
  }
  EXPECT_EQ(ByteText(1'234'567, "B/s"), "1.23 MB/s");
  EXPECT_EQ(DecimalText(4012.44, 1), "4012.4");
  EXPECT_EQ(DecimalText(-0.0001, 2), "0");
  EXPECT_EQ(DecimalText(2.0, 3), "2");
}

} // namespace
