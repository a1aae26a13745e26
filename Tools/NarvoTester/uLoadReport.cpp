/*
 * Turns a load run's results into text and back: LoadReportJson writes the JSON report,
 * ReadLoadReportJson reads one back, and CSV, JUnit XML, a plain summary and a progress line are
 * written from the same TLoadReport. Reading runs in two steps. TReportSax streams the text,
 * keeping only the members the reader wants in a small tree and reading each histogram straight
 * into bucket pairs that the tree refers to by index. ReadLoadReportJson then walks that tree
 * through TReader, checking that totals, seconds and histograms agree. MergeLoadReports and
 * AddToMergedLoadReport add the reports of several runners into one, and the Formats table ties
 * each format's name and extension to its writer and, for JSON alone, its reader.
 */
#include "uLoadReport.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace narvo {

namespace {

// Keys keep the order they are written in, so a report reads top-down: totals first, the
// histograms last.
using json = nlohmann::ordered_json;

// Latency figures are held in nanoseconds, while the report's "_us" figures are microseconds: 1500
// ns gives 1.5.
double Micro(double Nanoseconds) {
  return Nanoseconds / 1000.0;
}

// The figures people read, as microsecond doubles. The reader passes this object over, so none of
// these figures is ever read back.
json PercentileObject(const TLatencyHistogram& h) {
  json o = json::object();
  o["min"] = Micro(static_cast<double>(h.Min()));
  o["mean"] = Micro(h.Mean());
  o["stddev"] = Micro(h.StdDev());
  o["p50"] = Micro(static_cast<double>(h.ValueAtPercentile(50)));
  o["p90"] = Micro(static_cast<double>(h.ValueAtPercentile(90)));
  o["p99"] = Micro(static_cast<double>(h.ValueAtPercentile(99)));
  o["p999"] = Micro(static_cast<double>(h.ValueAtPercentile(99.9)));
  o["p9999"] = Micro(static_cast<double>(h.ValueAtPercentile(99.99)));
  o["max"] = Micro(static_cast<double>(h.Max()));
  return o;
}

// The histogram in a form that can be read back: whole nanosecond figures and the buckets as
// [index, count] pairs in the order Buckets() gives them. TReader::Histogram later refuses pairs
// out of increasing index order and a count that differs from the buckets' total.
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
  // Every reading error ends here, so each message starts the same way and names the dotted path
  // that Join builds.
  [[noreturn]] static void Fail(const std::string& What) {
    throw ELoadReportError("The load report cannot be read: " + What);
  }

  // Gives the member or fails naming its full path: Path "run" and Key "tool" give "\"run.tool\"
  // is missing".
  static const json& Member(const json& Object, const std::string& Path, const char* Key) {
    const auto it = Object.find(Key);
    if (it == Object.end()) {
      Fail("\"" + Join(Path, Key) + "\" is missing");
    }
    return *it;
  }
  // A kind check on top of Member; the message says which kind was expected.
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
  // Only a value the parser held as unsigned passes: -1 is kept signed and 2.0 as a float by
  // nlohmann, so both are refused.
  static uint64_t Unsigned(const json& v, const std::string& Where) {
    if (!v.is_number_unsigned()) {
      Fail("\"" + Where + "\" is not a whole number of 0 or more");
    }
    return v.get<uint64_t>();
  }
  static uint64_t UnsignedAt(const json& Object, const std::string& Path, const char* Key) {
    return Unsigned(Member(Object, Path, Key), Join(Path, Key));
  }
  // A figure reports of earlier versions did not carry: 0 when missing.
  static uint64_t UnsignedOr0At(const json& Object, const std::string& Path, const char* Key) {
    // A member that is present is still checked; only its absence gives 0.
    const auto it = Object.find(Key);
    return it == Object.end() ? 0 : Unsigned(*it, Join(Path, Key));
  }
  // Concurrency and runners are ints; a fraction, a text or a value out of int range is refused
  // rather than narrowed.
  static int IntAt(const json& Object, const std::string& Path, const char* Key) {
    const json& v = Member(Object, Path, Key);
    // A whole number above 2^63 is held unsigned; read as signed it would wrap into range.
    const bool fits =
        v.is_number_unsigned()
            ? v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int>::max())
            : v.is_number_integer() && v.get<int64_t>() >= std::numeric_limits<int>::min() &&
                  v.get<int64_t>() <= std::numeric_limits<int>::max();
    if (!fits) {
      Fail("\"" + Join(Path, Key) + "\" is not a whole number in the range of an int");
    }
    // Either branch of the check has kept the value within int, so reading it as int64_t and
    // narrowing keeps it exactly.
    return static_cast<int>(v.get<int64_t>());
  }
  // Any of the three number kinds is taken, so a whole number such as 30 reads as 30.0.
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

  // A histogram object as the streaming parser left it: the four figures as they were written
  // (discarded when missing), and the buckets read into pairs as they came, or the first thing
  // wrong with them.
  struct TRawHistogram {
    // Discarded stands for "not seen": a parsed value is never discarded, so Figure can tell a
    // missing member from one present with the wrong kind.
    json Count{json::value_t::discarded}, Min{json::value_t::discarded},
        Max{json::value_t::discarded}, Sum{json::value_t::discarded};
    json Buckets{json::value_t::discarded}; // an empty array once a list came
    // Filled by EndPair. PairError keeps only the first thing wrong; once it is set, later pairs
    // are not added.
    std::vector<std::pair<uint32_t, uint64_t>> Pairs;
    std::string PairError;
  };

  // A figure the histogram requires: missing fails as missing, present goes through the same
  // whole-number check as any other.
  static uint64_t Figure(const json& v, const std::string& Path, const char* Key) {
    if (v.is_discarded()) {
      Fail("\"" + Join(Path, Key) + "\" is missing");
    }
    return Unsigned(v, Join(Path, Key));
  }

  // Checks in a fixed order, so a report with several problems always names the same one first:
  // the four figures, the buckets' presence and kind, the first pair error, what FromBuckets
  // refuses, and last that count matches the buckets' total; count 10 with buckets [[3,4],[7,5]]
  // holding 9 fails. Raw.Pairs is moved out, so a raw histogram is read once.
  static TLatencyHistogram Histogram(TRawHistogram& Raw, const std::string& Path) {
    const uint64_t count = Figure(Raw.Count, Path, "count");
    const uint64_t min = Figure(Raw.Min, Path, "min");
    const uint64_t max = Figure(Raw.Max, Path, "max");
    const uint64_t sum = Figure(Raw.Sum, Path, "sum");
    if (Raw.Buckets.is_discarded()) {
      Fail("\"" + Join(Path, "buckets") + "\" is missing");
    }
    if (!Raw.Buckets.is_array()) {
      Fail("\"" + Join(Path, "buckets") + "\" is not an array");
    }
    if (!Raw.PairError.empty()) {
      Fail(Raw.PairError);
    }
    TLatencyHistogram h;
    try {
      h = TLatencyHistogram::FromBuckets(std::move(Raw.Pairs), min, max, sum);
    } catch (const std::invalid_argument& e) {
      Fail("the histogram \"" + Path + "\" is damaged: " + e.what());
    }
    if (h.Count() != count) {
      Fail("the histogram \"" + Path + "\" counts " + std::to_string(count) +
           " values but its buckets hold " + std::to_string(h.Count()));
    }
    return h;
  }

  // Builds the dotted paths of the messages: "" and "calls" give "calls"; "seconds[2]" and "calls"
  // give "seconds[2].calls".
  static std::string Join(const std::string& Path, const char* Key) {
    return Path.empty() ? std::string(Key) : Path + "." + Key;
  }
};

