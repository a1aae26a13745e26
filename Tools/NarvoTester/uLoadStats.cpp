/*
 * Computes and prints a load run's figures: a latency histogram using HdrHistogram's log-linear
 * slots, the run's totals with a per-second breakdown, and text forms of numbers, durations and
 * byte sizes. The histogram holds its counts either as a sorted list of (slot, count) pairs or as
 * 128-counter chunks allocated on demand. Recording switches it to chunks, while merges and
 * FromBuckets keep pairs until they would take more memory than chunks. TLoadStats feeds each
 * call's latency, phases, bytes and error kind into whole-run and per-second counters and
 * histograms. Its Add merges another TLoadStats only after checking that no count would overflow.
 * Percentiles and the deviation are read from slot bounds, so they are exact only to a slot's
 * width.
 */
#include "uLoadStats.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace narvo {

namespace {

// Bucketing as HdrHistogram does it with 256 sub-buckets and 1 ns units: values below 256 have a
// slot each; above, bucket b (b >= 1) covers [2^(b+7), 2^(b+8)) in 128 slots of width 2^b, so a
// slot is never wider than 1/128 of its lowest value. Slot indexes run on without gaps:
// index = b * 128 + (value >> b).
constexpr unsigned SubBucketHalfBits = 7;
constexpr uint64_t SubBucketMask = (uint64_t{1} << (SubBucketHalfBits + 1)) - 1; // 255

// bit_width of Value | 255 is never under 8, so every value below 256 gets bucket 0. The value
// 1000 has bit width 10 and gets bucket 2.
constexpr unsigned BucketOf(uint64_t Value) noexcept {
  return static_cast<unsigned>(std::bit_width(Value | SubBucketMask)) - (SubBucketHalfBits + 1);
}
// A bucket-b value shifted right by b falls in 128..255, so adding b*128 places its slot right
// after the previous bucket's. For 1000, b = 2 and the index is 256 + 250 = 506.
constexpr size_t IndexOf(uint64_t Value) noexcept {
  const unsigned b = BucketOf(Value);
  return (size_t{b} << SubBucketHalfBits) + static_cast<size_t>(Value >> b);
}
// Indexes 0 to 255 both map back to bucket 0, whose slots are 1 wide; from 256 on, the bucket is
// Index/128 - 1.
constexpr unsigned BucketOfIndex(size_t Index) noexcept {
  const size_t b = Index >> SubBucketHalfBits;
  return b == 0 ? 0 : static_cast<unsigned>(b - 1);
}
// Inverse of IndexOf: index 506 gives (506 - 256) << 2 = 1000.
constexpr uint64_t LowestAtIndex(size_t Index) noexcept {
  const unsigned b = BucketOfIndex(Index);
  return static_cast<uint64_t>(Index - (size_t{b} << SubBucketHalfBits)) << b;
}
// The last value that shares the slot: 1003 for index 506, and the value itself for any index
// below 256.
constexpr uint64_t HighestAtIndex(size_t Index) noexcept {
  return LowestAtIndex(Index) + ((uint64_t{1} << BucketOfIndex(Index)) - 1);
}

// Enough slots for the clamped top value to have one of its own.
constexpr size_t SlotCount = IndexOf(TLatencyHistogram::HighestTrackable) + 1;
static_assert(LowestAtIndex(IndexOf(TLatencyHistogram::HighestTrackable)) <=
              TLatencyHistogram::HighestTrackable);
static_assert(SlotCount < 5000, "a histogram should stay a few thousand counters");

// Without a branch: an overflow turns every bit on.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) noexcept {
  uint64_t s;
  const bool overflow = __builtin_add_overflow(a, b, &s);
  // On overflow the subtraction yields all ones, and OR-ing them gives UINT64_MAX, so a sum sticks
  // at the top instead of wrapping.
  return s | (uint64_t{0} - static_cast<uint64_t>(overflow));
}

} // namespace

