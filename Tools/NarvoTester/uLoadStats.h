// Statistics of a load run: a log-bucketed latency histogram in the manner of HdrHistogram, the
// per-call phases, errors by kind and the per-second series. Everything here is plain data: the
// load runner decides which thread records where, and a report can be merged with another one
// exactly as if one runner had made all the calls.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace narvo {

// Values are nanoseconds. Any value from 1 ns to an hour is kept with at most 1/128 (< 1 %)
// relative error; larger values are clamped to the largest trackable one and still counted.
// The counters take one of two forms, whichever costs less for what the histogram is used for:
// - A histogram that records values keeps them in chunks of 128, one per power of two,
//   allocated when a value first lands in one: recording is a few arithmetic operations and one
//   increment, with no lock, and a second whose values span a few powers of two costs a few
//   kilobytes rather than the whole range's 36.
// - A histogram rebuilt from a report, or merged from such ones, keeps only its non-empty
//   buckets as (index, count) pairs: 16 bytes for each bucket the report spells out in at least
//   6, so reading a report costs memory in proportion to its size, however its buckets spread.
//   It takes the chunked form when a value is recorded into it, or when its pairs would cost
//   more than the chunks.
class TLatencyHistogram {
public:
  static constexpr uint64_t HighestTrackable = 3'600'000'000'000ull; // an hour in ns

  TLatencyHistogram() = default;

  // These allocate a chunk of counters the first time a value lands in it (std::bad_alloc).
  void Record(uint64_t Nanoseconds);
  void Record(uint64_t Nanoseconds, uint64_t Count);
  // Merge: as if every value were recorded here. std::overflow_error, with nothing changed,
  // when the counts would add up past 2^64.
  void Add(const TLatencyHistogram& Other);
  void Reset() noexcept;

  uint64_t Count() const noexcept { return count_; }
  uint64_t Min() const noexcept; // exact; 0 when empty
  uint64_t Max() const noexcept; // exact (before clamping); 0 when empty
  double Mean() const noexcept;  // exact sum / count; 0 when empty
  // The population standard deviation, from the buckets: each value counts as its bucket's
  // middle (kept within the exact min and max, so one value alone deviates by 0) around the
  // exact mean. Within the buckets' resolution of the values' own; 0 when empty.
  double StdDev() const noexcept;
  // The value at or below which Percentile % of the recorded values lie (0 < Percentile <= 100),
  // reported as the highest value equivalent to that bucket, but never above Max(); 0 when empty.
  uint64_t ValueAtPercentile(double Percentile) const noexcept;

  // The lossless form a report holds: every non-empty bucket as (bucket index, count), in order,
  // with the exact min, max and sum beside them. FromBuckets rebuilds an equal histogram (in the
  // pairs form) and throws std::invalid_argument on an index out of range.
  std::vector<std::pair<uint32_t, uint64_t>> Buckets() const;
  static TLatencyHistogram FromBuckets(std::vector<std::pair<uint32_t, uint64_t>> Buckets,
                                       uint64_t Min, uint64_t Max, uint64_t Sum);
  uint64_t Sum() const noexcept { return sum_; }
  // The bytes its counters take: the chunks that hold a count, or the pairs.
  size_t CounterBytes() const noexcept;

  // The lowest and highest value that share a bucket with Value.
  static uint64_t LowestEquivalent(uint64_t Value) noexcept;
  static uint64_t HighestEquivalent(uint64_t Value) noexcept;

  // Equal values recorded, whichever form each one keeps them in.
  friend bool operator==(const TLatencyHistogram& A, const TLatencyHistogram& B);

private:
  uint64_t& Slot(size_t Index);
  // Moves the pairs into chunks.
  void MakeChunked();
  // Calls F(index, count) for every non-empty bucket in increasing order of index.
  template <class F> void ForEachBucket(F&& Each) const;

  // chunks_[c] holds the counters of slots c * 128 to c * 128 + 127, or is empty while they are
  // all zero; a chunk, once allocated, always holds a count. chunks_ itself is empty while the
  // histogram keeps pairs_ (sorted by index, no zero counts) instead.
  std::vector<std::vector<uint64_t>> chunks_;
  std::vector<std::pair<uint32_t, uint64_t>> pairs_;
  uint64_t count_ = 0;
  uint64_t min_ = UINT64_MAX;
  uint64_t max_ = 0;
  uint64_t sum_ = 0; // saturates rather than wraps
};

// Where one call's time went, in nanoseconds. The network phases are libcurl's own measurements
// (each counted from the start of the transfer); Build and Parse are our own serialising and
// reading. A phase that did not happen (no TLS on http://, a reused connection) is 0.
struct TCallPhases {
  uint64_t NameLookup = 0;
  uint64_t Connect = 0;
  uint64_t TlsHandshake = 0;
  uint64_t FirstByte = 0;
  uint64_t Total = 0; // the transfer as libcurl saw it
  uint64_t Build = 0;
  uint64_t Parse = 0;
};

// The names the reports use for the phases, in the order above.
inline constexpr const char* PhaseNames[] = {"name_lookup", "connect", "tls",  "first_byte",
                                             "total",       "build",   "parse"};