// One histogram of a report, read while the text streamed by, or why it cannot be read.
struct TReadHistogram {
  // Kept rather than thrown, so a damaged histogram fails the read only when ReadLoadReportJson
  // asks for it through its handle.
  TLatencyHistogram Histogram;
  std::string Error; // the whole message; empty when it was read
};

// Reads a report without building a tree of the whole text: what the reader uses is kept as a
// small JSON tree, each histogram is read straight into its pairs (the tree holds a handle to
// it, a binary value, which JSON text cannot hold), and whatever else the text holds is passed
// over. A tree of the whole text costs tens of times its size where the text is dense (a bucket
// "[4480,1]," becomes three values and a list); this keeps what a report costs in proportion to
// its size, whatever its histograms and unknown members hold.
class TReportSax {
public:
  using TRaw = TReader::TRawHistogram;

  // Stays discarded until the text's first value or container arrives; ReadLoadReportJson refuses
  // anything but an object.
  json Root{json::value_t::discarded};
  // Indexed by a handle's binary subtype: each finished histogram is appended and its position
  // placed in the tree.
  std::vector<TReadHistogram> Histograms;

  // The nlohmann SAX callbacks: each scalar goes through Value and each container through Start
  // and End; returning true lets the parse go on.
  bool null() { return Value(json(nullptr)); }
  bool boolean(bool V) { return Value(json(V)); }
  bool number_integer(json::number_integer_t V) { return Value(json(V)); }
  bool number_unsigned(json::number_unsigned_t V) { return Value(json(V)); }
  bool number_float(json::number_float_t V, const json::string_t&) { return Value(json(V)); }
  bool string(json::string_t& V) { return Value(json(std::move(V))); }
  bool binary(json::binary_t&) { return Value(json()); } // JSON text has none
  bool start_object(std::size_t) { return Start(true); }
  bool start_array(std::size_t) { return Start(false); }
  bool end_object() { return End(); }
  bool end_array() { return End(); }
  // Only the innermost open frame's key matters, read by ChildKind and Place when the member's
  // value arrives. Keys inside a container being passed over are dropped.
  bool key(json::string_t& Key) {
    if (skip_ == 0) {
      frames_.back().Key = std::move(Key);
    }
    return true;
  }
  // Every fault of the text, a number out of the range of a double ("1e999") among them.
  [[noreturn]] bool parse_error(std::size_t, const std::string&,
                                const nlohmann::detail::exception& Error) {
    throw ELoadReportError(std::string("The load report is not valid JSON: ") + Error.what());
  }

private:
  // What a value is to the reader, by where it stands.
  enum class K {
    Root,
    Run,
    ErrorsByKind,
    Seconds,
    Second,
    Gates,
    Gate,
    Histograms,
    Phases,
    HistogramList,
    Histogram,
    Buckets,
    Pair,
    // Scalar: a value the reader reads, kept as it came. Skip: one it does not read, kept nowhere,
    // with any container there passed over whole.
    Scalar,
    Skip
  };
  // One open container of the text, kept on frames_ with the innermost last.
  struct TFrame {
    K Kind;
    json* Node; // the tree's container for the frames the tree keeps
    std::string Path;
    std::string Key;  // an object's member being read
    size_t Index = 0; // an array's element being read
    TRaw Raw;         // a histogram's figures and buckets
    json Pair[2];     // a bucket's index and count
  };

