// The load report as others read it: the JSON read back field for field, merged reports equal
// to one report of all the calls, damaged and foreign reports refused with a reason, the JSON
// checked against its schema by Python's jsonschema and the JUnit file against its XSD by
// xmllint, the CSV series, the summary and the progress line, under a comma-decimal locale too.
#include "ProgramRun.h"
#include "TempDir.h"

#include "uLoadCommandLine.h"
#include "uLoadReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <functional>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

using namespace narvo;
using narvo::test::ReadFile;
using narvo::test::RunProgram;
using narvo::test::TempDir;
using json = nlohmann::ordered_json;

namespace {

const std::string SchemaFile = std::string(NARVO_DOCS) + "/load-report.schema.json";
const std::string JUnitXsd = std::string(NARVO_DOCS) + "/load-junit.xsd";

using TCall = TCallRecord;

// A run of 3000 calls over six seconds: latencies from 50 us to about 2 s with a long tail,
// connects on every 50th call only, TLS on none, four kinds of failure, requests of a few
// hundred bytes and answers of up to 20 kB, and one call in 64 sent late.
std::vector<TCall> Calls() {
  std::vector<TCall> calls;
  // A fixed nonzero seed, so every call to Calls() yields the same 3000 records and the
  // round-trip, merge and JUnit figures stay reproducible.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (uint64_t i = 0; i < 3000; ++i) {
    // Three shift-and-xor steps per call move the state on. The low bits feed every field below
    // through modulo, so one state gives each field of a call its value.
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    TCall c;
    // Integer division puts 500 calls in each second. Calls 0 to 499 fall in second 0 and call
    // 2999 falls in second 5, which is the six seconds and 500 calls per second that the read-back
    // test checks.
    c.Second = i / 500;
    // The product of three residues gives a long tail. With the largest residues, 50000 + 999 *
    // 999 * 1999 comes to about 1.995e9 ns, just under 2 s, while most calls stay far shorter.
    c.LatencyNs = 50'000 + (x % 1000) * (x % 1000) * (x % 2000);
    // Name lookup and connect are non-zero only on every 50th call. TLS is never set, so that
    // phase's histogram stays empty.
    c.Phases.NameLookup = i % 50 == 0 ? 20'000 + x % 1000 : 0;
    c.Phases.Connect = i % 50 == 0 ? 80'000 + x % 5000 : 0;
    c.Phases.FirstByte = c.LatencyNs * 9 / 10;
    c.Phases.Total = c.LatencyNs - 3000;
    c.Phases.Build = 2000 + x % 300;
    c.Phases.Parse = 3000 + x % 700;
    // Residues 0 to 3 of 200 pick the four failure kinds, so about 2% of calls fail. That is under
    // the 5% gate of FullReport and over the 0.1% gate of the JUnit test.
    const uint64_t k = x % 200;
    c.Kind = k == 0   ? ErrorKinds::Refused
             : k == 1 ? ErrorKinds::HttpStatus(503)
             : k == 2 ? ErrorKinds::Fault("soap:Server")
             : k == 3 ? ErrorKinds::TimedOut
                      : "";
    c.BytesSent = 400 + x % 100;
    c.BytesReceived = 300 + x % 20'000;
    // Each call with i a multiple of 64 is at or past the threshold, 47 of them from 0 to 2944.
    // Every other call stays under 1 ms. A residue of exactly 0 lands on the threshold itself and
    // does not count as late.
    c.LateNs = i % 64 == 0 ? LateThresholdNs + x % 50'000'000 : x % 1'000'000;
    calls.push_back(c);
  }
  return calls;
}

// The Take filter lets the merge test split one call list between two runners. The duration is set
// only after recording, so it does not depend on the calls.
TLoadStats StatsOf(
    const std::vector<TCall>& Calls, double Duration,
    const std::function<bool(size_t)>& Take = [](size_t) { return true; }) {
  TLoadStats s;
  for (size_t i = 0; i < Calls.size(); ++i) {
    if (Take(i)) {
      s.RecordCall(Calls[i]);
    }
  }
  s.DurationSeconds = Duration;
  return s;
}

// Every field the report's "run" object carries is filled, so the round trips compare them all.
// The service name holds embedded quotes and bytes outside ASCII to exercise the writers'
// escaping.
TLoadRunInfo Info(int Concurrency, double Rate) {
  TLoadRunInfo info;
  info.Endpoint = "http://127.0.0.1:8080/soap/ITester";
  info.Service = "ITesterservice \"quoted\" \xC3\xBC";
  info.Port = "ITesterPort";
  info.Operation = "Echo";
  info.Concurrency = Concurrency;
  info.RatePerSecond = Rate;
  info.WarmupSeconds = 1.5;
  info.StartedUtc = "2026-12-15T10:20:30.125Z";
  return info;
}

TLoadReport FullReport() {
  TLoadReport r;
  r.Info = Info(8, 500.25);
  // A duration of 6 and a third seconds is not exact in binary. Throughput is then 3000 / 6.333...
  // ≈ 473.7, and the JUnit time rounds it to "6.333".
  r.Stats = StatsOf(Calls(), 6.0 + 1.0 / 3);
  // The three gates are evaluated against the same statistics, so the report carries gate results
  // that the JSON must write and read back.
  r.Gates = EvaluateGates(ParseGates({"p99<50ms", "errors<5%", "throughput>=100"}), r.Stats);
  return r;
}

// Gives the tests one name for writing a file into the temporary directory, and returns the path
// the directory gives back.
std::string WriteTemp(const TempDir& Dir, const std::string& Name, const std::string& Content) {
  return Dir.Write(Name, Content);
}

