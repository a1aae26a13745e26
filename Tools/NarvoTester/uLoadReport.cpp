#include "uLoadReport.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <limits>
#include <sstream>

namespace narvo {

namespace {

// Keys keep the order they are written in, so a report reads top-down: totals first, the
// histograms last.
using json = nlohmann::ordered_json;

double Micro(double Nanoseconds) {
  return Nanoseconds / 1000.0;
}

json PercentileObject(const TLatencyHistogram& h) {
  json o = json::object();
  o["min"] = Micro(static_cast<double>(h.Min()));
  o["mean"] = Micro(h.Mean());
  o["p50"] = Micro(static_cast<double>(h.ValueAtPercentile(50)));
  o["p90"] = Micro(static_cast<double>(h.ValueAtPercentile(90)));
  o["p99"] = Micro(static_cast<double>(h.ValueAtPercentile(99)));
  o["p999"] = Micro(static_cast<double>(h.ValueAtPercentile(99.9)));
  o["max"] = Micro(static_cast<double>(h.Max()));
  return o;
}

json HistogramObject(const TLatencyHistogram& h) {
  json o = json::object();
  o["count"] = h.Count();
  o["min"] = h.Min();
  o["max"] = h.Max();
  o["sum"] = h.Sum();
  json buckets = json::array();
  for (const auto& [index, count] : h.Buckets()) {
    buckets.push_back(json::array({index, count}));
  }
  o["buckets"] = std::move(buckets);
  return o;
}

// Reading: every access names the key it wanted, so a damaged report says where it is damaged.
class TReader {
public:
  [[noreturn]] static void Fail(const std::string& What) {
    throw ELoadReportError("The load report cannot be read: " + What);
  }

  static const json& Member(const json& Object, const std::string& Path, const char* Key) {
    const auto it = Object.find(Key);
    if (it == Object.end()) {
      Fail("\"" + Join(Path, Key) + "\" is missing");
    }
    return *it;
  }
  static const json& ObjectAt(const json& Object, const std::string& Path, const char* Key) {
    const json& v = Member(Object, Path, Key);
    if (!v.is_object()) {
      Fail("\"" + Join(Path, Key) + "\" is not an object");
    }
    return v;
  }
  static const json& ArrayAt(const json& Object, const std::string& Path, const char* Key) {
    const json& v = Member(Object, Path, Key);
    if (!v.is_array()) {
      Fail("\"" + Join(Path, Key) + "\" is not an array");
    }
    return v;
  }
  static uint64_t Unsigned(const json& v, const std::string& Where) {
    if (!v.is_number_unsigned()) {
      Fail("\"" + Where + "\" is not a whole number of 0 or more");
    }
    return v.get<uint64_t>();
  }
  static uint64_t UnsignedAt(const json& Object, const std::string& Path, const char* Key) {
    return Unsigned(Member(Object, Path, Key), Join(Path, Key));
  }
  static int IntAt(const json& Object, const std::string& Path, const char* Key) {
    const json& v = Member(Object, Path, Key);
    if (!v.is_number_integer() || v.get<int64_t>() < std::numeric_limits<int>::min() ||
        v.get<int64_t>() > std::numeric_limits<int>::max()) {
      Fail("\"" + Join(Path, Key) + "\" is not a whole number in the range of an int");
    }
    return static_cast<int>(v.get<int64_t>());
  }
  static double NumberAt(const json& Object, const std::string& Path, const char* Key) {
    const json& v = Member(Object, Path, Key);
    if (!v.is_number()) {
      Fail("\"" + Join(Path, Key) + "\" is not a number");
    }
    return v.get<double>();
  }
  static std::string StringAt(const json& Object, const std::string& Path, const char* Key) {
    const json& v = Member(Object, Path, Key);
    if (!v.is_string()) {
      Fail("\"" + Join(Path, Key) + "\" is not a string");
    }
    return v.get<std::string>();
  }
  static bool BoolAt(const json& Object, const std::string& Path, const char* Key) {
    const json& v = Member(Object, Path, Key);
    if (!v.is_boolean()) {
      Fail("\"" + Join(Path, Key) + "\" is not true or false");
    }
    return v.get<bool>();
  }