  // The kinds that must be objects and those that must be arrays. Scalar and Skip are in neither,
  // so a container found where either belongs is passed over.
  static bool IsObjectKind(K Kind) {
    return Kind == K::Root || Kind == K::Run || Kind == K::ErrorsByKind || Kind == K::Second ||
           Kind == K::Gate || Kind == K::Histograms || Kind == K::Phases || Kind == K::Histogram;
  }
  static bool IsArrayKind(K Kind) {
    return Kind == K::Seconds || Kind == K::Gates || Kind == K::HistogramList ||
           Kind == K::Buckets || Kind == K::Pair;
  }
  // Histogram, Buckets and Pair are read into the histogram frame's TRaw instead of the tree; each
  // other kind has a node in it.
  static bool InTree(K Kind) {
    return Kind != K::Histogram && Kind != K::Buckets && Kind != K::Pair;
  }
  static bool OneOf(const std::string& Key, std::initializer_list<const char*> Names) {
    return std::any_of(Names.begin(), Names.end(), [&](const char* n) { return Key == n; });
  }

  // Decides what the arriving value is from the open frame's kind and, in an object, its current
  // key: "latency" inside Histograms gives Histogram. Any key not listed gives Skip, so derived
  // members such as "throughput_per_s" and "latency_us" are never kept.
  static K ChildKind(const TFrame& Parent) {
    const std::string& k = Parent.Key;
    switch (Parent.Kind) {
    case K::Root:
      if (k == "run")
        return K::Run;
      if (k == "errors_by_kind")
        return K::ErrorsByKind;
      if (k == "seconds")
        return K::Seconds;
      if (k == "gates")
        return K::Gates;
      if (k == "histograms")
        return K::Histograms;
      return OneOf(k, {"calls", "errors", "duration_s", "bytes_sent", "bytes_received",
                       "late_calls", "late_max_ns", "histogram_format"})
                 ? K::Scalar
                 : K::Skip;
    case K::Run:
      return OneOf(k, {"tool", "endpoint", "service", "port", "operation", "concurrency",
                       "rate_per_s", "warmup_s", "started_utc", "runners"})
                 ? K::Scalar
                 : K::Skip;
    // Every error kind is kept whatever its name, since the reader sums all of them against the
    // error total.
    case K::ErrorsByKind: return K::Scalar;
    case K::Seconds: return K::Second;
    case K::Second:
      return OneOf(k, {"second", "calls", "errors", "bytes_sent", "bytes_received"}) ? K::Scalar
                                                                                     : K::Skip;
    case K::Gates: return K::Gate;
    case K::Gate:
      return OneOf(k, {"expression", "passed", "actual", "message"}) ? K::Scalar : K::Skip;
    case K::Histograms:
      if (k == "latency")
        return K::Histogram;
      if (k == "phases")
        return K::Phases;
      return k == "seconds" ? K::HistogramList : K::Skip;
    case K::Phases:
      return std::find(std::begin(PhaseNames), std::end(PhaseNames), k) != std::end(PhaseNames)
                 ? K::Histogram
                 : K::Skip;
    case K::HistogramList: return K::Histogram;
    case K::Histogram:
      if (k == "buckets")
        return K::Buckets;
      return OneOf(k, {"count", "min", "max", "sum"}) ? K::Scalar : K::Skip;
    case K::Buckets: return K::Pair;
    case K::Pair: return K::Scalar;
    // Scalar and Skip frames are never pushed, so they have no children; the return after the
    // switch covers them.
    case K::Scalar:
    case K::Skip: break;
    }
    return K::Skip;
  }

  // The arriving value's path for messages: an array element's index, as "seconds[3]", or an
  // object's key, as "histograms.latency".
  static std::string ChildPath(const TFrame& Parent) {
    return IsArrayKind(Parent.Kind) ? Parent.Path + "[" + std::to_string(Parent.Index) + "]"
                                    : TReader::Join(Parent.Path, Parent.Key.c_str());
  }