TEST(LoadReportJson, ReadsBackEqualToWhatWasWritten) {
  const TLoadReport full = FullReport();
  // These preconditions make the round trip meaningful: six seconds, some errors and three gates.
  // An empty part would compare equal trivially.
  ASSERT_EQ(full.Stats.Seconds.size(), 6u);
  ASSERT_GT(full.Stats.Errors, 0u);
  ASSERT_EQ(full.Gates.size(), 3u);
  const std::string text = LoadReportJson(full);
  // Full equality of the report read back proves that the reader restores every field the writer
  // emits, histograms included.
  EXPECT_EQ(ReadLoadReportJson(text), full);

  // The empty report checks the edge where histograms have no buckets and there are no seconds. It
  // must still write a file the reader accepts.
  TLoadReport empty; // no call at all: empty histograms, no seconds, no gates
  EXPECT_EQ(ReadLoadReportJson(LoadReportJson(empty)), empty);

  // The figures a CI script reads without knowing the histograms.
  const json j = json::parse(text);
  EXPECT_EQ(j["calls"].get<uint64_t>(), 3000u);
  EXPECT_EQ(j["errors"].get<uint64_t>(), full.Stats.Errors);
  // The expected value is computed independently of the writer: 3000 calls over 6.333... s.
  EXPECT_DOUBLE_EQ(j["throughput_per_s"].get<double>(), 3000 / (6.0 + 1.0 / 3));
  EXPECT_DOUBLE_EQ(j["latency_us"]["p99"].get<double>(),
                   static_cast<double>(full.Stats.Latency.ValueAtPercentile(99)) / 1000);
  EXPECT_DOUBLE_EQ(j["latency_us"]["max"].get<double>(),
                   static_cast<double>(full.Stats.Latency.Max()) / 1000);
  EXPECT_EQ(j["errors_by_kind"]["http_503"].get<uint64_t>(),
            full.Stats.ErrorsByKind.at("http_503"));
  // Phases[1] is the histogram the JSON names "connect". Its max is given in microseconds, so
  // nanoseconds are divided by 1000.
  EXPECT_DOUBLE_EQ(j["phases_us"]["connect"]["max"].get<double>(),
                   static_cast<double>(full.Stats.Phases[1].Max()) / 1000);
  EXPECT_EQ(j["seconds"][5]["calls"].get<uint64_t>(), 500u);
  EXPECT_EQ(j["bytes_sent"].get<uint64_t>(), full.Stats.BytesSent);
  EXPECT_EQ(j["bytes_received"].get<uint64_t>(), full.Stats.BytesReceived);
  // Each call receives at least 300 bytes and most receive more, so the total passes 3000 * 300
  // only if every call's bytes were added.
  EXPECT_GT(full.Stats.BytesReceived, 3000u * 300);
  EXPECT_DOUBLE_EQ(j["bytes_per_s"].get<double>(),
                   static_cast<double>(full.Stats.BytesSent + full.Stats.BytesReceived) /
                       (6.0 + 1.0 / 3));
  EXPECT_EQ(j["late_calls"].get<uint64_t>(), full.Stats.LateCalls);
  // Of the 47 calls at or past the threshold, only those whose residue is exactly 0 fall short, so
  // at least 40 remain.
  EXPECT_GE(full.Stats.LateCalls, 40u); // every 64th call but those exactly at the threshold
  EXPECT_EQ(j["late_max_ns"].get<uint64_t>(), full.Stats.LateMaxNs);
  EXPECT_EQ(j["seconds"][2]["bytes_sent"].get<uint64_t>(), full.Stats.Seconds[2].BytesSent);
  EXPECT_DOUBLE_EQ(j["latency_us"]["p9999"].get<double>(),
                   static_cast<double>(full.Stats.Latency.ValueAtPercentile(99.99)) / 1000);
  EXPECT_DOUBLE_EQ(j["latency_us"]["stddev"].get<double>(), full.Stats.Latency.StdDev() / 1000);
  EXPECT_EQ(j["gates"][0]["expression"], "p99<50ms");
  EXPECT_EQ(j["histogram_format"], "log2-256-ns-v1");
  EXPECT_EQ(j["run"]["service"], full.Info.Service);
}

// Two runners side by side, each writing its report, then merged: the same statistics as one
// runner that made every call.
TEST(LoadReportJson, MergedReportsEqualOneReportOfAllCalls) {
  const auto calls = Calls();
  TLoadReport a, b;
  a.Info = Info(6, 300);
  // Runner a takes the two calls in three with i % 3 != 0, which is 2000 calls. Runner b takes the
  // other 1000, so together they hold every call exactly once.
  a.Stats = StatsOf(calls, 6.25, [](size_t i) { return i % 3 != 0; });
  a.Gates = EvaluateGates(ParseGates({"p99<50ms"}), a.Stats);
  b.Info = Info(2, 100);
  // Runner b reports that it is already the merge of two runners. The merged count must therefore
  // be 1 + 2 = 3, not the number of files.
  b.Info.Runners = 2; // itself a merge of two
  b.Stats = StatsOf(calls, 5.5, [](size_t i) { return i % 3 == 0; });

  // Both reports go through JSON first, so the merge works on what a reader gets from files, not
  // on the in-memory histograms.
  const TLoadReport merged = MergeLoadReports(
      {ReadLoadReportJson(LoadReportJson(a)), ReadLoadReportJson(LoadReportJson(b))});
  TLoadReport expected;
  expected.Info = a.Info;
  // The expected figures come from the rules the merge keeps. Runners, concurrency (6 + 2) and
  // rate (300 + 100) add up. The other run fields come from the first report.
  expected.Info.Runners = 3;
  expected.Info.Concurrency = 8;
  expected.Info.RatePerSecond = 400;
  // The merged duration is the longer of 6.25 and 5.5. Statistics over all 3000 calls with that
  // duration must equal the merge exactly.
  expected.Stats = StatsOf(calls, 6.25);
  EXPECT_EQ(merged, expected);
  // Spelled out: bytes and late calls add up, the lateness is the larger of the two.
  EXPECT_EQ(merged.Stats.BytesSent, a.Stats.BytesSent + b.Stats.BytesSent);
  EXPECT_EQ(merged.Stats.BytesReceived, a.Stats.BytesReceived + b.Stats.BytesReceived);
  EXPECT_EQ(merged.Stats.LateCalls, a.Stats.LateCalls + b.Stats.LateCalls);
  EXPECT_EQ(merged.Stats.LateMaxNs, std::max(a.Stats.LateMaxNs, b.Stats.LateMaxNs));
  EXPECT_GT(std::min(a.Stats.LateCalls, b.Stats.LateCalls), 0u);
  // Gate results are dropped by a merge even though report a had one, because they were judged
  // against one runner's figures only.
  EXPECT_TRUE(merged.Gates.empty());
  EXPECT_EQ(ReadLoadReportJson(LoadReportJson(merged)), merged);
  // A merge of one report returns its statistics unchanged. A merge of none throws
  // ELoadReportError rather than returning an empty report.
  EXPECT_EQ(MergeLoadReports({a}).Stats, a.Stats);
  EXPECT_THROW(MergeLoadReports({}), ELoadReportError);
}