  static TLatencyHistogram Histogram(const json& v, const std::string& Path) {
    if (!v.is_object()) {
      Fail("\"" + Path + "\" is not an object");
    }
    const uint64_t count = UnsignedAt(v, Path, "count");
    const uint64_t min = UnsignedAt(v, Path, "min");
    const uint64_t max = UnsignedAt(v, Path, "max");
    const uint64_t sum = UnsignedAt(v, Path, "sum");
    const json& list = ArrayAt(v, Path, "buckets");
    std::vector<std::pair<uint32_t, uint64_t>> buckets;
    buckets.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string where = Path + ".buckets[" + std::to_string(i) + "]";
      const json& pair = list[i];
      if (!pair.is_array() || pair.size() != 2) {
        Fail("\"" + where + "\" is not a pair [index, count]");
      }
      const uint64_t index = Unsigned(pair[0], where + "[0]");
      if (index > std::numeric_limits<uint32_t>::max()) {
        Fail("\"" + where + "\" has the bucket index " + std::to_string(index) + ", out of range");
      }
      if (i > 0 && index <= buckets.back().first) {
        Fail("\"" + Path + ".buckets\" is not in increasing order of index");
      }
      buckets.emplace_back(static_cast<uint32_t>(index), Unsigned(pair[1], where + "[1]"));
    }
    TLatencyHistogram h;
    try {
      h = TLatencyHistogram::FromBuckets(buckets, min, max, sum);
    } catch (const std::invalid_argument& e) {
      Fail("the histogram \"" + Path + "\" is damaged: " + e.what());
    }
    if (h.Count() != count) {
      Fail("the histogram \"" + Path + "\" counts " + std::to_string(count) +
           " values but its buckets hold " + std::to_string(h.Count()));
    }
    return h;
  }

  static std::string Join(const std::string& Path, const char* Key) {
    return Path.empty() ? std::string(Key) : Path + "." + Key;
  }
};

// XML 1.0 has no place for most control characters; a gate text holding one (it could only
// come from a caller, not from ParseGate) must not make the JUnit file unreadable.
std::string XmlSafe(const std::string& Text) {
  std::string out = Text;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      c = '?';
    }
  }
  return out;
}

std::string PercentText(uint64_t Part, uint64_t Whole) {
  const double p =
      Whole == 0 ? 0.0 : 100.0 * static_cast<double>(Part) / static_cast<double>(Whole);
  return DecimalText(p, p >= 1 || p == 0 ? 2 : 4) + "%";
}

std::string RateText(double PerSecond) {
  return DecimalText(PerSecond, PerSecond >= 100 ? 0 : 1) + "/s";
}

std::string LatencyLine(const TLatencyHistogram& h) {
  return "min " + DurationText(static_cast<double>(h.Min())) + "  mean " + DurationText(h.Mean()) +
         "  p50 " + DurationText(static_cast<double>(h.ValueAtPercentile(50))) + "  p90 " +
         DurationText(static_cast<double>(h.ValueAtPercentile(90))) + "  p99 " +
         DurationText(static_cast<double>(h.ValueAtPercentile(99))) + "  p99.9 " +
         DurationText(static_cast<double>(h.ValueAtPercentile(99.9))) + "  max " +
         DurationText(static_cast<double>(h.Max()));
}

std::string Padded(std::string Text, size_t Width) {
  if (Text.size() < Width) {
    Text.append(Width - Text.size(), ' ');
  }
  return Text;
}

} // namespace