  // Puts a value where it belongs; gives the tree's copy of it, or nullptr when none is kept.
  json* Place(TFrame& Parent, K Kind, json V) {
    if (Kind == K::Skip) {
      return nullptr;
    }
    // In the tree an array grows and an object's member is set; a repeated key replaces the
    // earlier value, so the last one counts. A container only gains members while it is the
    // innermost open frame, so the Node pointers of the frames under it stay valid.
    if (InTree(Parent.Kind)) {
      if (Parent.Node->is_array()) {
        Parent.Node->push_back(std::move(V));
        return &Parent.Node->back();
      }
      json& slot = (*Parent.Node)[Parent.Key];
      slot = std::move(V);
      return &slot;
    }
    if (Parent.Kind == K::Histogram) {
      TRaw& raw = Parent.Raw;
      // ChildKind lets only count, min, max, sum and buckets get here (any other key is Skip and
      // returned above), so the last choice is always the buckets.
      json* figure = Parent.Key == "count" ? &raw.Count
                     : Parent.Key == "min" ? &raw.Min
                     : Parent.Key == "max" ? &raw.Max
                     : Parent.Key == "sum" ? &raw.Sum
                                           : &raw.Buckets;
      if (figure == &raw.Buckets) { // a later list replaces an earlier one
        raw.Pairs.clear();
        raw.PairError.clear();
      }
      *figure = std::move(V);
    } else if (Parent.Kind == K::Buckets) {
      // A scalar where a pair belongs. The frame under Buckets is the histogram's, which records
      // the error.
      TRaw& raw = frames_[frames_.size() - 2].Raw;
      if (raw.PairError.empty()) {
        raw.PairError = "\"" + ChildPath(Parent) + "\" is not a pair [index, count]";
      }
    } else if (Parent.Kind == K::Pair) {
      // A pair's third and later values are counted by Index but not kept, so EndPair can still
      // refuse the wrong length.
      if (Parent.Index < 2) {
        Parent.Pair[Parent.Index] = std::move(V);
      }
    }
    return nullptr;
  }

  // Index counts every value and container of the frame, kept or not, so array paths and a pair's
  // length stay right.
  bool Value(json V) {
    if (skip_ > 0) {
      return true;
    }
    // A lone scalar as the whole text becomes Root and is refused later as not an object.
    if (frames_.empty()) {
      Root = std::move(V);
      return true;
    }
    TFrame& parent = frames_.back();
    Place(parent, ChildKind(parent), std::move(V));
    ++parent.Index;
    return true;
  }

  bool Start(bool IsObject) {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    if (frames_.empty()) {
      // A top-level array is recorded as Root only so the reader can refuse it; its content is
      // passed over.
      if (!IsObject) {
        Root = json::array();
        skip_ = 1;
        return true;
      }
      Root = json::object();
      frames_.push_back(TFrame{K::Root, &Root, "", {}, 0, {}, {}});
      return true;
    }
    TFrame& parent = frames_.back();
    const K kind = ChildKind(parent);
    if (kind == K::Skip || (IsObject ? !IsObjectKind(kind) : !IsArrayKind(kind))) {
      // A container where a value or the other kind of container belongs keeps its kind, for
      // the message, but not its content.
      Place(parent, kind, IsObject ? json::object() : json::array());
      ++parent.Index;
      // From here Start and End only count depth until this container closes.
      skip_ = 1;
      return true;
    }
    // Taken before Index moves on, so an array element's path carries its own index.
    std::string path = ChildPath(parent);
    json* node = nullptr;
    // A tree kind gets its node now, filled as its members arrive. A Histogram frame has none and
    // is placed as a handle when it ends. Buckets sets the raw list to an empty array, marking it
    // present and dropping any earlier list's pairs.
    if (InTree(kind)) {
      node = Place(parent, kind, IsObject ? json::object() : json::array());
    } else if (kind == K::Buckets) {
      Place(parent, kind, json::array());
    }
    // Bumped before push_back, which may move frames_ and leave parent pointing at freed memory.
    ++parent.Index;
    frames_.push_back(TFrame{kind, node, std::move(path), {}, 0, {}, {}});
    return true;
  }

  bool End() {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    // Moved out first: a histogram's result goes into the frame now at the back, its parent.
    TFrame done = std::move(frames_.back());
    frames_.pop_back();
    // The histogram is checked now, while its raw figures are at hand, and the result, good or
    // not, is stored by index. The tree gets only that index, as a binary value's subtype, which
    // no JSON text can produce, so no value of the text can be taken for a handle.
    if (done.Kind == K::Histogram) {
      TReadHistogram read;
      try {
        read.Histogram = TReader::Histogram(done.Raw, done.Path);
      } catch (const ELoadReportError& e) {
        read.Error = e.what();
      }
      json handle = json::binary({}, Histograms.size());
      Histograms.push_back(std::move(read));
      Place(frames_.back(), K::Histogram, std::move(handle));
    } else if (done.Kind == K::Pair) {
      EndPair(done);
    }
    return true;
  }