// A report written before the bytes and the lateness were counted still reads, as none of
// either, and merges with a report of this version.
TEST(LoadReportJson, AReportWithoutBytesOrLatenessReadsAndMerges) {
  const TLoadReport full = FullReport();
  // The fields that an older writer lacked are removed from a current report. This imitates such a
  // file without keeping one.
  json old = json::parse(LoadReportJson(full));
  for (const char* key :
       {"bytes_sent", "bytes_received", "bytes_per_s", "late_calls", "late_max_ns"}) {
    ASSERT_TRUE(old.contains(key)) << key;
    old.erase(key);
  }
  for (json& second : old["seconds"]) {
    second.erase("bytes_sent");
    second.erase("bytes_received");
  }
  // stddev and p9999 are removed from the summaries too. The read must still equal the full
  // report, so the reader takes those figures from the histograms, not from these summary members.
  for (json* p : {&old["latency_us"], &old["phases_us"]["total"]}) {
    p->erase("stddev");
    p->erase("p9999");
  }
  const TLoadReport read = ReadLoadReportJson(old.dump());
  TLoadReport expected = full;
  // Missing counts read as zero, both in total and in each second, while the rest of the report is
  // unchanged.
  expected.Stats.BytesSent = expected.Stats.BytesReceived = 0;
  expected.Stats.LateCalls = expected.Stats.LateMaxNs = 0;
  for (TLoadSecond& second : expected.Stats.Seconds) {
    second.BytesSent = second.BytesReceived = 0;
  }
  EXPECT_EQ(read, expected);

  // The zeros from the older report add nothing. Calls double, but bytes and lateness equal the
  // full report's alone, and the lateness max is taken from the full report.
  const TLoadReport merged = MergeLoadReports({read, full});
  EXPECT_EQ(merged.Stats.Calls, 2 * full.Stats.Calls);
  EXPECT_EQ(merged.Stats.BytesSent, full.Stats.BytesSent);
  EXPECT_EQ(merged.Stats.BytesReceived, full.Stats.BytesReceived);
  EXPECT_EQ(merged.Stats.Seconds[3].BytesReceived, full.Stats.Seconds[3].BytesReceived);
  EXPECT_EQ(merged.Stats.LateCalls, full.Stats.LateCalls);
  EXPECT_EQ(merged.Stats.LateMaxNs, full.Stats.LateMaxNs);
  EXPECT_EQ(ReadLoadReportJson(LoadReportJson(merged)), merged);
}

// One way of damaging a report: a name for the trace, the edit applied to a copy of a good report,
// and a phrase the refusal must contain.
struct Damage {
  const char* Name;
  std::function<void(json&)> Apply;
  const char* Says;
};

TEST(LoadReportJson, DamagedOrForeignReportsAreRefusedSayingWhy) {
  const json good = json::parse(LoadReportJson(FullReport()));
  const std::vector<Damage> cases = {
      {"OtherBucketing", [](json& j) { j["histogram_format"] = "hdr-2048-v2"; },
       "histograms are in the format \"hdr-2048-v2\"; this NarvoTester reads \"log2-256-ns-v1\""},
      {"NoFormat", [](json& j) { j.erase("histogram_format"); }, "\"histogram_format\" is missing"},
      {"NoCalls", [](json& j) { j.erase("calls"); }, "\"calls\" is missing"},
      {"NoRunTool", [](json& j) { j["run"].erase("tool"); }, "\"run.tool\" is missing"},
      {"NegativeCalls", [](json& j) { j["calls"] = -1; },
       "\"calls\" is not a whole number of 0 or more"},
      {"FractionalErrors", [](json& j) { j["errors"] = 1.5; }, "\"errors\" is not a whole number"},
      {"ConcurrencyAsText", [](json& j) { j["run"]["concurrency"] = "8"; },
       "\"run.concurrency\" is not a whole number"},
      {"BucketOutOfRange",
       [](json& j) {
         // Index 99999 lies outside the histogram's bucket range and must be refused rather than
         // indexed.
         j["histograms"]["latency"]["buckets"].push_back({99999, 1});
       },
       "histogram \"histograms.latency\" is damaged: bucket index 99999 is out of range"},
      {"BucketNotAPair",
       [](json& j) {
         j["histograms"]["latency"]["buckets"][0] = {1, 2, 3};
       },
       "\"histograms.latency.buckets[0]\" is not a pair [index, count]"},
      {"BucketsOutOfOrder",
       [](json& j) {
         auto& list = j["histograms"]["latency"]["buckets"];
         // Swapping the first two buckets breaks the strictly increasing index order the reader
         // requires.
         std::swap(list[0], list[1]);
       },
       "\"histograms.latency.buckets\" is not in increasing order"},
      {"CountDisagreesWithBuckets", [](json& j) { j["histograms"]["latency"]["count"] = 2999; },
       "counts 2999 values but its buckets hold 3000"},
      {"MinOutsideBuckets", [](json& j) { j["histograms"]["latency"]["min"] = 1; },
       "do not match the buckets"},
      {"CallsDisagreeWithHistogram", [](json& j) { j["calls"] = 3001; },
       "\"histograms.latency\" counts 3000 calls, not 3001"},
      {"MoreErrorsThanCalls", [](json& j) { j["errors"] = 3001; }, "more errors (3001) than calls"},
      {"KindsDisagree", [](json& j) { j["errors_by_kind"]["refused"] = 1000; },
       "\"errors_by_kind\" adds up to"},
      {"NoPhase", [](json& j) { j["histograms"]["phases"].erase("tls"); },
       "\"histograms.phases.tls\" is missing"},
      {"SecondMissing", [](json& j) { j["seconds"][2]["second"] = 3; },
       "\"seconds[2].second\" is 3: the seconds must run 0, 1, 2, ..."},
      {"SecondsShort", [](json& j) { j["seconds"].erase(5); },
       "\"seconds\" has 5 entries but \"histograms.seconds\" has 6"},
      {"SecondCallsDisagree", [](json& j) { j["seconds"][1]["calls"] = 499; },
       "\"histograms.seconds[1]\" counts 500 calls, not 499"},
      {"GatePassedAsText", [](json& j) { j["gates"][0]["passed"] = "yes"; },
       "\"gates[0].passed\" is not true or false"},
      {"BytesAsText", [](json& j) { j["bytes_sent"] = "1 MB"; },
       "\"bytes_sent\" is not a whole number of 0 or more"},
      {"NegativeBytesInASecond", [](json& j) { j["seconds"][4]["bytes_received"] = -1; },
       "\"seconds[4].bytes_received\" is not a whole number of 0 or more"},
      {"SecondsBytesDisagree",
       [](json& j) {
         // Adding one byte to a second makes the per-second sum differ from bytes_sent by exactly
         // 1, which the reader must detect.
         j["seconds"][1]["bytes_sent"] = j["seconds"][1]["bytes_sent"].get<uint64_t>() + 1;
       },
       "the seconds add up to"},
      {"MoreLateCallsThanCalls", [](json& j) { j["late_calls"] = 3001; },
       "more late calls (3001) than calls"},
      {"LateCallsNoLaterThanTheThreshold", [](json& j) { j["late_max_ns"] = 10'000'000; },
       "\"late_max_ns\" is 10000000, not more than 10000000"},
  };
  // Each case starts from a fresh copy of the good report, so only one damage is present at a
  // time.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    json damaged = good;
    c.Apply(damaged);
    try {
      ReadLoadReportJson(damaged.dump());
      // Reaching this line means the reader accepted a damaged report. Any other exception type
      // escapes and fails the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const ELoadReportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
    }
  }
  // Texts that are not a report object at all are checked for the reason given before any field is
  // looked at.
  const struct {
    const char* Text;
    const char* Says;
  } texts[] = {{"", "not valid JSON"},
               {"{\"calls\": 1", "not valid JSON"},
               {"[1, 2]", "it is not a JSON object"},
               {"{}", "\"histogram_format\" is missing"},
               {"<testsuites/>", "not valid JSON"}};
  // Nesting as deep as memory allows must neither overflow the stack nor be taken for a report.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // 100000 nested arrays must be refused as a load report error rather than overflow the stack
  // while parsing.
  EXPECT_THROW(ReadLoadReportJson(deep), ELoadReportError);
  for (const auto& t : texts) {
    try {
      ReadLoadReportJson(t.Text);
      ADD_FAILURE() << "accepted: " << t.Text;
    } catch (const ELoadReportError& e) {
      EXPECT_NE(std::string(e.what()).find(t.Says), std::string::npos) << e.what();
    }
  }
}