std::string LoadReportJson(const TLoadReport& Report) {
  const TLoadStats& s = Report.Stats;
  const TLoadRunInfo& info = Report.Info;
  json root = json::object();

  json run = json::object();
  run["tool"] = info.Tool;
  run["endpoint"] = info.Endpoint;
  run["service"] = info.Service;
  run["port"] = info.Port;
  run["operation"] = info.Operation;
  run["concurrency"] = info.Concurrency;
  run["rate_per_s"] = info.RatePerSecond;
  run["warmup_s"] = info.WarmupSeconds;
  run["started_utc"] = info.StartedUtc;
  run["runners"] = info.Runners;
  root["run"] = std::move(run);

  root["calls"] = s.Calls;
  root["errors"] = s.Errors;
  root["duration_s"] = s.DurationSeconds;
  root["throughput_per_s"] = s.ThroughputPerSecond();
  root["latency_us"] = PercentileObject(s.Latency);
  json kinds = json::object();
  for (const auto& [kind, count] : s.ErrorsByKind) {
    kinds[kind] = count;
  }
  root["errors_by_kind"] = std::move(kinds);
  json phases = json::object();
  for (int i = 0; i < PhaseCount; ++i) {
    phases[PhaseNames[i]] = PercentileObject(s.Phases[i]);
  }
  root["phases_us"] = std::move(phases);

  json seconds = json::array();
  for (const TLoadSecond& sec : s.Seconds) {
    json o = json::object();
    o["second"] = sec.Second;
    o["calls"] = sec.Calls;
    o["errors"] = sec.Errors;
    o["p50_us"] = Micro(static_cast<double>(sec.Latency.ValueAtPercentile(50)));
    o["p99_us"] = Micro(static_cast<double>(sec.Latency.ValueAtPercentile(99)));
    seconds.push_back(std::move(o));
  }
  root["seconds"] = std::move(seconds);

  json gates = json::array();
  for (const TGateResult& g : Report.Gates) {
    json o = json::object();
    o["expression"] = g.Expression;
    o["passed"] = g.Passed;
    o["actual"] = g.Actual;
    o["message"] = g.Message;
    gates.push_back(std::move(o));
  }
  root["gates"] = std::move(gates);

  root["histogram_format"] = LoadHistogramFormat;

  // Names typed by the user may hold bytes that are not UTF-8; they are replaced rather than
  // losing the whole report.
  const auto compact = [](const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
  };
  // The histograms go last, one per line: indented bucket by bucket they would make the report
  // many times longer and bury the figures people read.
  std::string histograms =
      "{\n    \"latency\": " + compact(HistogramObject(s.Latency)) + ",\n    \"phases\": {";
  for (int i = 0; i < PhaseCount; ++i) {
    histograms += std::string(i == 0 ? "" : ",") + "\n      " + compact(PhaseNames[i]) + ": " +
                  compact(HistogramObject(s.Phases[i]));
  }
  histograms += "\n    },\n    \"seconds\": [";
  for (size_t i = 0; i < s.Seconds.size(); ++i) {
    histograms += std::string(i == 0 ? "" : ",") + "\n      " +
                  compact(HistogramObject(s.Seconds[i].Latency));
  }
  histograms += s.Seconds.empty() ? "]\n  }" : "\n    ]\n  }";

  std::string text = root.dump(2, ' ', false, json::error_handler_t::replace);
  // root is a non-empty object, so its text ends in "\n}".
  text.erase(text.size() - 2);
  return text + ",\n  \"histograms\": " + histograms + "\n}\n";
}