  // Checks a finished pair and adds it to the histogram two frames down (Pair sits on Buckets,
  // Buckets on Histogram). In order, keeping only the first error: exactly 2 values, an unsigned
  // index within uint32_t and above the previous one, an unsigned count. [[5,1],[5,2]] fails on
  // order, [4480,1,0] on length.
  void EndPair(const TFrame& Pair) {
    TFrame& histogram = frames_[frames_.size() - 2];
    TRaw& raw = histogram.Raw;
    if (!raw.PairError.empty()) {
      return;
    }
    const std::string& where = Pair.Path;
    if (Pair.Index != 2) {
      raw.PairError = "\"" + where + "\" is not a pair [index, count]";
    } else if (!Pair.Pair[0].is_number_unsigned()) {
      raw.PairError = "\"" + where + "[0]\" is not a whole number of 0 or more";
    } else if (const uint64_t index = Pair.Pair[0].get<uint64_t>();
               index > std::numeric_limits<uint32_t>::max()) {
      raw.PairError =
          "\"" + where + "\" has the bucket index " + std::to_string(index) + ", out of range";
    } else if (!raw.Pairs.empty() && index <= raw.Pairs.back().first) {
      raw.PairError = "\"" + TReader::Join(histogram.Path, "buckets") +
                      "\" is not in increasing order of index";
    } else if (!Pair.Pair[1].is_number_unsigned()) {
      raw.PairError = "\"" + where + "[1]\" is not a whole number of 0 or more";
    } else {
      raw.Pairs.emplace_back(static_cast<uint32_t>(index), Pair.Pair[1].get<uint64_t>());
    }
  }

  // The open containers of the text, outermost first.
  std::vector<TFrame> frames_;
  size_t skip_ = 0; // how deep inside a container that is passed over
};

// XML 1.0 has no place for most control characters; a gate text holding one (it could only
// come from a caller, not from ParseGate) must not make the JUnit file unreadable.
std::string XmlSafe(const std::string& Text) {
  // Each byte below 0x20 other than tab, line feed and carriage return becomes '?', so "a\x01b"
  // gives "a?b"; bytes of 0x20 and up, UTF-8 sequences among them, are kept.
  std::string out = Text;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      c = '?';
    }
  }
  return out;
}

// A Whole of 0 (no calls) gives 0 rather than dividing by zero. Below 1% DecimalText is given 4
// digits instead of 2, so 3 errors in 10000 calls, 0.03%, keeps its digits.
std::string PercentText(uint64_t Part, uint64_t Whole) {
  const double p =
      Whole == 0 ? 0.0 : 100.0 * static_cast<double>(Part) / static_cast<double>(Whole);
  return DecimalText(p, p >= 1 || p == 0 ? 2 : 4) + "%";
}

// "4012/s", or with a unit "4012 calls/s".
std::string RateText(double PerSecond, const std::string& Unit = "") {
  // From 100 a second up the rate is given 0 fraction digits, below that 1: 4012.4 gets 0, 12.35
  // gets 1.
  return DecimalText(PerSecond, PerSecond >= 100 ? 0 : 1) + (Unit.empty() ? "" : " " + Unit) + "/s";
}

// The same figures as PercentileObject, for people, each passed to DurationText in nanoseconds.
std::string LatencyLine(const TLatencyHistogram& h) {
  return "min " + DurationText(static_cast<double>(h.Min())) + "  mean " + DurationText(h.Mean()) +
         "  stddev " + DurationText(h.StdDev()) + "  p50 " +
         DurationText(static_cast<double>(h.ValueAtPercentile(50))) + "  p90 " +
         DurationText(static_cast<double>(h.ValueAtPercentile(90))) + "  p99 " +
         DurationText(static_cast<double>(h.ValueAtPercentile(99))) + "  p99.9 " +
         DurationText(static_cast<double>(h.ValueAtPercentile(99.9))) + "  p99.99 " +
         DurationText(static_cast<double>(h.ValueAtPercentile(99.99))) + "  max " +
         DurationText(static_cast<double>(h.Max()));
}

// Pads with spaces up to Width; a longer text is kept whole, so its column runs on instead of
// being cut.
std::string Padded(std::string Text, size_t Width) {
  if (Text.size() < Width) {
    Text.append(Width - Text.size(), ' ');
  }
  return Text;
}

} // namespace

// Builds every member but the histograms as an ordered tree and dumps it indented, then splices
// the histograms in by hand as the last member. The derived figures here (throughput, bytes a
// second, microsecond percentiles) are for people: ReadLoadReportJson passes them over.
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
  root["bytes_sent"] = s.BytesSent;
  root["bytes_received"] = s.BytesReceived;
  root["bytes_per_s"] = s.BytesPerSecond();
  root["late_calls"] = s.LateCalls;
  root["late_max_ns"] = s.LateMaxNs;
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
  // Only p50 and p99 per second here; that second's whole histogram goes into histograms.seconds
  // at the same index, which the reader requires to line up.
  for (const TLoadSecond& sec : s.Seconds) {
    json o = json::object();
    o["second"] = sec.Second;
    o["calls"] = sec.Calls;
    o["errors"] = sec.Errors;
    o["p50_us"] = Micro(static_cast<double>(sec.Latency.ValueAtPercentile(50)));
    o["p99_us"] = Micro(static_cast<double>(sec.Latency.ValueAtPercentile(99)));
    o["bytes_sent"] = sec.BytesSent;
    o["bytes_received"] = sec.BytesReceived;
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

  // The reader checks this before any other figure and refuses a report of another format.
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
  // An empty list closes right after its bracket, giving "[]" as dump would.
  histograms += s.Seconds.empty() ? "]\n  }" : "\n    ]\n  }";

  std::string text = root.dump(2, ' ', false, json::error_handler_t::replace);
  // root is a non-empty object, so its text ends in "\n}".
  text.erase(text.size() - 2);
  // With "\n}" dropped, the histograms member follows a comma and the object is closed again with
  // a final newline.
  return text + ",\n  \"histograms\": " + histograms + "\n}\n";
}