// Every shape a report can be damaged into is refused as a load report error, never as the JSON
// library's own exception or as a number read wrongly: numbers beyond a double, whole numbers
// beyond 64 bits or an int, negative counts, values of the wrong type where a histogram or its
// buckets belong, containers nested where a figure belongs, and sums that pass 2^64.
TEST(LoadReportJson, EveryMalformedShapeIsALoadReportError) {
  const json good = json::parse(LoadReportJson(FullReport()));
  // The current error total is read so that the wrap-around case can be built to sum back to it
  // exactly.
  const uint64_t errors = good["errors"].get<uint64_t>();
  // 200000 levels of nesting, used both where a figure is expected and inside an unknown member
  // that must be skipped.
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  // Each case puts raw text where a member was.
  const struct {
    const char* Name;
    std::function<json&(json&)> Where;
    std::string Raw;
    const char* Says;
  } cases[] = {
      {"FormatBeyondADouble", [](json& j) -> json& { return j["histogram_format"]; }, "1e999",
       "not valid JSON"},
      {"CallsBeyondADouble", [](json& j) -> json& { return j["calls"]; }, "-1e999",
       "not valid JSON"},
      {"CallsBeyond64Bits", [](json& j) -> json& { return j["calls"]; }, "99999999999999999999999",
       "\"calls\" is not a whole number of 0 or more"},
      {"ConcurrencyBeyondAnInt", [](json& j) -> json& { return j["run"]["concurrency"]; },
       "18446744073709551615", "\"run.concurrency\" is not a whole number in the range of an int"},
      {"RunnersBelowAnInt", [](json& j) -> json& { return j["run"]["runners"]; }, "-2147483649",
       "\"run.runners\" is not a whole number in the range of an int"},
      {"DurationAsText", [](json& j) -> json& { return j["duration_s"]; }, "\"long\"",
       "\"duration_s\" is not a number"},
      {"CallsNested", [](json& j) -> json& { return j["calls"]; }, deep,
       "\"calls\" is not a whole number"},
      {"RunAsList", [](json& j) -> json& { return j["run"]; }, "[]", "\"run\" is not an object"},
      {"SecondsAsObject", [](json& j) -> json& { return j["seconds"]; }, "{}",
       "\"seconds\" is not an array"},
      {"SecondAsNumber", [](json& j) -> json& { return j["seconds"][3]; }, "3",
       "\"seconds[3]\" is not an object"},
      {"HistogramsAsList", [](json& j) -> json& { return j["histograms"]; }, "[[1,2]]",
       "\"histograms\" is not an object"},
      {"LatencyAsList", [](json& j) -> json& { return j["histograms"]["latency"]; }, "[]",
       "\"histograms.latency\" is not an object"},
      {"PhaseAsNull", [](json& j) -> json& { return j["histograms"]["phases"]["total"]; }, "null",
       "\"histograms.phases.total\" is not an object"},
      {"SecondHistogramAsText", [](json& j) -> json& { return j["histograms"]["seconds"][4]; },
       "\"4\"", "\"histograms.seconds[4]\" is not an object"},
      {"BucketsAsObject",
       [](json& j) -> json& { return j["histograms"]["phases"]["parse"]["buckets"]; }, "{}",
       "\"histograms.phases.parse.buckets\" is not an array"},
      {"NegativeBucketIndex",
       [](json& j) -> json& { return j["histograms"]["latency"]["buckets"][0]; }, "[-5, 1]",
       "\"histograms.latency.buckets[0][0]\" is not a whole number of 0 or more"},
      {"NegativeBucketCount",
       [](json& j) -> json& { return j["histograms"]["seconds"][2]["buckets"][0]; }, "[0, -1]",
       "\"histograms.seconds[2].buckets[0][1]\" is not a whole number of 0 or more"},
      {"BucketIndexBeyondADouble",
       [](json& j) -> json& { return j["histograms"]["latency"]["buckets"][0]; }, "[1e999, 1]",
       "not valid JSON"},
      {"BucketIndexBeyond32Bits",
       [](json& j) -> json& { return j["histograms"]["latency"]["buckets"][0]; }, "[4294967296, 1]",
       "has the bucket index 4294967296, out of range"},
      {"BucketAsObject", [](json& j) -> json& { return j["histograms"]["latency"]["buckets"][1]; },
       "{\"index\": 5, \"count\": 1}", "\"histograms.latency.buckets[1]\" is not a pair"},
      {"BucketNested", [](json& j) -> json& { return j["histograms"]["latency"]["buckets"][0]; },
       "[[" + deep + "], 1]", "\"histograms.latency.buckets[0][0]\" is not a whole number"},
      {"NegativeCount", [](json& j) -> json& { return j["histograms"]["latency"]["count"]; },
       "-3000", "\"histograms.latency.count\" is not a whole number of 0 or more"},
      // Sums that wrap past 2^64 would otherwise come out equal to the figures they check.
      {"KindsWrapAround", [](json& j) -> json& { return j["errors_by_kind"]; },
       "{\"a\": 18446744073709551615, \"b\": " + std::to_string(errors + 1) + "}",
       "\"errors_by_kind\" adds up past 2^64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    json damaged = good;
    // A string placeholder is put at the target member so that dump() places it, and its quoted
    // form is replaced with raw text afterwards. This yields text that no json value could hold,
    // such as 1e999 or 23-digit integers.
    c.Where(damaged) = "@RAW@";
    std::string text = damaged.dump();
    const size_t at = text.find("\"@RAW@\"");
    ASSERT_NE(at, std::string::npos);
    // The quoted placeholder "@RAW@" is 7 characters long, quotes included, so exactly it is
    // replaced and the commas around it stay.
    text.replace(at, 7, c.Raw);
    try {
      ReadLoadReportJson(text);
      ADD_FAILURE() << "accepted";
    } catch (const ELoadReportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
    } catch (const std::exception& e) {
      // A std::exception that is not ELoadReportError means some library error escaped the reader,
      // which must wrap every failure as its own error.
      ADD_FAILURE() << "not a load report error: " << e.what();
    }
  }

  // Members the reader does not know are passed over, however deep.
  json extra = good;
  extra["run"]["note"] = "@RAW@";
  std::string text = extra.dump();
  text.replace(text.find("\"@RAW@\""), 7, deep);
  // An unknown member under "run", nested 200000 deep, must be skipped and leave the report
  // exactly as if it were absent.
  EXPECT_EQ(ReadLoadReportJson(text), ReadLoadReportJson(good.dump()));
}

// Reports whose counts together pass 2^64 cannot be merged; the merge says so rather than
// wrapping round to a small count.
TEST(LoadReportJson, MergeRefusesCountsPast64Bits) {
  TLoadReport huge;
  // Each copy holds 2^63 calls, so two of them sum to exactly 2^64. That wraps to 0 in a uint64_t.
  const uint64_t half = uint64_t{1} << 63;
  huge.Stats.Calls = half;
  huge.Stats.Latency.Record(1000, half);
  // One second holding all the calls keeps the report consistent, so that the reader accepts it
  // before the merge is tried.
  huge.Stats.Seconds.push_back({0, half, 0, huge.Stats.Latency});
  huge.Stats.DurationSeconds = 1;
  const TLoadReport read = ReadLoadReportJson(LoadReportJson(huge));
  try {
    MergeLoadReports({read, read});
    ADD_FAILURE() << "merged";
  } catch (const ELoadReportError& e) {
    EXPECT_NE(std::string(e.what()).find("past 2^64"), std::string::npos) << e.what();
  }
  TLoadReport merged = read;
  TLoadReport wide = read;
  // The maximum int of runners, plus the merged report's own runners, passes the range of an int.
  // The merge must refuse rather than wrap.
  wide.Info.Runners = std::numeric_limits<int>::max();
  EXPECT_THROW(AddToMergedLoadReport(merged, wide), ELoadReportError);
  // A refused addition must leave the accumulating report untouched. A partly added report would
  // corrupt every later merge.
  EXPECT_EQ(merged, read); // nothing of a refused report is added
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC signals ASan or TSan through these macros and clang through __has_feature. Either sets
// NARVO_SANITIZED so the memory test can skip.
#define NARVO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NARVO_SANITIZED 1
#endif
#endif

// Peak resident memory, in KB, that F adds in a child process of its own; -1 when F failed.
template <class F> long PeakKbInChild(F Work) {
  // A pipe carries the child's single long result back to the parent.
  int fds[2];
  if (::pipe(fds) != 0) {
    return -1;
  }
  // Work runs in a forked child, so its peak resident size is measured apart from everything the
  // test process already holds.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Peak resident size before Work is subtracted, so only what Work adds counts. On Linux
    // ru_maxrss is in kilobytes.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    long peak = -1;
    try {
      if (Work()) {
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        // ru_maxrss is a peak that never goes down. The difference is therefore how far Work
        // raised the high-water mark, and it is zero if Work stayed below the earlier peak.
        peak = after.ru_maxrss - before.ru_maxrss;
      }
    } catch (...) {
    }
    // _exit skips the destructors and atexit handlers that a normal exit would run in the forked
    // copy of the test process.
    const ssize_t n = ::write(fds[1], &peak, sizeof peak);
    ::_exit(n == static_cast<ssize_t>(sizeof peak) ? 0 : 1);
  }
  ::close(fds[1]);
  long peak = -1;
  // If the fork failed, or the child died before writing, the read comes up short and the result
  // is -1. The parent has closed its write end, so the read ends at end of file instead of
  // blocking.
  if (pid < 0 || ::read(fds[0], &peak, sizeof peak) != static_cast<ssize_t>(sizeof peak)) {
    peak = -1;
  }
  ::close(fds[0]);
  int status = 0;
  // The child is reaped so that no zombie outlives the test. Its exit status is not used, since
  // the piped value already tells success.
  if (pid > 0) {
    ::waitpid(pid, &status, 0);
  }
  return peak;
}

// A report whose every second has a value in every power of two, so its histograms spread over
// the whole range: read and merged with a copy of itself as "--merge" does, it must cost memory
// in proportion to its size, at most 10 times it beside a fixed 64 MB (a full set of counters
// for each histogram took some 180 times).
TEST(LoadReportJson, ReadingAndMergingCostsMemoryInProportionToTheReport) {
#ifdef NARVO_SANITIZED
  // A sanitizer's shadow memory would inflate the measured peak and fail the bound for reasons
  // that have nothing to do with the reader.
  GTEST_SKIP() << "a sanitizer's own memory would be measured with the reader's";
#else
  const TempDir dir;
  const std::string in = dir / "spread.json";
  const std::string out = dir / "merged.json";
  // Made in a child, so that what making it took is not resident in the one that measures.
  ASSERT_GE(PeakKbInChild([&] {
              // The spread report is built in a child too. Building it would otherwise raise this
              // process's peak, which does not affect a later child's baseline but would use
              // memory here for nothing.
              TLoadReport report;
              for (uint64_t s = 0; s < 2000; ++s) {
                for (uint64_t v = 1; v < TLatencyHistogram::HighestTrackable; v *= 2) {
                  // Each of the 2000 seconds gets one value near every power of two below the
                  // trackable limit. The s % 7 offset varies the values between seconds, so many
                  // buckets of every histogram are non-empty.
                  report.Stats.RecordCall(s, v + s % 7, {}, "");
                }
              }
              report.Stats.DurationSeconds = 2000;
              WriteTemp(dir, "spread.json", LoadReportJson(report));
              return true;
            }),
            0);
  const auto size = std::filesystem::file_size(in);
  // Over 1 MB of report makes the 10-times term dominate the fixed 64 MB allowance, so the
  // proportionality is what gets tested.
  ASSERT_GT(size, 1'000'000u);
  // The same file is passed twice as the command line's merge would read two runners' files.
  // Success means an exit code of 0.
  const long peakKb = PeakKbInChild([&] {
    std::ostringstream o, e;
    return MergeLoadReportsFromCommandLine({"NarvoTester", "--merge", out, in, in}, o, e) == 0;
  });
  ASSERT_GE(peakKb, 0) << "the merge failed";
  // The bound in bytes is 10 times the file size plus 64e6. For a 2 MB file that is 84 MB of peak.
  EXPECT_LE(static_cast<double>(peakKb) * 1024, 10.0 * static_cast<double>(size) + 64e6)
      << "peak " << peakKb << " KB for a report of " << size << " bytes";
  const TLoadReport merged = ReadLoadReportJson(ReadFile(out));
  EXPECT_EQ(merged.Stats.Seconds.size(), 2000u);
  // Doubling 2000 seconds of 42 values each gives 168000 calls, and the 2 runners count one per
  // input file.
  EXPECT_EQ(merged.Stats.Calls, 2 * 2000u * 42);
  EXPECT_EQ(merged.Info.Runners, 2);
#endif
}

// The schema is checked by Python's jsonschema, the reference implementation, so the schema
// file itself is known to be well formed and to describe what the writer writes.
TEST(LoadReportJson, ValidatesAgainstTheSchema) {
  const TempDir dir;
  // The script exits 77 when jsonschema is missing, so the test skips instead of failing. It
  // checks the schema itself first, then exits 1 if any file has a validation error.
  const char* const script = R"(
import json, sys
try:
    import jsonschema
except ImportError:
    sys.exit(77)
schema = json.load(open(sys.argv[1]))
cls = jsonschema.validators.validator_for(schema)
cls.check_schema(schema)
bad = 0
for path in sys.argv[2:]:
    for e in cls(schema).iter_errors(json.load(open(path))):
        print(path, list(e.absolute_path), e.message)
        bad = 1
sys.exit(bad)
)";
  const TLoadReport full = FullReport();
  // The merged report joins full and empty among the valid files, so a file written after a merge
  // must also match the schema.
  const TLoadReport merged = MergeLoadReports({full, full});
  const std::vector<std::string> good = {
      WriteTemp(dir, "full.json", LoadReportJson(full)),
      WriteTemp(dir, "empty.json", LoadReportJson(TLoadReport{})),
      WriteTemp(dir, "merged.json", LoadReportJson(merged))};
  std::vector<std::string> args = {"-c", script, SchemaFile};
  args.insert(args.end(), good.begin(), good.end());
  const auto run =
      RunProgram("/usr/bin/python3", args, narvo::test::EnvironmentWithoutDisplay(), 60);
  // Only the first run is checked for the skip code. Once jsonschema is known to be present, an
  // exit of 77 later would fail the test.
  if (run.ExitCode == 77) {
    GTEST_SKIP() << "/usr/bin/python3 has no jsonschema module";
  }
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;

  // And the schema has teeth: a report from another bucketing, or with a count gone negative,
  // does not pass it.
  json other = json::parse(LoadReportJson(full));
  other["histogram_format"] = "hdr-2048-v2";
  json negative = json::parse(LoadReportJson(full));
  negative["seconds"][0]["calls"] = -3;
  json fractionalBytes = json::parse(LoadReportJson(full));
  fractionalBytes["bytes_received"] = 10.5;
  // The reader accepts a report without late_calls, but the schema requires it, so a file of the
  // current version is expected to carry it.
  json noLateness = json::parse(LoadReportJson(full));
  noLateness.erase("late_calls");
  for (const auto& [name, doc] :
       {std::pair{"other.json", other}, std::pair{"negative.json", negative},
        std::pair{"fractional-bytes.json", fractionalBytes},
        std::pair{"no-lateness.json", noLateness}}) {
    const auto refused =
        RunProgram("/usr/bin/python3", {"-c", script, SchemaFile, WriteTemp(dir, name, doc.dump())},
                   narvo::test::EnvironmentWithoutDisplay(), 60);
    // Exactly 1 means the script judged the document invalid. A crash or a missing module would
    // give another code and fail here.
    EXPECT_EQ(refused.ExitCode, 1) << name << refused.Out << refused.Err;
  }
}

