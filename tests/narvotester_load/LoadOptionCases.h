// Values of the load options that the command line, the test file and the window's Load page
// must all judge alike: each is either taken (the same value reaches the run from all three) or
// refused by all three (the file falls back to its default, or keeps a text for the run to
// refuse).
#pragma once

#include "uLoadOptions.h"

#include <string>
#include <vector>

namespace narvo::test {

struct TOptionCase {
  TLoadOptionId Id;
  std::string Text;
  bool Taken;
};

inline const std::vector<TOptionCase>& LoadOptionCases() {
  using I = TLoadOptionId;
  static const std::vector<TOptionCase> cases = {
      {I::Concurrency, "1", true},
      {I::Concurrency, "10000", true},
      {I::Concurrency, "0", false},
      {I::Concurrency, "10001", false},
      {I::Concurrency, "-2", false},
      {I::Concurrency, "2.5", false},
      {I::Threads, "0", true}, // one per core
      {I::Threads, "256", true},
      {I::Threads, "257", false},
      {I::Threads, "-1", false},
      {I::Calls, "1", true},
      {I::Calls, "18446744073709551615", true},
      {I::Calls, "18446744073709551616", false},
      {I::Calls, "1e3", false},
      {I::Duration, "2.5", true},
      {I::Duration, "0", false}, // a duration of nothing is no duration
      {I::Duration, "-1", false},
      {I::Duration, "10s", false},
      {I::Duration, "nan", false},
      {I::Rate, "0", true}, // back to back, the closed model
      {I::Rate, "0.5", true},
      {I::Rate, "-5", false},
      {I::Rate, "inf", false},
      {I::Warmup, "0", true},
      {I::Warmup, "1.5", true},
      {I::Warmup, "1,5", false},
      {I::Warmup, "-1", false},
      {I::Endpoint, "http://127.0.0.1:1/calc", true},
      {I::Endpoint, "https://example.test/calc", true},
      {I::Endpoint, "ftp://127.0.0.1/calc", false},
      {I::Endpoint, "calc", false},
      {I::Stages, "10s:50,1m:200,10s:0", true},
      {I::Stages, "1.5s:3", true},
      {I::Stages, "10s:-1", false},
      {I::Stages, "0s:5", false},
      {I::Stages, "10s", false},
      {I::CsvInputs, "inputs.csv", true},
  };
  return cases;
}

} // namespace narvo::test