TLoadReport ReadLoadReportJson(std::string_view Text) {
  json root;
  try {
    root = json::parse(Text.begin(), Text.end());
  } catch (const json::parse_error& e) {
    throw ELoadReportError(std::string("The load report is not valid JSON: ") + e.what());
  }
  if (!root.is_object()) {
    TReader::Fail("it is not a JSON object");
  }
  using R = TReader;
  const std::string format = R::StringAt(root, "", "histogram_format");
  if (format != LoadHistogramFormat) {
    throw ELoadReportError("The load report's histograms are in the format \"" + format +
                           "\"; this NarvoTester reads \"" + LoadHistogramFormat + "\" only");
  }

  TLoadReport report;
  const json& run = R::ObjectAt(root, "", "run");
  TLoadRunInfo& info = report.Info;
  info.Tool = R::StringAt(run, "run", "tool");
  info.Endpoint = R::StringAt(run, "run", "endpoint");
  info.Service = R::StringAt(run, "run", "service");
  info.Port = R::StringAt(run, "run", "port");
  info.Operation = R::StringAt(run, "run", "operation");
  info.Concurrency = R::IntAt(run, "run", "concurrency");
  info.RatePerSecond = R::NumberAt(run, "run", "rate_per_s");
  info.WarmupSeconds = R::NumberAt(run, "run", "warmup_s");
  info.StartedUtc = R::StringAt(run, "run", "started_utc");
  info.Runners = R::IntAt(run, "run", "runners");

  TLoadStats& s = report.Stats;
  s.Calls = R::UnsignedAt(root, "", "calls");
  s.Errors = R::UnsignedAt(root, "", "errors");
  s.DurationSeconds = R::NumberAt(root, "", "duration_s");
  if (s.Errors > s.Calls) {
    R::Fail("it counts more errors (" + std::to_string(s.Errors) + ") than calls (" +
            std::to_string(s.Calls) + ")");
  }
  uint64_t byKind = 0;
  for (const auto& [kind, count] : R::ObjectAt(root, "", "errors_by_kind").items()) {
    s.ErrorsByKind[kind] = R::Unsigned(count, "errors_by_kind." + kind);
    byKind += s.ErrorsByKind[kind];
  }
  if (byKind != s.Errors) {
    R::Fail("\"errors_by_kind\" adds up to " + std::to_string(byKind) + ", not to the " +
            std::to_string(s.Errors) + " errors");
  }

  const json& histograms = R::ObjectAt(root, "", "histograms");
  s.Latency = R::Histogram(R::Member(histograms, "histograms", "latency"), "histograms.latency");
  if (s.Latency.Count() != s.Calls) {
    R::Fail("\"histograms.latency\" counts " + std::to_string(s.Latency.Count()) + " calls, not " +
            std::to_string(s.Calls));
  }
  const json& phases = R::ObjectAt(histograms, "histograms", "phases");
  for (int i = 0; i < PhaseCount; ++i) {
    s.Phases[i] = R::Histogram(R::Member(phases, "histograms.phases", PhaseNames[i]),
                               std::string("histograms.phases.") + PhaseNames[i]);
  }

  const json& seconds = R::ArrayAt(root, "", "seconds");
  const json& secondHistograms = R::ArrayAt(histograms, "histograms", "seconds");
  if (seconds.size() != secondHistograms.size()) {
    R::Fail("\"seconds\" has " + std::to_string(seconds.size()) +
            " entries but \"histograms.seconds\" has " + std::to_string(secondHistograms.size()));
  }
  uint64_t callsInSeconds = 0;
  uint64_t errorsInSeconds = 0;
  s.Seconds.reserve(seconds.size());
  for (size_t i = 0; i < seconds.size(); ++i) {
    const std::string path = "seconds[" + std::to_string(i) + "]";
    if (!seconds[i].is_object()) {
      R::Fail("\"" + path + "\" is not an object");
    }
    TLoadSecond sec;
    sec.Second = R::UnsignedAt(seconds[i], path, "second");
    if (sec.Second != i) {
      R::Fail("\"" + path + ".second\" is " + std::to_string(sec.Second) +
              ": the seconds must run 0, 1, 2, ... with none missing");
    }
    sec.Calls = R::UnsignedAt(seconds[i], path, "calls");
    sec.Errors = R::UnsignedAt(seconds[i], path, "errors");
    const std::string histogramPath = "histograms." + path;
    sec.Latency = R::Histogram(secondHistograms[i], histogramPath);
    if (sec.Latency.Count() != sec.Calls) {
      R::Fail("\"" + histogramPath + "\" counts " + std::to_string(sec.Latency.Count()) +
              " calls, not " + std::to_string(sec.Calls));
    }
    callsInSeconds += sec.Calls;
    errorsInSeconds += sec.Errors;
    s.Seconds.push_back(std::move(sec));
  }
  if (callsInSeconds != s.Calls || errorsInSeconds != s.Errors) {
    R::Fail("the seconds add up to " + std::to_string(callsInSeconds) + " calls and " +
            std::to_string(errorsInSeconds) + " errors, not to the totals " +
            std::to_string(s.Calls) + " and " + std::to_string(s.Errors));
  }

  const json& gates = R::ArrayAt(root, "", "gates");
  for (size_t i = 0; i < gates.size(); ++i) {
    const std::string path = "gates[" + std::to_string(i) + "]";
    if (!gates[i].is_object()) {
      R::Fail("\"" + path + "\" is not an object");
    }
    TGateResult g;
    g.Expression = R::StringAt(gates[i], path, "expression");
    g.Passed = R::BoolAt(gates[i], path, "passed");
    g.Actual = R::StringAt(gates[i], path, "actual");
    g.Message = R::StringAt(gates[i], path, "message");
    report.Gates.push_back(std::move(g));
  }
  return report;
}