// Chunks line up with buckets: from the third chunk on, chunk c holds exactly bucket c - 1's 128
// slots.
constexpr size_t ChunkSize = size_t{1} << SubBucketHalfBits; // 128
constexpr size_t ChunkCount = (SlotCount + ChunkSize - 1) / ChunkSize;
// Past this many pairs the chunks of the whole range cost less.
constexpr size_t MostPairs =
    ChunkCount * (ChunkSize * sizeof(uint64_t) + 64) / sizeof(std::pair<uint32_t, uint64_t>);

// A plain overflow test, for checking before adding anything, where SaturatingAdd clamps instead.
static bool AddOverflows(uint64_t a, uint64_t b) noexcept {
  uint64_t s;
  return __builtin_add_overflow(a, b, &s);
}

// Visits only non-zero slots, in rising index order, whichever form holds the counts; Buckets
// relies on that order to produce a sorted list.
template <class F> void TLatencyHistogram::ForEachBucket(F&& Each) const {
  if (chunks_.empty()) {
    for (const auto& [index, count] : pairs_) {
      Each(size_t{index}, count);
    }
    return;
  }
  for (size_t c = 0; c < ChunkCount; ++c) {
    const std::vector<uint64_t>& chunk = chunks_[c];
    for (size_t i = 0; i < chunk.size(); ++i) {
      if (chunk[i] != 0) {
        Each(c * ChunkSize + i, chunk[i]);
      }
    }
  }
}

// Allocates only the chunks some pair falls in. Swapping with an empty vector frees the pairs'
// memory, not just their contents. Afterwards chunks_ has ChunkCount entries and stays non-empty
// until Reset.
void TLatencyHistogram::MakeChunked() {
  std::vector<std::vector<uint64_t>> chunks(ChunkCount);
  for (const auto& [index, count] : pairs_) {
    std::vector<uint64_t>& chunk = chunks[index / ChunkSize];
    if (chunk.empty()) {
      chunk.assign(ChunkSize, 0);
    }
    chunk[index % ChunkSize] = count;
  }
  chunks_ = std::move(chunks);
  std::vector<std::pair<uint32_t, uint64_t>>().swap(pairs_);
}

// Recording always goes through chunks: the first call on a pairs histogram converts it, and a
// chunk is allocated zeroed the first time one of its slots is touched.
uint64_t& TLatencyHistogram::Slot(size_t Index) {
  if (chunks_.empty()) [[unlikely]] {
    MakeChunked();
  }
  std::vector<uint64_t>& chunk = chunks_[Index / ChunkSize];
  if (chunk.empty()) [[unlikely]] {
    chunk.assign(ChunkSize, 0);
  }
  return chunk[Index % ChunkSize];
}

void TLatencyHistogram::Record(uint64_t Nanoseconds) {
  // Values past HighestTrackable share the top slot, while min, max and sum below keep the exact
  // value, so Max can lie beyond every slot's bounds.
  const uint64_t v = Nanoseconds < HighestTrackable ? Nanoseconds : HighestTrackable;
  Slot(IndexOf(v)) += 1;
  count_ += 1;
  min_ = std::min(min_, Nanoseconds);
  max_ = std::max(max_, Nanoseconds);
  sum_ = SaturatingAdd(sum_, Nanoseconds);
}

// The same as recording the value Count times; a product past 2^64 pins the sum at UINT64_MAX.
void TLatencyHistogram::Record(uint64_t Nanoseconds, uint64_t Count) {
  if (Count == 0) {
    return;
  }
  const uint64_t v = Nanoseconds < HighestTrackable ? Nanoseconds : HighestTrackable;
  Slot(IndexOf(v)) += Count;
  count_ += Count;
  min_ = std::min(min_, Nanoseconds);
  max_ = std::max(max_, Nanoseconds);
  uint64_t product;
  sum_ = __builtin_mul_overflow(Nanoseconds, Count, &product) ? UINT64_MAX
                                                              : SaturatingAdd(sum_, product);
}

