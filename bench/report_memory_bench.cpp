// Reads and merges crafted load reports of growing size, each measured in a child process of
// its own, and prints the peak resident memory against the report's size. The reports are the
// costly kind: every second's histogram has a value in every power of two, so its buckets
// spread over the whole range; a reader that gave each histogram its full set of counters took
// some 180 times a report's size. "NarvoTester --merge" is run as the program runs it, on two
// copies of the report.
#include "uLoadCommandLine.h"
#include "uLoadReport.h"

#include "ChildMeasure.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Seconds of 42 calls each, one in every power of two from 1 ns to an hour.
std::string SpreadReport(uint64_t Seconds) {
  narvo::TLoadReport report;
  report.Info.Endpoint = "http://127.0.0.1:8080/calc";
  for (uint64_t s = 0; s < Seconds; ++s) {
    for (uint64_t v = 1; v < narvo::TLatencyHistogram::HighestTrackable; v *= 2) {
      report.Stats.RecordCall(s, v + s % 7, {}, "");
    }
  }
  report.Stats.DurationSeconds = static_cast<double>(Seconds);
  return narvo::LoadReportJson(report);
}

} // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("narvo-report-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::printf("%10s %10s %12s %12s %10s\n", "seconds", "file MB", "read+merge ms", "peak MB",
              "peak/file");
  for (const uint64_t seconds : {500u, 2000u, 8000u, 32000u}) {
    const std::string in = (dir / "in.json").string();
    // Made in a child of its own too: what making it took must not be resident in the children
    // that measure.
    const long size = bench::InChild([&] {
                        const std::string text = SpreadReport(seconds);
                        std::ofstream(in, std::ios::binary) << text;
                        return static_cast<long>(text.size());
                      }).Items;
    const std::string out = (dir / "out.json").string();
    const bench::Result r = bench::InChild([&] {
      std::ostringstream o, e;
      const int rc =
          narvo::MergeLoadReportsFromCommandLine({"NarvoTester", "--merge", out, in, in}, o, e);
      if (rc != 0) {
        std::fprintf(stderr, "%s", e.str().c_str());
        return -1L;
      }
      return static_cast<long>(fs::file_size(out));
    });
    const double fileMb = static_cast<double>(size) / (1024.0 * 1024.0);
    const double peakMb = static_cast<double>(r.PeakKb) / 1024.0;
    std::printf("%10llu %10.2f %12.0f %12.1f %10.1f%s\n", static_cast<unsigned long long>(seconds),
                fileMb, r.Ms, peakMb, peakMb / fileMb, r.Items < 0 ? "  FAILED" : "");
  }
  fs::remove_all(dir);
  return 0;
}