inline constexpr int PhaseCount = 7;

// One second of a run (or of a merged run), counted from the start of the measured part.
struct TLoadSecond {
  uint64_t Second = 0;
  uint64_t Calls = 0; // finished in that second, errors included
  uint64_t Errors = 0;
  TLatencyHistogram Latency; // the calls finished in that second
  uint64_t BytesSent = 0;    // by the calls finished in that second
  uint64_t BytesReceived = 0;
  friend bool operator==(const TLoadSecond&, const TLoadSecond&) = default;
};

// One finished call as the runner hands it over.
struct TCallRecord {
  uint64_t Second = 0; // of the measured part, in which the call finished
  uint64_t LatencyNs = 0;
  TCallPhases Phases;
  uint64_t BytesSent = 0;     // the request as it went on the wire, headers included
  uint64_t BytesReceived = 0; // the answer, headers included
  // How long after its scheduled start the call was sent although a connection was free for it:
  // the tool itself behind its schedule (the open model only; 0 otherwise).
  uint64_t LateNs = 0;
  std::string Kind; // empty for a call that succeeded
};

// A call the tool sent more than this late counts as one it fell behind its schedule with.
inline constexpr uint64_t LateThresholdNs = 10'000'000;

// Everything a load run measured, after the warm-up. Latency counts every call, failed ones
// included, from its intended start (the schedule's time in the fixed-rate mode, the moment it
// was sent otherwise).
struct TLoadStats {
  uint64_t Calls = 0;
  uint64_t Errors = 0;
  double DurationSeconds = 0; // the measured part's wall time
  TLatencyHistogram Latency;
  TLatencyHistogram Phases[PhaseCount];
  std::map<std::string, uint64_t> ErrorsByKind;
  std::vector<TLoadSecond> Seconds; // one entry per second, in order, none missing
  uint64_t BytesSent = 0;
  uint64_t BytesReceived = 0;
  // Calls the tool sent more than LateThresholdNs after their scheduled start while a connection
  // was free for them, and the most any call was late so: the tool, not the service, fell
  // behind (its lateness is still in those calls' latency, as the schedule counts).
  uint64_t LateCalls = 0;
  uint64_t LateMaxNs = 0;

  // Records one finished call into the totals and into second Second (entries are added as
  // needed). ErrorKind is empty for a successful call. A phase of 0 did not happen and is not
  // recorded, so a phase's percentiles describe the calls that went through it (the connects
  // of new connections, not the reuses).
  void RecordCall(uint64_t Second, uint64_t LatencyNs, const TCallPhases& Phases,
                  const std::string& ErrorKind);
  // The same with the bytes (into the totals and the second) and the lateness.
  void RecordCall(const TCallRecord& Call);
  // Merging runs made side by side: counts, bytes and histograms add up, seconds add up by
  // index, the duration and the largest lateness are the larger of the two (the runs overlap in
  // time). std::overflow_error, with nothing changed, when a count would add up past 2^64.
  void Add(const TLoadStats& Other);
  double ThroughputPerSecond() const; // Calls / DurationSeconds; 0 when no time passed
  // (BytesSent + BytesReceived) / DurationSeconds, both ways together; 0 when no time passed.
  double BytesPerSecond() const;

  friend bool operator==(const TLoadStats&, const TLoadStats&) = default;
};

// The kinds a failed call is counted under.
namespace ErrorKinds {
inline constexpr const char* Refused = "refused";
inline constexpr const char* TimedOut = "timed_out";
inline constexpr const char* Transport = "transport"; // any other transport failure
inline constexpr const char* NotEnvelope = "not_soap_envelope";
inline constexpr const char* MissingOutput = "missing_output";
// The connection died under the request: reset by the peer, or closed before a whole answer.
// Which of the two a dying connection shows may race. The request is never sent again.
inline constexpr const char* ConnectionReset = "connection_reset";
inline constexpr const char* ConnectionClosed = "connection_closed";
// An answer whose outputs do not hold the values the run expects (--expect, ExpectN=).
inline constexpr const char* WrongValue = "wrong_value";
// "http_<status>", e.g. "http_500", for an answer that is neither 200 nor a SOAP fault.
std::string HttpStatus(int Status);
// "fault:<faultcode>", e.g. "fault:soap:Server", for a SOAP fault.
std::string Fault(const std::string& FaultCode);
} // namespace ErrorKinds

// A time for people: nanoseconds in ns, us, ms or s, whichever keeps the number short, rounded
// to three significant digits ("850 ns", "12.3 us", "2.41 ms", "1.5 s", "3600 s") with "." as
// the decimal separator whatever the locale.
std::string DurationText(double Nanoseconds);
// A count of bytes for people, in decimal units rounded to three significant digits: "850 B",
// "12.3 kB", "1.23 MB", "4.5 GB"; Unit is put after the prefix ("B/s" makes "1.23 MB/s").
std::string ByteText(double Bytes, const char* Unit = "B");
// A number with at most Decimals fraction digits, "." as the decimal separator, trailing zeros
// and a bare point dropped ("4012", "0.25").
std::string DecimalText(double Value, int Decimals);

} // namespace narvo