void TLatencyHistogram::Add(const TLatencyHistogram& Other) {
  if (Other.count_ == 0) {
    return;
  }
  // No bucket holds more than the whole count, so no bucket can overflow once this one does not.
  if (AddOverflows(count_, Other.count_)) {
    throw std::overflow_error("the histograms count more than 2^64 values together");
  }
  // The pairs form is kept only when both sides hold pairs. Otherwise this side is chunked first
  // and the other's counts are added slot by slot, copying a whole chunk where this side has none.
  if (chunks_.empty() && Other.chunks_.empty()) {
    // Both keep pairs: merge the two sorted lists.
    std::vector<std::pair<uint32_t, uint64_t>> merged;
    merged.reserve(pairs_.size() + Other.pairs_.size());
    auto a = pairs_.begin();
    auto b = Other.pairs_.begin();
    // Equal indexes add their counts: {(3,2),(9,1)} merged with {(3,1)} gives {(3,3),(9,1)}.
    while (a != pairs_.end() || b != Other.pairs_.end()) {
      if (b == Other.pairs_.end() || (a != pairs_.end() && a->first < b->first)) {
        merged.push_back(*a++);
      } else if (a == pairs_.end() || b->first < a->first) {
        merged.push_back(*b++);
      } else {
        merged.emplace_back(a->first, a->second + b->second);
        ++a;
        ++b;
      }
    }
    merged.shrink_to_fit();
    pairs_ = std::move(merged);
    // Past MostPairs the list would outweigh the chunks, so it converts.
    if (pairs_.size() > MostPairs) {
      MakeChunked();
    }
  } else {
    if (chunks_.empty()) {
      MakeChunked();
    }
    if (Other.chunks_.empty()) {
      for (const auto& [index, count] : Other.pairs_) {
        Slot(index) += count;
      }
    } else {
      for (size_t c = 0; c < ChunkCount; ++c) {
        const std::vector<uint64_t>& from = Other.chunks_[c];
        if (from.empty()) {
          continue;
        }
        std::vector<uint64_t>& to = chunks_[c];
        if (to.empty()) {
          to = from;
          continue;
        }
        for (size_t i = 0; i < ChunkSize; ++i) {
          to[i] += from[i];
        }
      }
    }
  }
  count_ += Other.count_;
  min_ = std::min(min_, Other.min_);
  max_ = std::max(max_, Other.max_);
  sum_ = SaturatingAdd(sum_, Other.sum_);
}

// min_ restarts at UINT64_MAX so the next value recorded becomes the minimum; Min reports 0 while
// the histogram is empty.
void TLatencyHistogram::Reset() noexcept {
  std::vector<std::vector<uint64_t>>().swap(chunks_);
  std::vector<std::pair<uint32_t, uint64_t>>().swap(pairs_);
  count_ = 0;
  min_ = UINT64_MAX;
  max_ = 0;
  sum_ = 0;
}

bool operator==(const TLatencyHistogram& A, const TLatencyHistogram& B) {
  if (A.count_ != B.count_ || A.min_ != B.min_ || A.max_ != B.max_ || A.sum_ != B.sum_) {
    return false;
  }
  // Two pairs lists compare directly. Otherwise Buckets() brings both sides to sorted non-zero
  // pairs, so equal counts compare equal whichever form holds them.
  if (A.chunks_.empty() && B.chunks_.empty()) {
    return A.pairs_ == B.pairs_;
  }
  return A.Buckets() == B.Buckets();
}

uint64_t TLatencyHistogram::Min() const noexcept {
  return count_ == 0 ? 0 : min_;
}
uint64_t TLatencyHistogram::Max() const noexcept {
  return max_;
}

double TLatencyHistogram::Mean() const noexcept {
  return count_ == 0 ? 0.0 : static_cast<double>(sum_) / static_cast<double>(count_);
}

