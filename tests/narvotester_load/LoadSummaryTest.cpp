// The summary printed at the end of a run against the JSON report of the same run: every line is
// read back into numbers, and every figure it shows must be the report's, to within the three
// significant digits it is rounded to. A line the test does not know fails it, so a figure added
// to the summary later is checked too.
#include "uLoadGates.h"
#include "uLoadReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace narvo;
using json = nlohmann::ordered_json;

namespace {

// "12.3 ms" in nanoseconds, "1.23 MB" or "1.23 MB/s" in bytes: the number times its unit.
double Quantity(const std::string& Number, const std::string& Unit) {
  static const std::map<std::string, double> units = {
      {"ns", 1},     {"us", 1e3},   {"ms", 1e6},   {"s", 1e9},    {"B", 1},
      {"kB", 1e3},   {"MB", 1e6},   {"GB", 1e9},   {"TB", 1e12},  {"B/s", 1},
      {"kB/s", 1e3}, {"MB/s", 1e6}, {"GB/s", 1e9}, {"TB/s", 1e12}};
  const auto it = units.find(Unit);
  if (it == units.end()) {
    ADD_FAILURE() << "unknown unit \"" << Unit << "\"";
    return NAN;
  }
  return std::stod(Number) * it->second;
}

// Shown rounded to three significant digits: within half a unit of the third digit.
void ExpectShown(double Shown, double Exact, const std::string& What) {
  EXPECT_NEAR(Shown, Exact, std::abs(Exact) * 0.005 + 1e-9) << What;
}

std::vector<std::string> Words(const std::string& Text) {
  std::istringstream in(Text);
  std::vector<std::string> words;
  for (std::string w; in >> w && words.size() < 100;) {
    words.push_back(w);
  }
  return words;
}

// "min 850 us  mean 4.15 ms ..." against a percentiles object of the report; every figure the
// line has must be there, and the line must have all of them.
void ExpectLatencyLine(const std::string& Line, const json& Percentiles, const std::string& What) {
  static const std::map<std::string, std::string> keys = {
      {"min", "min"}, {"mean", "mean"},  {"stddev", "stddev"}, {"p50", "p50"}, {"p90", "p90"},
      {"p99", "p99"}, {"p99.9", "p999"}, {"p99.99", "p9999"},  {"max", "max"}};
  const std::vector<std::string> w = Words(Line);
  ASSERT_EQ(w.size() % 3, 0u) << Line;
  std::set<std::string> seen;
  for (size_t i = 0; i < w.size(); i += 3) {
    const auto key = keys.find(w[i]);
    ASSERT_NE(key, keys.end()) << "\"" << w[i] << "\" in " << Line;
    seen.insert(w[i]);
    ExpectShown(Quantity(w[i + 1], w[i + 2]), Percentiles[key->second].get<double>() * 1000,
                What + " " + w[i]);
  }
  EXPECT_EQ(seen.size(), keys.size()) << Line;
}

// Checks every line of Summary against Report; Labels gets the labels of the lines it saw.
void ExpectSummaryAgrees(const std::string& Summary, const json& Report,
                         std::set<std::string>& Labels) {
  std::set<std::string>& labels = Labels;
  std::istringstream in(Summary);
  std::string line;
  std::string section; // "Phases" or "Gates" while their indented lines follow
  size_t gate = 0;
  for (int n = 0; std::getline(in, line) && n < 1000; ++n) {
    SCOPED_TRACE(line);
    if (line.rfind("  ", 0) == 0) {
      const std::vector<std::string> w = Words(line);
      if (section == "Phases") {
        ASSERT_GE(w.size(), 3u);
        const json& phase = Report.at("phases_us").at(w[0]);
        EXPECT_EQ(w[1], "n");
        EXPECT_EQ(std::stoull(w[2]),
                  Report.at("histograms").at("phases").at(w[0]).at("count").get<uint64_t>());
        const std::string count = " n " + w[2];
        ExpectLatencyLine(line.substr(line.find(count) + count.size()), phase, w[0]);
      } else if (section == "Gates") {
        const json& g = Report["gates"].at(gate++);
        const std::string verdict = g["passed"].get<bool>() ? "PASS" : "FAIL";
        EXPECT_EQ(line, "  " + verdict + " " + g["expression"].get<std::string>() + " (" +
                            g["message"].get<std::string>() + ")");
      } else {
        ADD_FAILURE() << "an indented line outside a section";
      }
      continue;
    }
    const std::string label = line.substr(0, line.find("  "));
    const std::string rest = line.size() > 12 ? line.substr(12) : "";
    labels.insert(label);
    section.clear();
    const std::vector<std::string> w = Words(rest);
    if (label == "Load run") {
      EXPECT_NE(rest.find(Report["run"]["endpoint"].get<std::string>()), std::string::npos);
    } else if (label == "Workers") {
      EXPECT_EQ(std::stoi(w.at(0)), Report["run"]["concurrency"].get<int>());
      const int runners = Report["run"]["runners"].get<int>();
      EXPECT_EQ(rest.find(std::to_string(runners) + " runners merged") != std::string::npos,
                runners > 1);
    } else if (label == "Calls") {
      EXPECT_EQ(rest, std::to_string(Report["calls"].get<uint64_t>()));
    } else if (label == "Errors") {
      EXPECT_EQ(std::stoull(w.at(0)), Report["errors"].get<uint64_t>());
      std::map<std::string, uint64_t> kinds;
      const size_t colon = rest.find("): ");
      if (colon != std::string::npos) {
        std::istringstream list(rest.substr(colon + 3));
        for (std::string item; std::getline(list, item, ',') && kinds.size() < 100;) {
          const std::vector<std::string> kv = Words(item);
          ASSERT_EQ(kv.size(), 2u) << item;
          kinds[kv[0]] = std::stoull(kv[1]);
        }
      }
      EXPECT_EQ(kinds, Report["errors_by_kind"].get<decltype(kinds)>());
    } else if (label == "Duration") {
      ASSERT_EQ(w.size(), 2u);
      EXPECT_EQ(w[1], "s");
      EXPECT_NEAR(std::stod(w[0]), Report["duration_s"].get<double>(), 0.005 + 1e-9);
    } else if (label == "Throughput") {
      ASSERT_EQ(w.size(), 2u);
      EXPECT_EQ(w[1], "calls/s");
      // No decimals from 100 on, one below.
      EXPECT_NEAR(std::stod(w[0]), Report["throughput_per_s"].get<double>(), 0.5);
    } else if (label == "Transfer") {
      ASSERT_EQ(w.size(), 9u);
      EXPECT_EQ(w[0] + w[3] + w[6], "sentreceivedrate");
      ExpectShown(Quantity(w[1], w[2]), Report["bytes_sent"].get<double>(), "sent");
      ExpectShown(Quantity(w[4], w[5]), Report["bytes_received"].get<double>(), "received");
      ExpectShown(Quantity(w[7], w[8]), Report["bytes_per_s"].get<double>(), "rate");
    } else if (label == "Latency") {
      if (Report["calls"].get<uint64_t>() == 0) {
        EXPECT_EQ(rest, "no calls");
      } else {
        ExpectLatencyLine(rest, Report["latency_us"], "latency");
      }
    } else if (label == "Late") {
      EXPECT_EQ(std::stoull(w.at(0)), Report["late_calls"].get<uint64_t>());
      EXPECT_NE(rest.find("scheduled start while a connection was free: the tool, not the "
                          "service, fell behind"),
                std::string::npos);
      const size_t most = rest.rfind("(at most ");
      ASSERT_NE(most, std::string::npos);
      const std::vector<std::string> m = Words(rest.substr(most + 9, rest.size() - most - 10));
      ASSERT_EQ(m.size(), 2u);
      ExpectShown(Quantity(m[0], m[1]), Report["late_max_ns"].get<double>(), "late max");
    } else if (label == "Phases" || label == "Gates") {
      section = label;
    } else {
      ADD_FAILURE() << "a line the test does not know";
    }
  }
  EXPECT_EQ(gate, Report["gates"].size());
}

TCallRecord Call(uint64_t Second, uint64_t LatencyNs, uint64_t Sent, uint64_t Received,
                 uint64_t LateNs = 0, const std::string& Kind = "") {
  TCallRecord c;
  c.Second = Second;
  c.LatencyNs = LatencyNs;
  c.Phases.Connect = Second == 0 ? 90'000 + LatencyNs % 7000 : 0;
  c.Phases.Total = LatencyNs * 9 / 10;
  c.Phases.Build = 3000 + LatencyNs % 500;
  c.BytesSent = Sent;
  c.BytesReceived = Received;
  c.LateNs = LateNs;
  c.Kind = Kind;
  return c;
}

// 20000 calls over ten seconds: latencies from 200 us to seconds with a tail thin enough that
// p99.9 and p99.99 differ, answers of 2 to 100 kB (a gigabyte in all), a few kinds of failure; Late
// says whether some calls were sent past their time.
TLoadReport MadeRun(bool Late, uint64_t Seed) {
  TLoadReport r;
  r.Info.Endpoint = "http://127.0.0.1:8080/soap/ITester";
  r.Info.Service = "ITesterservice";
  r.Info.Port = "ITesterPort";
  r.Info.Operation = "Echo";
  r.Info.Concurrency = 16;
  r.Info.RatePerSecond = Late ? 2000 : 0;
  uint64_t x = Seed;
  for (uint64_t i = 0; i < 20'000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const uint64_t latency =
        200'000 + (x % 1000) * (x % 1000) + (i % 5000 == 7 ? 3'000'000'000 + x % 999 : 0);
    const uint64_t late = Late && i % 400 == 3 ? LateThresholdNs + x % 80'000'000 : x % 9'000'000;
    const std::string kind = x % 97 == 0   ? ErrorKinds::HttpStatus(500)
                             : x % 89 == 0 ? ErrorKinds::TimedOut
                                           : "";
    r.Stats.RecordCall(Call(i / 2000, latency, 900 + x % 300, 2000 + x % 100'000, late, kind));
  }
  r.Stats.DurationSeconds = 9.875;
  return r;
}

TEST(LoadSummaryText, EveryFigureAgreesWithTheJsonReport) {
  TLoadReport gated = MadeRun(true, 0x9E3779B97F4A7C15ull);
  gated.Gates = EvaluateGates(ParseGates({"p99<1s", "errors<0.5%"}), gated.Stats);
  ASSERT_FALSE(gated.Gates[1].Passed);
  const TLoadReport closed = MadeRun(false, 0xD1B54A32D192ED03ull);
  TLoadReport small; // one call, a few bytes, late by just over the threshold
  small.Info.Endpoint = "http://127.0.0.1:1/";
  small.Stats.RecordCall(Call(0, 850, 120, 80, LateThresholdNs + 1));
  small.Stats.DurationSeconds = 0.25;
  const struct {
    const char* Name;
    TLoadReport Report;
    bool ShowsLate;
  } cases[] = {
      {"OpenModelFallingBehind", gated, true},
      {"ClosedModel", closed, false},
      {"TwoRunnersMerged", MergeLoadReports({gated, closed}), true},
      {"OneCall", small, true},
      {"NoCalls", TLoadReport{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string summary = LoadSummaryText(c.Report);
    const json report = json::parse(LoadReportJson(c.Report));
    std::set<std::string> labels;
    ExpectSummaryAgrees(summary, report, labels);
    for (const char* always : {"Calls", "Errors", "Throughput", "Transfer", "Latency"}) {
      EXPECT_TRUE(labels.count(always)) << always << " missing from\n" << summary;
    }
    EXPECT_EQ(labels.count("Late") == 1, c.ShowsLate) << summary;
  }

  // The figures that need their unit's prefixes to read, shown as people expect them.
  const std::string text = LoadSummaryText(gated);
  EXPECT_NE(text.find(" GB  rate "), std::string::npos) << text;
  EXPECT_NE(text.find(" MB/s\n"), std::string::npos) << text;
  EXPECT_GT(gated.Stats.Latency.ValueAtPercentile(99.99),
            100 * gated.Stats.Latency.ValueAtPercentile(99.9));
  EXPECT_NE(text.find(" calls were sent more than 10 ms"), std::string::npos) << text;
  EXPECT_NE(LoadSummaryText(small).find("Late        1 call was sent"), std::string::npos);
  EXPECT_NE(LoadSummaryText(small).find("Transfer    sent 120 B  received 80 B  rate 800 B/s\n"),
            std::string::npos)
      << LoadSummaryText(small);
}

} // namespace