TLoadReport MergeLoadReports(const std::vector<TLoadReport>& Reports) {
  if (Reports.empty()) {
    throw ELoadReportError("There are no load reports to merge");
  }
  TLoadReport merged;
  merged.Info = Reports.front().Info;
  merged.Stats = Reports.front().Stats;
  for (size_t i = 1; i < Reports.size(); ++i) {
    const TLoadRunInfo& info = Reports[i].Info;
    merged.Info.Runners += info.Runners;
    merged.Info.Concurrency += info.Concurrency;
    merged.Info.RatePerSecond += info.RatePerSecond;
    merged.Stats.Add(Reports[i].Stats);
  }
  return merged;
}

std::string LoadReportCsv(const TLoadStats& Stats) {
  std::string out = "second,calls,errors,throughput_per_s,p50_us,p99_us,max_us\n";
  for (const TLoadSecond& sec : Stats.Seconds) {
    // The last second of a run is usually cut short; its rate is over the part that was run,
    // so the series does not end in a false drop.
    const double left = Stats.DurationSeconds - static_cast<double>(sec.Second);
    const double width = left > 0 && left < 1 ? left : 1.0;
    out += std::to_string(sec.Second) + "," + std::to_string(sec.Calls) + "," +
           std::to_string(sec.Errors) + "," +
           DecimalText(static_cast<double>(sec.Calls) / width, 3) + "," +
           DecimalText(Micro(static_cast<double>(sec.Latency.ValueAtPercentile(50))), 3) + "," +
           DecimalText(Micro(static_cast<double>(sec.Latency.ValueAtPercentile(99))), 3) + "," +
           DecimalText(Micro(static_cast<double>(sec.Latency.Max())), 3) + "\n";
  }
  return out;
}