// Each slot's values are taken to sit at the slot's middle, clamped into [min, max], and compared
// with the exact mean. If all values are 1000, slot 1000..1003 has middle 1001.5, clamped to 1000,
// and the deviation is 0.
double TLatencyHistogram::StdDev() const noexcept {
  if (count_ == 0) {
    return 0.0;
  }
  const double mean = Mean();
  const double lo = static_cast<double>(min_);
  const double hi = static_cast<double>(max_);
  double total = 0;
  ForEachBucket([&](size_t Index, uint64_t Count) {
    const double low = static_cast<double>(LowestAtIndex(Index));
    const double middle = std::clamp(
        low + static_cast<double>(HighestAtIndex(Index) - LowestAtIndex(Index)) / 2, lo, hi);
    const double d = middle - mean;
    total += d * d * static_cast<double>(Count);
  });
  return std::sqrt(total / static_cast<double>(count_));
}

uint64_t TLatencyHistogram::ValueAtPercentile(double Percentile) const noexcept {
  if (count_ == 0) {
    return 0;
  }
  if (!(Percentile < 100.0)) { // 100 and above, and NaN
    return max_;
  }
  // The rank of the value asked for, ceil(P/100 * count). The product carries a few units of
  // rounding error in its last place (99.9 / 100 * 1000 comes out just above 999), which must
  // not push the rank up by one; so it is taken down by that much before rounding up.
  const double exact = Percentile / 100.0 * static_cast<double>(count_);
  const double rank =
      std::ceil(exact - std::abs(exact) * 4 * std::numeric_limits<double>::epsilon());
  // The rank is kept within 1..count, so a percentile of 0 or below asks for the first value and
  // returns the lowest non-empty slot's top.
  const uint64_t wanted =
      rank < 1.0 ? 1 : (rank >= static_cast<double>(count_) ? count_ : static_cast<uint64_t>(rank));
  uint64_t seen = 0;
  if (chunks_.empty()) {
    for (const auto& [index, count] : pairs_) {
      seen += count;
      if (seen >= wanted) {
        // The slot's highest value is reported, but never above the exact max. With values 100,
        // 200, 300 and 5000, P50 has rank 2 and returns 200.
        return std::min(HighestAtIndex(index), max_);
      }
    }
    return max_; // not reached: the counts add up to count_
  }
  for (size_t c = 0; c < ChunkCount; ++c) {
    const std::vector<uint64_t>& chunk = chunks_[c];
    if (chunk.empty()) {
      continue;
    }
    for (size_t i = 0; i < ChunkSize; ++i) {
      seen += chunk[i];
      if (seen >= wanted) {
        return std::min(HighestAtIndex(c * ChunkSize + i), max_);
      }
    }
  }
  return max_; // not reached: the counts add up to count_
}

// Sorted by index, with no zero counts, in either form; this is the list FromBuckets takes back.
std::vector<std::pair<uint32_t, uint64_t>> TLatencyHistogram::Buckets() const {
  if (chunks_.empty()) {
    return pairs_;
  }
  std::vector<std::pair<uint32_t, uint64_t>> out;
  ForEachBucket(
      [&](size_t Index, uint64_t Count) { out.emplace_back(static_cast<uint32_t>(Index), Count); });
  return out;
}