TEST(GateResultsJUnit, ValidatesAgainstTheXsdAndCarriesEachGate) {
  const TempDir dir;
  TLoadReport report = FullReport();
  // About 2% of calls fail, so "errors<0.1%" fails while the other two gates pass. That gives one
  // failure in three tests.
  report.Gates = EvaluateGates(ParseGates({"p99<5s", "errors<0.1%", "calls>=3000"}), report.Stats);
  ASSERT_FALSE(report.Gates[1].Passed);
  const std::string xml = GateResultsJUnit(report);
  TLoadReport noGates = report;
  noGates.Gates.clear();
  // The report without gates checks that an empty suite still matches the XSD.
  for (const auto& [name, text] :
       {std::pair{"gates.xml", xml}, std::pair{"none.xml", GateResultsJUnit(noGates)}}) {
    const auto run = RunProgram("/usr/bin/xmllint",
                                {"--noout", "--schema", JUnitXsd, WriteTemp(dir, name, text)});
    EXPECT_EQ(run.ExitCode, 0) << name << "\n" << text << run.Err;
  }

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  const pugi::xml_node suite = doc.child("testsuites").child("testsuite");
  EXPECT_STREQ(suite.attribute("name").value(), "NarvoTester load gates");
  EXPECT_STREQ(suite.attribute("tests").value(), "3");
  EXPECT_STREQ(suite.attribute("failures").value(), "1");
  // The duration of 6.333... s is written with three decimals.
  EXPECT_STREQ(suite.attribute("time").value(), "6.333");
  std::vector<std::string> names;
  for (const pugi::xml_node tc : suite.children("testcase")) {
    EXPECT_STREQ(tc.attribute("classname").value(), "load.gates");
    names.push_back(tc.attribute("name").value());
    // Only the failing gate's testcase carries a failure element. The passing ones have none.
    EXPECT_EQ(static_cast<bool>(tc.child("failure")), names.back() == "errors<0.1%");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"p99<5s", "errors<0.1%", "calls>=3000"}));
  const pugi::xml_node failure =
      suite.find_child_by_attribute("testcase", "name", "errors<0.1%").child("failure");
  EXPECT_EQ(std::string(failure.attribute("message").value()), report.Gates[1].Message);
  EXPECT_NE(std::string(failure.attribute("message").value()).find(", not < 0.1%"),
            std::string::npos);

  // The run's totals ride along as the suite's properties, under the JSON report's names.
  const json j = json::parse(LoadReportJson(report));
  size_t properties = 0;
  for (const pugi::xml_node p : suite.child("properties").children("property")) {
    const std::string key = p.attribute("name").value();
    SCOPED_TRACE(key);
    ASSERT_TRUE(j.contains(key));
    // Property values may be rounded to three decimals. A tolerance of half that step, plus a
    // little slack for the floating-point error, accepts them.
    EXPECT_NEAR(std::stod(p.attribute("value").value()), j[key].get<double>(), 0.0005 + 1e-9);
    ++properties;
  }
  // Eight properties are expected. Each must carry the name of a top-level JSON member.
  EXPECT_EQ(properties, 8u);
  EXPECT_STREQ(suite.child("properties")
                   .find_child_by_attribute("property", "name", "bytes_received")
                   .attribute("value")
                   .value(),
               std::to_string(report.Stats.BytesReceived).c_str());
}