// Parses once with TReportSax, then reads the kept tree through TReader, failing with
// ELoadReportError at the first problem. Beyond each member's kind it checks that errors do not
// pass calls, errors_by_kind adds up to errors, each histogram's count matches its calls and the
// seconds add up to the totals.
TLoadReport ReadLoadReportJson(std::string_view Text) {
  TReportSax sax;
  try {
    json::sax_parse(Text.begin(), Text.end(), &sax);
  } catch (const json::exception& e) {
    throw ELoadReportError(std::string("The load report is not valid JSON: ") + e.what());
  }
  const json& root = sax.Root;
  if (!root.is_object()) {
    TReader::Fail("it is not a JSON object");
  }
  // A histogram's place holds the handle End put there; anything else means the text had no object
  // there. A histogram found damaged while streaming fails only here, when asked for.
  const auto histogramAt = [&sax](const json& V, const std::string& Path) {
    if (!V.is_binary()) {
      TReader::Fail("\"" + Path + "\" is not an object");
    }
    TReadHistogram& read = sax.Histograms[V.get_binary().subtype()];
    if (!read.Error.empty()) {
      throw ELoadReportError(read.Error);
    }
    // Moved out: each handle is placed once, so each histogram is taken once.
    return std::move(read.Histogram);
  };
  using R = TReader;
  // Checked first, so a report of another format fails with this message rather than on whatever
  // its histograms hold.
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
  s.BytesSent = R::UnsignedOr0At(root, "", "bytes_sent");
  s.BytesReceived = R::UnsignedOr0At(root, "", "bytes_received");
  s.LateCalls = R::UnsignedOr0At(root, "", "late_calls");
  s.LateMaxNs = R::UnsignedOr0At(root, "", "late_max_ns");
  if (s.LateCalls > s.Calls) {
    R::Fail("it counts more late calls (" + std::to_string(s.LateCalls) + ") than calls (" +
            std::to_string(s.Calls) + ")");
  }
  // A call counts as late only when sent more than LateThresholdNs after its due time, so the
  // latest must be above it: 3 late calls with late_max_ns equal to the threshold are refused.
  if (s.LateCalls > 0 && s.LateMaxNs <= LateThresholdNs) {
    R::Fail("it counts " + std::to_string(s.LateCalls) + " late calls but \"late_max_ns\" is " +
            std::to_string(s.LateMaxNs) + ", not more than " + std::to_string(LateThresholdNs));
  }
  uint64_t byKind = 0;
  for (const auto& [kind, count] : R::ObjectAt(root, "", "errors_by_kind").items()) {
    const uint64_t n = R::Unsigned(count, "errors_by_kind." + kind);
    s.ErrorsByKind[kind] = n;
    // Without the overflow check two kinds of 2^63 each would wrap to 0 and match a report of 0
    // errors.
    if (__builtin_add_overflow(byKind, n, &byKind)) {
      R::Fail("\"errors_by_kind\" adds up past 2^64");
    }
  }
  if (byKind != s.Errors) {
    R::Fail("\"errors_by_kind\" adds up to " + std::to_string(byKind) + ", not to the " +
            std::to_string(s.Errors) + " errors");
  }

  const json& histograms = R::ObjectAt(root, "", "histograms");
  s.Latency = histogramAt(R::Member(histograms, "histograms", "latency"), "histograms.latency");
  if (s.Latency.Count() != s.Calls) {
    R::Fail("\"histograms.latency\" counts " + std::to_string(s.Latency.Count()) + " calls, not " +
            std::to_string(s.Calls));
  }
  const json& phases = R::ObjectAt(histograms, "histograms", "phases");
  for (int i = 0; i < PhaseCount; ++i) {
    // Every phase in PhaseNames must be present; phase names not in it were passed over while
    // streaming.
    s.Phases[i] = histogramAt(R::Member(phases, "histograms.phases", PhaseNames[i]),
                              std::string("histograms.phases.") + PhaseNames[i]);
  }

  const json& seconds = R::ArrayAt(root, "", "seconds");
  const json& secondHistograms = R::ArrayAt(histograms, "histograms", "seconds");
  // Each entry of "seconds" pairs with the histogram at the same index of "histograms.seconds".
  if (seconds.size() != secondHistograms.size()) {
    R::Fail("\"seconds\" has " + std::to_string(seconds.size()) +
            " entries but \"histograms.seconds\" has " + std::to_string(secondHistograms.size()));
  }
  uint64_t callsInSeconds = 0;
  uint64_t errorsInSeconds = 0;
  uint64_t sentInSeconds = 0;
  uint64_t receivedInSeconds = 0;
  s.Seconds.reserve(seconds.size());
  for (size_t i = 0; i < seconds.size(); ++i) {
    const std::string path = "seconds[" + std::to_string(i) + "]";
    if (!seconds[i].is_object()) {
      R::Fail("\"" + path + "\" is not an object");
    }
    TLoadSecond sec;
    sec.Second = R::UnsignedAt(seconds[i], path, "second");
    // A second's number must equal its position: numbers 0, 1, 3 fail at "seconds[2]".
    if (sec.Second != i) {
      R::Fail("\"" + path + ".second\" is " + std::to_string(sec.Second) +
              ": the seconds must run 0, 1, 2, ... with none missing");
    }
    sec.Calls = R::UnsignedAt(seconds[i], path, "calls");
    sec.Errors = R::UnsignedAt(seconds[i], path, "errors");
    sec.BytesSent = R::UnsignedOr0At(seconds[i], path, "bytes_sent");
    sec.BytesReceived = R::UnsignedOr0At(seconds[i], path, "bytes_received");
    const std::string histogramPath = "histograms." + path;
    sec.Latency = histogramAt(secondHistograms[i], histogramPath);
    if (sec.Latency.Count() != sec.Calls) {
      R::Fail("\"" + histogramPath + "\" counts " + std::to_string(sec.Latency.Count()) +
              " calls, not " + std::to_string(sec.Calls));
    }
    if (__builtin_add_overflow(callsInSeconds, sec.Calls, &callsInSeconds) ||
        __builtin_add_overflow(errorsInSeconds, sec.Errors, &errorsInSeconds) ||
        __builtin_add_overflow(sentInSeconds, sec.BytesSent, &sentInSeconds) ||
        __builtin_add_overflow(receivedInSeconds, sec.BytesReceived, &receivedInSeconds)) {
      R::Fail("the seconds add up past 2^64 calls, errors or bytes");
    }
    s.Seconds.push_back(std::move(sec));
  }
  if (callsInSeconds != s.Calls || errorsInSeconds != s.Errors) {
    R::Fail("the seconds add up to " + std::to_string(callsInSeconds) + " calls and " +
            std::to_string(errorsInSeconds) + " errors, not to the totals " +
            std::to_string(s.Calls) + " and " + std::to_string(s.Errors));
  }
  // Byte totals read as 0 when missing, so a report with no byte figures at all passes with 0
  // everywhere.
  if (sentInSeconds != s.BytesSent || receivedInSeconds != s.BytesReceived) {
    R::Fail("the seconds add up to " + std::to_string(sentInSeconds) + " bytes sent and " +
            std::to_string(receivedInSeconds) + " received, not to the totals " +
            std::to_string(s.BytesSent) + " and " + std::to_string(s.BytesReceived));
  }

  // Gates are read as written: nothing checks "passed" against "actual".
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

// The first report's run info and stats are copied and each later one added in turn; its gates are
// not copied, so the merged report has none.
TLoadReport MergeLoadReports(const std::vector<TLoadReport>& Reports) {
  if (Reports.empty()) {
    throw ELoadReportError("There are no load reports to merge");
  }
  TLoadReport merged;
  merged.Info = Reports.front().Info;
  merged.Stats = Reports.front().Stats;
  for (size_t i = 1; i < Reports.size(); ++i) {
    AddToMergedLoadReport(merged, Reports[i]);
  }
  return merged;
}

void AddToMergedLoadReport(TLoadReport& Merged, const TLoadReport& Report) {
  const TLoadRunInfo& info = Report.Info;
  int runners = 0;
  int concurrency = 0;
  // Both int sums are worked out before anything changes, and Info is written only after Stats.Add
  // succeeds, so a failed merge leaves Merged as it was.
  if (__builtin_add_overflow(Merged.Info.Runners, info.Runners, &runners) ||
      __builtin_add_overflow(Merged.Info.Concurrency, info.Concurrency, &concurrency)) {
    throw ELoadReportError(
        "The load reports cannot be merged: their runners or workers add up past the range of "
        "an int");
  }
  try {
    Merged.Stats.Add(Report.Stats); // it changes nothing when it fails
  } catch (const std::overflow_error& e) {
    throw ELoadReportError(std::string("The load reports cannot be merged: ") + e.what());
  }
  Merged.Info.Runners = runners;
  Merged.Info.Concurrency = concurrency;
  // Rates add up: two runners at 500/s give 1000/s, and two back-to-back runners (0) stay at 0.
  Merged.Info.RatePerSecond += info.RatePerSecond;
  // Gate results belong to one report's figures, not the merged totals, so none are kept.
  Merged.Gates.clear();
}

// One row per entry of Stats.Seconds; the latency columns are microseconds from that second's
// histogram, with 3 digits.
std::string LoadReportCsv(const TLoadStats& Stats) {
  std::string out =
      "second,calls,errors,throughput_per_s,p50_us,p99_us,max_us,bytes_sent,bytes_received\n";
  for (const TLoadSecond& sec : Stats.Seconds) {
    // The last second of a run is usually cut short; its rate is over the part that was run,
    // so the series does not end in a false drop.
    const double left = Stats.DurationSeconds - static_cast<double>(sec.Second);
    // A run of 10.4 s leaves 0.4 for second 10, so 120 calls there give 300/s; each full second,
    // and any second at or past the duration, divides by 1.
    const double width = left > 0 && left < 1 ? left : 1.0;
    out += std::to_string(sec.Second) + "," + std::to_string(sec.Calls) + "," +
           std::to_string(sec.Errors) + "," +
           DecimalText(static_cast<double>(sec.Calls) / width, 3) + "," +
           DecimalText(Micro(static_cast<double>(sec.Latency.ValueAtPercentile(50))), 3) + "," +
           DecimalText(Micro(static_cast<double>(sec.Latency.ValueAtPercentile(99))), 3) + "," +
           DecimalText(Micro(static_cast<double>(sec.Latency.Max())), 3) + "," +
           std::to_string(sec.BytesSent) + "," + std::to_string(sec.BytesReceived) + "\n";
  }
  return out;
}

// One test case per gate, failed ones carrying their message; errors are always 0 and each case's
// time 0, the suite's time being the run's duration.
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
  // pugixml escapes the attribute and text values it writes, so only the control characters need
  // XmlSafe.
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
  // The run's totals, under the JSON report's names, for a CI server that shows a suite's
  // properties beside its test cases.
  const TLoadStats& s = Report.Stats;
  pugi::xml_node properties = suite.append_child("properties");
  for (const auto& [key, value] : std::initializer_list<std::pair<const char*, std::string>>{
           {"calls", std::to_string(s.Calls)},
           {"errors", std::to_string(s.Errors)},
           {"throughput_per_s", DecimalText(s.ThroughputPerSecond(), 3)},
           {"bytes_sent", std::to_string(s.BytesSent)},
           {"bytes_received", std::to_string(s.BytesReceived)},
           {"bytes_per_s", DecimalText(s.BytesPerSecond(), 3)},
           {"late_calls", std::to_string(s.LateCalls)},
           {"late_max_ns", std::to_string(s.LateMaxNs)}}) {
    pugi::xml_node property = properties.append_child("property");
    property.append_attribute("name").set_value(key);
    property.append_attribute("value").set_value(value.c_str());
  }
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
  // Indented by two spaces and written as UTF-8 under the declaration added above.
  doc.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
  return out.str();
}