// Rebuilds a histogram from a bucket list plus the exact min, max and sum. The list is checked and
// normalized before use.
TLatencyHistogram TLatencyHistogram::FromBuckets(std::vector<std::pair<uint32_t, uint64_t>> Buckets,
                                                 uint64_t Min, uint64_t Max, uint64_t Sum) {
  for (const auto& [index, count] : Buckets) {
    if (index >= SlotCount) {
      throw std::invalid_argument("bucket index " + std::to_string(index) +
                                  " is out of range (0 to " + std::to_string(SlotCount - 1) + ")");
    }
  }
  // In order of index, each once (a repeated index adds up), without empty ones.
  if (!std::is_sorted(Buckets.begin(), Buckets.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; })) {
    std::stable_sort(Buckets.begin(), Buckets.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  TLatencyHistogram h;
  size_t kept = 0;
  // Compacts in place: kept never passes i, so writing Buckets[kept] never overwrites an entry
  // still to be read. Sorted input (3,2),(3,1),(5,0),(5,1) leaves (3,3),(5,1) with a count of 4.
  for (size_t i = 0; i < Buckets.size(); ++i) {
    const auto [index, count] = Buckets[i];
    if (count == 0) {
      continue;
    }
    if (__builtin_add_overflow(h.count_, count, &h.count_)) {
      throw std::invalid_argument("the bucket counts add up past 2^64");
    }
    if (kept > 0 && Buckets[kept - 1].first == index) {
      Buckets[kept - 1].second += count; // cannot overflow: it is below the count
    } else {
      Buckets[kept++] = {index, count};
    }
  }
  Buckets.resize(kept);
  Buckets.shrink_to_fit();
  // Zero counts were dropped above, so a list holding only zeros ends up here, empty.
  if (h.count_ == 0) {
    if (Min != 0 || Max != 0 || Sum != 0) {
      throw std::invalid_argument("an empty histogram has a minimum, maximum or sum other than 0");
    }
    return h;
  }
  // The exact extremes must lie in the outermost buckets, or the histogram could not have come
  // from recording values.
  if (Min > Max || IndexOf(std::min(Min, HighestTrackable)) != Buckets.front().first ||
      IndexOf(std::min(Max, HighestTrackable)) != Buckets.back().first) {
    throw std::invalid_argument("the minimum " + std::to_string(Min) + " and maximum " +
                                std::to_string(Max) + " do not match the buckets");
  }
  // The sum is taken as given. The result stays in pairs form unless the list is longer than
  // MostPairs.
  h.pairs_ = std::move(Buckets);
  if (h.pairs_.size() > MostPairs) {
    h.MakeChunked();
  }
  h.min_ = Min;
  h.max_ = Max;
  h.sum_ = Sum;
  return h;
}

// Counts only counter storage: the pairs' reserved capacity and each allocated chunk, not the
// vectors' own bookkeeping.
size_t TLatencyHistogram::CounterBytes() const noexcept {
  size_t bytes = pairs_.capacity() * sizeof(pairs_[0]);
  for (const std::vector<uint64_t>& chunk : chunks_) {
    bytes += chunk.size() * sizeof(uint64_t);
  }
  return bytes;
}

// Together with HighestEquivalent, gives the range of values that share Value's slot: for 1000,
// 1000 and 1003.
uint64_t TLatencyHistogram::LowestEquivalent(uint64_t Value) noexcept {
  return LowestAtIndex(IndexOf(Value));
}

uint64_t TLatencyHistogram::HighestEquivalent(uint64_t Value) noexcept {
  return HighestAtIndex(IndexOf(Value));
}

// Seconds grows to reach index Second, each new entry numbered by its position, so seconds without
// calls leave empty entries. A failed call's latency still enters the latency histograms; only the
// error counters tell it apart.
void TLoadStats::RecordCall(uint64_t Second, uint64_t LatencyNs, const TCallPhases& CallPhases,
                            const std::string& ErrorKind) {
  while (Seconds.size() <= Second) {
    TLoadSecond s;
    s.Second = Seconds.size();
    Seconds.push_back(std::move(s));
  }
  const bool failed = !ErrorKind.empty();
  Calls += 1;
  Latency.Record(LatencyNs);
  const uint64_t values[PhaseCount] = {
      CallPhases.NameLookup, CallPhases.Connect, CallPhases.TlsHandshake, CallPhases.FirstByte,
      CallPhases.Total,      CallPhases.Build,   CallPhases.Parse};
  // A phase of 0 is left out of that phase's histogram, so a phase's count can fall below Calls.
  for (int i = 0; i < PhaseCount; ++i) {
    if (values[i] != 0) {
      Phases[i].Record(values[i]);
    }
  }
  TLoadSecond& s = Seconds[Second];
  s.Calls += 1;
  s.Latency.Record(LatencyNs);
  if (failed) {
    Errors += 1;
    s.Errors += 1;
    ErrorsByKind[ErrorKind] += 1;
  }
}

// The overload called here has already grown Seconds to Call.Second, so the indexing below is in
// range.
void TLoadStats::RecordCall(const TCallRecord& Call) {
  RecordCall(Call.Second, Call.LatencyNs, Call.Phases, Call.Kind);
  BytesSent += Call.BytesSent;
  BytesReceived += Call.BytesReceived;
  Seconds[Call.Second].BytesSent += Call.BytesSent;
  Seconds[Call.Second].BytesReceived += Call.BytesReceived;
  // Only lateness above LateThresholdNs counts as a late call, but LateMaxNs keeps the largest
  // lateness of any call.
  if (Call.LateNs > LateThresholdNs) {
    LateCalls += 1;
  }
  LateMaxNs = std::max(LateMaxNs, Call.LateNs);
}

void TLoadStats::Add(const TLoadStats& Other) {
  // Checked before anything changes, so a merge that cannot be made leaves this as it was. The
  // histograms' buckets cannot overflow once their counts do not.
  const auto check = [](uint64_t a, uint64_t b) {
    if (AddOverflows(a, b)) {
      throw std::overflow_error("the counts add up past 2^64");
    }
  };
  check(Calls, Other.Calls);
  check(Errors, Other.Errors);
  check(BytesSent, Other.BytesSent);
  check(BytesReceived, Other.BytesReceived);
  check(LateCalls, Other.LateCalls);
  check(Latency.Count(), Other.Latency.Count());
  for (int i = 0; i < PhaseCount; ++i) {
    check(Phases[i].Count(), Other.Phases[i].Count());
  }
  for (const auto& [kind, count] : Other.ErrorsByKind) {
    const auto it = ErrorsByKind.find(kind);
    check(it == ErrorsByKind.end() ? 0 : it->second, count);
  }
  // Only the seconds both sides have can overflow; the seconds only Other has are later added into
  // new, empty entries.
  for (size_t i = 0; i < Other.Seconds.size() && i < Seconds.size(); ++i) {
    check(Seconds[i].Calls, Other.Seconds[i].Calls);
    check(Seconds[i].Errors, Other.Seconds[i].Errors);
    check(Seconds[i].Latency.Count(), Other.Seconds[i].Latency.Count());
    check(Seconds[i].BytesSent, Other.Seconds[i].BytesSent);
    check(Seconds[i].BytesReceived, Other.Seconds[i].BytesReceived);
  }

  Calls += Other.Calls;
  Errors += Other.Errors;
  BytesSent += Other.BytesSent;
  BytesReceived += Other.BytesReceived;
  LateCalls += Other.LateCalls;
  LateMaxNs = std::max(LateMaxNs, Other.LateMaxNs);
  // Durations take the larger, not the sum, so ThroughputPerSecond divides all merged calls by the
  // longest part: 600 calls over 60 s merged with 600 over 60 s give 1200 calls at 20 per second.
  DurationSeconds = std::max(DurationSeconds, Other.DurationSeconds);
  Latency.Add(Other.Latency);
  for (int i = 0; i < PhaseCount; ++i) {
    Phases[i].Add(Other.Phases[i]);
  }
  for (const auto& [kind, count] : Other.ErrorsByKind) {
    ErrorsByKind[kind] += count;
  }
  while (Seconds.size() < Other.Seconds.size()) {
    TLoadSecond s;
    s.Second = Seconds.size();
    Seconds.push_back(std::move(s));
  }
  for (size_t i = 0; i < Other.Seconds.size(); ++i) {
    Seconds[i].Calls += Other.Seconds[i].Calls;
    Seconds[i].Errors += Other.Seconds[i].Errors;
    Seconds[i].Latency.Add(Other.Seconds[i].Latency);
    Seconds[i].BytesSent += Other.Seconds[i].BytesSent;
    Seconds[i].BytesReceived += Other.Seconds[i].BytesReceived;
  }
}

// Reports 0 while no duration is set, rather than dividing by zero.
double TLoadStats::ThroughputPerSecond() const {
  return DurationSeconds > 0 ? static_cast<double>(Calls) / DurationSeconds : 0.0;
}

double TLoadStats::BytesPerSecond() const {
  return DurationSeconds > 0
             ? (static_cast<double>(BytesSent) + static_cast<double>(BytesReceived)) /
                   DurationSeconds
             : 0.0;
}

namespace ErrorKinds {
// A status reads as "http_503", a fault as "fault:" followed by its code.
std::string HttpStatus(int Status) {
  return "http_" + std::to_string(Status);
}
std::string Fault(const std::string& FaultCode) {
  return "fault:" + FaultCode;
}
} // namespace ErrorKinds

// Fixed notation with Decimals clamped to 0..20, then trailing zeros and a bare point dropped:
// 1.50 with 2 decimals gives "1.5", and 2.0 gives "2". A negative value that rounds to zero, such
// as -0.001 with 2 decimals, reads "0" rather than "-0".
std::string DecimalText(double Value, int Decimals) {
  if (!std::isfinite(Value)) {
    return std::isnan(Value) ? "NaN" : (Value > 0 ? "INF" : "-INF");
  }
  // 400 bytes hold the largest double's 309 integer digits, a sign, a point and 20 decimals.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed,
                                 std::clamp(Decimals, 0, 20));
  std::string text(buf, res.ptr);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') {
      text.pop_back();
    }
    if (text.back() == '.') {
      text.pop_back();
    }
  }
  if (text == "-0") {
    text = "0";
  }
  return text;
}