TEST(LoadReportCsv, OneRowPerSecondAddingUpToTheTotals) {
  // A small run known by hand: second 0 has 1000 ns and 3000 ns (one failed), second 1 nothing,
  // second 2 one call of 1 ms in the last half second of the run.
  TLoadStats s;
  // Second 0 gets two calls, one of them failed. Its p50 prints as 1.003 us rather than 1, because
  // percentiles come back from histogram buckets.
  s.RecordCall(0, 1000, {}, "");
  s.RecordCall(0, 3000, {}, ErrorKinds::Refused);
  // Second 2 gets two calls in the last half second of a run of 2.5 s, so its throughput is 2 /
  // 0.5 = 4 calls per second.
  s.RecordCall(2, 1'000'000, {}, "");
  TCallRecord withBytes;
  withBytes.Second = 2;
  withBytes.LatencyNs = 1'000'000;
  withBytes.BytesSent = 512;
  withBytes.BytesReceived = 2048;
  s.RecordCall(withBytes);
  s.DurationSeconds = 2.5;
  // Second 1 has no calls but still gets a row of zeros. The seconds therefore stay contiguous,
  // and their row number is their index.
  EXPECT_EQ(LoadReportCsv(s), "second,calls,errors,throughput_per_s,p50_us,p99_us,max_us,"
                              "bytes_sent,bytes_received\n"
                              "0,2,1,2,1.003,3,3,0,0\n"
                              "1,0,0,0,0,0,0,0,0\n"
                              "2,2,0,4,1000,1000,1000,512,2048\n");

  const TLoadStats full = FullReport().Stats;
  std::istringstream csv(LoadReportCsv(full));
  std::string line;
  std::getline(csv, line);
  uint64_t calls = 0, errors = 0, sent = 0, received = 0, rows = 0;
  // The caps on rows and cells stop a malformed output from looping without end.
  while (std::getline(csv, line) && rows < 1000) {
    std::istringstream row(line);
    std::vector<std::string> cells;
    for (std::string cell; std::getline(row, cell, ',') && cells.size() < 20;) {
      cells.push_back(cell);
    }
    ASSERT_EQ(cells.size(), 9u) << line;
    EXPECT_EQ(cells[0], std::to_string(rows));
    calls += std::stoull(cells[1]);
    errors += std::stoull(cells[2]);
    sent += std::stoull(cells[7]);
    received += std::stoull(cells[8]);
    ++rows;
  }
  EXPECT_EQ(rows, full.Seconds.size());
  EXPECT_EQ(calls, full.Calls);
  EXPECT_EQ(errors, full.Errors);
  EXPECT_EQ(sent, full.BytesSent);
  EXPECT_EQ(received, full.BytesReceived);
}

