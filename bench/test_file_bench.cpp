// Saves and loads NarvoTester test files with 10,000, 40,000 and 80,000 parameter rows, as the
// window's Save and Load and "NarvoTester /R" do, and prints the time of each: with the INI
// reader's index the times grow with the rows, not with their square.
#include "uTesterProgram.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

double Seconds(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

} // namespace

int main() {
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("narvo-test-file-bench-" + std::to_string(::getpid()) + ".sst"))
                               .string();
  std::printf("%8s %10s %10s %12s\n", "rows", "save s", "load s", "load us/row");
  double loadPerRow10k = 0;
  for (const size_t rows : {size_t{10'000}, size_t{40'000}, size_t{80'000}}) {
    narvo::TStressTestFile test{
        "http://127.0.0.1:8080/calc?wsdl", "Calc", "CalcSoapPort", "Add", {}, 1};
    for (size_t i = 0; i < rows; ++i) {
      test.Parameters.push_back({"Param" + std::to_string(i), "value " + std::to_string(i)});
    }
    std::filesystem::remove(file);
    auto start = std::chrono::steady_clock::now();
    narvo::SaveStressTestFile(file, test);
    const double save = Seconds(start);
    start = std::chrono::steady_clock::now();
    const narvo::TStressTestFile back = narvo::LoadStressTestFile(file);
    const double load = Seconds(start);
    if (back.Parameters.size() != rows) {
      std::fprintf(stderr, "read back %zu rows of %zu\n", back.Parameters.size(), rows);
      return 1;
    }
    const double perRow = load / static_cast<double>(rows) * 1e6;
    if (rows == 10'000) {
      loadPerRow10k = perRow;
    }
    std::printf("%8zu %10.3f %10.3f %12.2f (x%.1f of 10k's per row)\n", rows, save, load, perRow,
                perRow / loadPerRow10k);
  }
  std::filesystem::remove(file);
  return 0;
}