std::string GateResultsJUnit(const TLoadReport& Report) {
  size_t failures = 0;
  for (const TGateResult& g : Report.Gates) {
    failures += g.Passed ? 0 : 1;
  }
  const std::string tests = std::to_string(Report.Gates.size());
  const std::string failed = std::to_string(failures);
  const std::string time = DecimalText(Report.Stats.DurationSeconds, 3);
  const char* const name = "NarvoTester load gates";

  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version").set_value("1.0");
  decl.append_attribute("encoding").set_value("UTF-8");
  pugi::xml_node suites = doc.append_child("testsuites");
  suites.append_attribute("name").set_value(name);
  suites.append_attribute("tests").set_value(tests.c_str());
  suites.append_attribute("failures").set_value(failed.c_str());
  suites.append_attribute("errors").set_value("0");
  suites.append_attribute("time").set_value(time.c_str());
  pugi::xml_node suite = suites.append_child("testsuite");
  suite.append_attribute("name").set_value(name);
  suite.append_attribute("tests").set_value(tests.c_str());
  suite.append_attribute("failures").set_value(failed.c_str());
  suite.append_attribute("errors").set_value("0");
  suite.append_attribute("skipped").set_value("0");
  suite.append_attribute("time").set_value(time.c_str());
  for (const TGateResult& g : Report.Gates) {
    pugi::xml_node testcase = suite.append_child("testcase");
    testcase.append_attribute("classname").set_value("load.gates");
    testcase.append_attribute("name").set_value(XmlSafe(g.Expression).c_str());
    testcase.append_attribute("time").set_value("0");
    if (!g.Passed) {
      const std::string message = XmlSafe(g.Message);
      pugi::xml_node failure = testcase.append_child("failure");
      failure.append_attribute("message").set_value(message.c_str());
      failure.append_attribute("type").set_value("gate");
      failure.text().set(message.c_str());
    }
  }
  std::ostringstream out;
  doc.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
  return out.str();
}

std::string LoadSummaryText(const TLoadReport& Report) {
  const TLoadStats& s = Report.Stats;
  const TLoadRunInfo& info = Report.Info;
  std::string out;
  std::string target = info.Endpoint;
  if (!info.Operation.empty()) {
    target += "  " + info.Service + "." + info.Port + "." + info.Operation;
  }
  out += "Load run    " + target + "\n";
  out += "Workers     " + std::to_string(info.Concurrency) +
         (info.RatePerSecond > 0 ? ", fixed rate " + RateText(info.RatePerSecond)
                                 : std::string(", each calling as soon as answered"));
  if (info.Runners > 1) {
    out += ", " + std::to_string(info.Runners) + " runners merged";
  }
  out += "\n";
  out += "Calls       " + std::to_string(s.Calls) + "\n";
  out += "Errors      " + std::to_string(s.Errors) + " (" + PercentText(s.Errors, s.Calls) + ")";
  if (!s.ErrorsByKind.empty()) {
    std::string kinds;
    for (const auto& [kind, count] : s.ErrorsByKind) {
      kinds += (kinds.empty() ? "" : ", ") + kind + " " + std::to_string(count);
    }
    out += ": " + kinds;
  }
  out += "\n";
  out += "Duration    " + DecimalText(s.DurationSeconds, 2) + " s\n";
  out += "Throughput  " + RateText(s.ThroughputPerSecond()) + "\n";
  out += "Latency     " +
         (s.Latency.Count() == 0 ? std::string("no calls") : LatencyLine(s.Latency)) + "\n";
  bool phaseHeader = false;
  for (int i = 0; i < PhaseCount; ++i) {
    const TLatencyHistogram& h = s.Phases[i];
    if (h.Count() == 0) {
      continue;
    }
    if (!phaseHeader) {
      out += "Phases\n";
      phaseHeader = true;
    }
    out += "  " + Padded(PhaseNames[i], 12) + Padded("n " + std::to_string(h.Count()), 10) +
           LatencyLine(h) + "\n";
  }
  if (!Report.Gates.empty()) {
    out += "Gates\n";
    for (const TGateResult& g : Report.Gates) {
      out +=
          std::string(g.Passed ? "  PASS " : "  FAIL ") + g.Expression + " (" + g.Message + ")\n";
    }
  }
  return out;
}

std::string ProgressLineText(uint64_t Calls, double RatePerSecond, uint64_t Errors,
                             uint64_t P99Ns) {
  return "calls " + std::to_string(Calls) + "  rate " + RateText(RatePerSecond) + "  errors " +
         std::to_string(Errors) + "  p99 " + DurationText(static_cast<double>(P99Ns));
}

} // namespace narvo