// Four calls over 2 s with three failures: 2 calls per second and 75% errors. The mean is (2.41 +
// 1.02 + 12.3 + 0.85) / 4 = 4.145 ms, shown as 4.15 ms.
TEST(LoadSummaryText, ShowsTotalsLatencyPhasesAndGates) {
  TLoadReport r;
  r.Info = Info(4, 0);
  TCallPhases ph;
  ph.Connect = 150'000;
  ph.Total = 2'000'000;
  r.Stats.RecordCall(0, 2'410'000, ph, "");
  r.Stats.RecordCall(0, 1'020'000, ph, ErrorKinds::HttpStatus(500));
  r.Stats.RecordCall(1, 12'300'000, ph, ErrorKinds::Refused);
  r.Stats.RecordCall(1, 850'000, ph, ErrorKinds::HttpStatus(500));
  r.Stats.DurationSeconds = 2;
  r.Gates = EvaluateGates(ParseGates({"p99<50ms", "errors<10%"}), r.Stats);
  const std::string text = LoadSummaryText(r);
  for (const char* expected :
       {"Calls       4\n", "Errors      3 (75%): http_500 2, refused 1\n", "Duration    2 s\n",
        "Throughput  2 calls/s\n",
        "Latency     min 850 us  mean 4.15 ms  stddev 4.74 ms  p50 1.02 ms  p90 12.3 ms  p99 12.3 "
        "ms  p99.9 12.3 ms  p99.99 12.3 ms  max 12.3 ms\n",
        "Transfer    sent 0 B  received 0 B  rate 0 B/s\n", "  connect     n 4",
        "  PASS p99<50ms (p99 = 12.3 ms)\n",
        "  FAIL errors<10% (errors = 75% (3 of 4), not < 10%)\n"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin:\n" << text;
  }
  // Connect and total were recorded, but TLS never was, so the summary omits it rather than
  // printing an empty line.
  EXPECT_EQ(text.find("tls"), std::string::npos) << "a phase that never happened is left out";
  // An empty report shows "no calls" for latency rather than percentiles of nothing.
  EXPECT_NE(LoadSummaryText(TLoadReport{}).find("Latency     no calls"), std::string::npos);
}

// The table every writer and reader of report files goes through: each format named once, its
// writer the one its name says, the JSON one read back by its reader.
TEST(LoadReportFormats, EachFormatWritesWhatItsNameSays) {
  const TLoadReport full = FullReport();
  std::vector<std::string> names;
  // The table's order is part of its contract: json, csv, junit, each found again by its own name.
  for (const TLoadReportFormat& f : LoadReportFormats()) {
    SCOPED_TRACE(f.Name);
    names.push_back(f.Name);
    EXPECT_EQ(FindLoadReportFormat(f.Name), &f);
    EXPECT_EQ(std::string(f.Extension).rfind('.', 0), 0u);
    EXPECT_GT(std::string(f.Help).size(), 10u);
    const std::string text = f.Write(full);
    // Only formats with a reader are read back. That is the json one, checked by pointer below.
    if (f.Read != nullptr) {
      EXPECT_EQ(f.Read(text), full);
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"json", "csv", "junit"}));
  EXPECT_EQ(FindLoadReportFormat("csv")->Write(full), LoadReportCsv(full.Stats));
  EXPECT_EQ(FindLoadReportFormat("junit")->Write(full), GateResultsJUnit(full));
  EXPECT_EQ(FindLoadReportFormat("json")->Read, &ReadLoadReportJson);
  EXPECT_EQ(FindLoadReportFormat("xml"), nullptr);
  // Lookup is by exact name and is case-sensitive, so "JSON", "xml" and the empty name find
  // nothing.
  EXPECT_EQ(FindLoadReportFormat("JSON"), nullptr);
  EXPECT_EQ(FindLoadReportFormat(""), nullptr);
}

TEST(LoadText, ProgressLine) {
  // 4012.4 prints as 4012, and 2410000 ns prints as 2.41 ms.
  EXPECT_EQ(ProgressLineText(12345, 4012.4, 3, 2'410'000),
            "calls 12345  rate 4012/s  errors 3  p99 2.41 ms");
  EXPECT_EQ(ProgressLineText(0, 0, 0, 0), "calls 0  rate 0/s  errors 0  p99 0 ns");
  // A rate of 12.25 shows as 12.2, and 850 ns stays in nanoseconds.
  EXPECT_EQ(ProgressLineText(7, 12.25, 0, 850), "calls 7  rate 12.2/s  errors 0  p99 850 ns");
}

// Reports go to CI scripts and to other machines: a German locale on the machine that ran the
// test must not turn 2.41 into 2,41.
TEST(LoadText, EveryTextIsTheSameUnderACommaDecimalLocale) {
  const TLoadReport full = FullReport();
  const std::string json = LoadReportJson(full);
  const std::string csv = LoadReportCsv(full.Stats);
  const std::string summary = LoadSummaryText(full);
  const std::string junit = GateResultsJUnit(full);
  const std::string progress = ProgressLineText(10, 3.5, 1, 1'500'000);

  // The locale name is copied at once, since a later setlocale call may overwrite the string it
  // returned.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const char* german = nullptr;
  // Both spellings of the German UTF-8 locale are tried. If neither is installed, the locale stays
  // unchanged and the test skips.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
    if (german == nullptr && std::setlocale(LC_ALL, name) != nullptr) {
      german = name;
    }
  }
  if (german == nullptr) {
    GTEST_SKIP() << "no de_DE locale installed";
  }
  // Both the C locale (printf, strtod) and the C++ global one (streams) are German now.
  const std::locale savedGlobal = std::locale::global(std::locale(german));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", 2.5);
  // The snprintf probe proves the locale really uses a comma. Otherwise the equality checks below
  // would pass without testing anything.
  const bool commaLocale = std::string(buf) == "2,5";
  const std::string json2 = LoadReportJson(full);
  const std::string csv2 = LoadReportCsv(full.Stats);
  const std::string summary2 = LoadSummaryText(full);
  const std::string junit2 = GateResultsJUnit(full);
  const std::string progress2 = ProgressLineText(10, 3.5, 1, 1'500'000);
  TLoadReport read;
  // A report written under the C locale must also read back while the comma locale is active.
  EXPECT_NO_THROW(read = ReadLoadReportJson(json));
  // Both locales are restored before the comparisons, so later tests run under the original
  // locale.
  std::locale::global(savedGlobal);
  std::setlocale(LC_ALL, saved.c_str());

  EXPECT_TRUE(commaLocale) << "the locale did not take effect";
  EXPECT_EQ(json2, json);
  EXPECT_EQ(csv2, csv);
  EXPECT_EQ(summary2, summary);
  EXPECT_EQ(junit2, junit);
  EXPECT_EQ(progress2, progress);
  EXPECT_EQ(progress, "calls 10  rate 3.5/s  errors 1  p99 1.5 ms");
  EXPECT_EQ(read, full);
}

} // namespace