namespace {

struct TUnit {
  double Scale;
  const char* Prefix;
};

// Value in the largest unit it reaches, rounded to three significant digits first, so that
// 999.7 us becomes "1 ms", not "1000 us". Units run from the largest to the smallest, scale 1.
template <size_t N>
std::string ScaledText(double Value, const TUnit (&Units)[N], const char* Unit) {
  double rounded = Value;
  if (Value > 0) {
    // The scale places the rounding at the third significant digit: 12345 gives scale 100 and
    // rounds to 12300.
    const double scale = std::pow(10.0, std::floor(std::log10(Value)) - 2);
    rounded = std::round(Value / scale) * scale;
  }
  for (const TUnit& u : Units) {
    // Zero and negative values skip the rounding and fall through to the last unit, whose scale is
    // 1, so a unit is always chosen.
    if (rounded >= u.Scale || u.Scale == 1) {
      const double x = rounded / u.Scale;
      // Fewer decimals as the scaled figure grows keep about three significant digits: "12.3 us",
      // "154 us", "1.54 ms".
      const int decimals = x >= 100 ? 0 : (x >= 10 ? 1 : 2);
      return DecimalText(x, decimals) + " " + u.Prefix + Unit;
    }
  }
  return {};
}

} // namespace

// Non-finite figures print as "INF ns", "-INF ns" or "NaN ns".
std::string DurationText(double Nanoseconds) {
  if (!std::isfinite(Nanoseconds)) {
    return DecimalText(Nanoseconds, 0) + " ns";
  }
  static constexpr TUnit units[] = {{1e9, ""}, {1e6, "m"}, {1e3, "u"}, {1, "n"}};
  return ScaledText(Nanoseconds, units, "s");
}

// Prefixes are powers of 1000, so 1536 with Unit "B" rounds to 1540 and reads "1.54 kB".
std::string ByteText(double Bytes, const char* Unit) {
  if (!std::isfinite(Bytes)) {
    return DecimalText(Bytes, 0) + " " + Unit;
  }
  static constexpr TUnit units[] = {{1e15, "P"}, {1e12, "T"}, {1e9, "G"},
                                    {1e6, "M"},  {1e3, "k"},  {1, ""}};
  return ScaledText(Bytes, units, Unit);
}

} // namespace narvo