std::string LoadSummaryText(const TLoadReport& Report) {
  const TLoadStats& s = Report.Stats;
  const TLoadRunInfo& info = Report.Info;
  std::string out;
  std::string target = info.Endpoint;
  // Service, port and operation are shown only when an operation is set; otherwise the endpoint
  // alone.
  if (!info.Operation.empty()) {
    target += "  " + info.Service + "." + info.Port + "." + info.Operation;
  }
  out += "Load run    " + target + "\n";
  // Rate 0 means workers call back to back, said in words instead of "0/s".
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
  out += "Throughput  " + RateText(s.ThroughputPerSecond(), "calls") + "\n";
  out += "Transfer    sent " + ByteText(static_cast<double>(s.BytesSent)) + "  received " +
         ByteText(static_cast<double>(s.BytesReceived)) + "  rate " +
         ByteText(s.BytesPerSecond(), "B/s") + "\n";
  // An empty histogram has no calls to take figures from, so the line says so instead.
  out += "Latency     " +
         (s.Latency.Count() == 0 ? std::string("no calls") : LatencyLine(s.Latency)) + "\n";
  if (s.LateCalls > 0) {
    // Their latency is counted from when they were due, so the figures above hold the tool's
    // own delay: say so, or it would be read as the service's.
    const bool one = s.LateCalls == 1;
    out += "Late        " + std::to_string(s.LateCalls) + (one ? " call was" : " calls were") +
           " sent more than " + DurationText(static_cast<double>(LateThresholdNs)) + " after " +
           (one ? "its" : "their") +
           " scheduled start while a connection was free: the tool, not the service, fell "
           "behind (at most " +
           DurationText(static_cast<double>(s.LateMaxNs)) + ")\n";
  }
  // Phases with no calls are left out and the header is written only once a phase is shown, so a
  // run with none has no Phases section.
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
    // The name is padded to 12 and the count to 10, so the latency figures of the phases line up.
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

namespace {
// Name, file extension, writer, reader and help. Only JSON has a reader; CSV and JUnit have
// nullptr there and cannot be read back. The CSV writer takes the stats alone.
const TLoadReportFormat Formats[] = {
    {"json", ".json", LoadReportJson, ReadLoadReportJson, "Write the report as JSON."},
    {"csv", ".csv", [](const TLoadReport& Report) { return LoadReportCsv(Report.Stats); }, nullptr,
     "Write the per-second figures as CSV."},
    {"junit", ".xml", GateResultsJUnit, nullptr,
     "Write the gates as JUnit XML, one test case per gate."},
};
} // namespace

std::span<const TLoadReportFormat> LoadReportFormats() {
  return Formats;
}

// An exact, case-sensitive match on the name, so "JSON" finds nothing; nullptr when no format has
// it.
const TLoadReportFormat* FindLoadReportFormat(std::string_view Name) {
  for (const TLoadReportFormat& f : Formats) {
    if (Name == f.Name) {
      return &f;
    }
  }
  return nullptr;
}

// The live progress line; P99Ns is in nanoseconds, as in the histograms.
std::string ProgressLineText(uint64_t Calls, double RatePerSecond, uint64_t Errors,
                             uint64_t P99Ns) {
  return "calls " + std::to_string(Calls) + "  rate " + RateText(RatePerSecond) + "  errors " +
         std::to_string(Errors) + "  p99 " + DurationText(static_cast<double>(P99Ns));
}

} // namespace narvo
