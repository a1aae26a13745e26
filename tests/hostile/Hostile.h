// Shared by the hostile-input tests: building very deep or very wide documents quickly, and
// timing what is done with them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace narvo::test {

// Far below what quadratic work on these inputs takes (tens of seconds or more), and generous
// enough for a loaded machine; a sanitizer build runs several times slower.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::chrono::seconds kPrompt{20};
#else
inline constexpr std::chrono::seconds kPrompt{5};
#endif

// How deep and how wide the hostile documents go.
inline constexpr size_t kDeep = 1000000;
inline constexpr size_t kWide = 40000;

inline std::string N(size_t i) {
  return std::to_string(i);
}

// open repeated n times, then middle, then close repeated n times.
inline std::string Nest(const std::string& open, const std::string& close, size_t n,
                        const std::string& middle = "") {
  std::string s;
  s.reserve((open.size() + close.size()) * n + middle.size());
  for (size_t i = 0; i < n; ++i) {
    s += open;
  }
  s += middle;
  for (size_t i = 0; i < n; ++i) {
    s += close;
  }
  return s;
}

// f(i) for i in [0, n), concatenated.
template <class F> std::string Repeat(size_t n, F f) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += f(i);
  }
  return s;
}

// Runs f, and fails the test when it took longer than kPrompt; returns the seconds taken.
template <class F> double Timed(const std::string& what, F f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, kPrompt) << what;
  ::testing::Test::RecordProperty(what, std::to_string(took.count()));
  std::printf("  %-58s %7.3f s\n", what.c_str(), took.count());
  return took.count();
}

} // namespace narvo::test
