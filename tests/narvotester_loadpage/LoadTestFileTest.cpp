// The [Load] section of test files, on real files: options come back as saved, the stress test's
// sections stay exactly as they were, files without the section load the defaults, and values
// a person broke by hand fall back to the defaults instead of failing the load.
#include "TempDir.h"

#include "platform/IniFiles.h"
#include "uLoadTestFile.h"
#include "uTesterProgram.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace narvo;
using narvo::test::ReadFile;
using narvo::test::TempDir;

namespace {

// A test file as the window writes one, with every kind of row.
const std::string kStressOnly = "[Connection]\n"
                                "URI=http://127.0.0.1:8080/calc\n"
                                "Services=Calc\n"
                                "Port=CalcSoapPort\n"
                                "Operation=Divide\n"
                                "\n"
                                "[Parameters]\n"
                                "a=7\n"
                                "b=[Empty]\n"
                                "OUT Result=[Empty]\n"
                                "\n"
                                "[Stress Test Parameters]\n"
                                "Cycles=3\n";

TLoadPageOptions Full() {
  TLoadPageOptions o;
  o.Concurrency = 64;
  o.Calls = 0;
  o.DurationSeconds = 12.5;
  o.RatePerSecond = 0.1; // not exact in binary: must still come back bit for bit
  o.WarmupSeconds = 1e-3;
  o.Endpoint = "https://user:secret@example.test:8443/svc?x=1&y=2";
  o.Gates = {"p99<250ms", "errors<0.1%", " p99.9 <= 1 s ", "\"quoted\"", "calls>=10000"};
  o.Expectations = {"Result=5", "Note~^ok( .*)?$", "Text= spaced = "};
  return o;
}

TEST(LoadTestFile, OptionsComeBackAsSaved) {
  TLoadPageOptions byCalls;
  byCalls.Concurrency = 1;
  byCalls.Calls = std::numeric_limits<uint64_t>::max(); // beyond what an INI integer holds
  byCalls.Gates = {"throughput>1000"};
  TLoadPageOptions oneGateEmptyEndpoint = Full();
  oneGateEmptyEndpoint.Endpoint.clear();
  oneGateEmptyEndpoint.Gates = {"max<2s"};
  TLoadPageOptions expectationsOnly;
  expectationsOnly.Expectations = {"Result~[0-9]+"};
  const struct {
    const char* Name;
    TLoadPageOptions Options;
  } cases[] = {{"every option set", Full()},
               {"by calls, the largest count", byCalls},
               {"one gate, no endpoint", oneGateEmptyEndpoint},
               {"one expectation, no gate", expectationsOnly},
               {"back to the defaults", TLoadPageOptions{}}};
  TempDir dir;
  const std::string file = dir.Write("t.sst", kStressOnly);
  // One file saved over and over, as a user saves a test again and again: each save replaces
  // the section, and a shorter list of gates leaves none of the longer one behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SaveLoadOptions(file, c.Options);
    EXPECT_EQ(LoadLoadOptions(file), c.Options);
    const TIniFile ini(file, TIniReadLimits::None);
    EXPECT_FALSE(ini.ValueExists(LoadSection, "Gate" + std::to_string(c.Options.Gates.size() + 1)));
    EXPECT_FALSE(
        ini.ValueExists(LoadSection, "Expect" + std::to_string(c.Options.Expectations.size() + 1)));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Connection", "Parameters",
                                                            "Stress Test Parameters", "Load"}));
  }
  // The section as a person reads it.
  SaveLoadOptions(file, Full());
  const TIniFile ini(file, TIniReadLimits::None);
  EXPECT_EQ(
      ini.ReadSectionValues(LoadSection),
      (std::vector<std::string>{
          "Concurrency=64", "Calls=0", "Duration=12.5", "Rate=0.1", "Warmup=0.001",
          "Endpoint=https://user:secret@example.test:8443/svc?x=1&y=2", "Gate1=p99<250ms",
          "Gate2=errors<0.1%", "Gate3= p99.9 <= 1 s ", "Gate4=\"quoted\"", "Gate5=calls>=10000",
          "Expect1=Result=5", "Expect2=Note~^ok( .*)?$", "Expect3=Text= spaced = "}));
  // No expectations, no key: a test that checks no values is saved as it was.
  TLoadPageOptions noExpectations = Full();
  noExpectations.Expectations.clear();
  SaveLoadOptions(file, noExpectations);
  EXPECT_EQ(ReadFile(file).find("Expect"), std::string::npos);
}

TEST(LoadTestFile, StressTestSectionsStayAsTheyWere) {
  TempDir dir;
  const std::string file = dir / "t.sst";
  TStressTestFile test{"http://127.0.0.1:8080/calc",
                       "Calc",
                       "CalcSoapPort",
                       "Divide",
                       {{"a", "7"}, {"b", " spaced "}, {"OUT Result", ""}},
                       25};
  SaveStressTestFile(file, test);
  const TStressTestFile before = LoadStressTestFile(file);
  const std::string bytesBefore = ReadFile(file);

  SaveLoadOptions(file, Full());
  const TStressTestFile after = LoadStressTestFile(file);
  EXPECT_EQ(after.URI, before.URI);
  EXPECT_EQ(after.Service, before.Service);
  EXPECT_EQ(after.Port, before.Port);
  EXPECT_EQ(after.Operation, before.Operation);
  EXPECT_EQ(after.Parameters, before.Parameters);
  EXPECT_EQ(after.Cycles, 25);
  // The stress test's lines are untouched; the section only comes after them.
  EXPECT_EQ(ReadFile(file).substr(0, bytesBefore.size()), bytesBefore);

  // Saving the stress test again (as Save Test does first) leaves the load options alone.
  test.Cycles = 7;
  SaveStressTestFile(file, test);
  EXPECT_EQ(LoadLoadOptions(file), Full());
  EXPECT_EQ(LoadStressTestFile(file).Cycles, 7);
}

TEST(LoadTestFile, WhatElseTheFileHoldsIsKept) {
  TempDir dir;
  const std::string file =
      dir.Write("t.sst", kStressOnly + "\n[Load]\nTimeout=5\nGate1=p50<1s\nGate2=p90<2s\n"
                                       "Gate3=p99<3s\n\n[Notes]\nowner=qa\n");
  TLoadPageOptions o;
  o.Gates = {"max<9s"};
  SaveLoadOptions(file, o);
  const TIniFile ini(file, TIniReadLimits::None);
  EXPECT_EQ(ini.ReadString(LoadSection, "Timeout", ""), "5");
  EXPECT_EQ(ini.ReadString("Notes", "owner", ""), "qa");
  EXPECT_EQ(LoadLoadOptions(file).Gates, std::vector<std::string>{"max<9s"});
  EXPECT_EQ(LoadStressTestFile(file).Operation, "Divide");
}

TEST(LoadTestFile, FilesWithoutTheSectionGiveTheDefaults) {
  TempDir dir;
  EXPECT_EQ(LoadLoadOptions(dir / "missing.sst"), TLoadPageOptions{});
  const std::string file = dir.Write("old.sst", kStressOnly);
  EXPECT_EQ(LoadLoadOptions(file), TLoadPageOptions{});
  // The defaults are the run's own.
  const TLoadOptions run = TLoadPageOptions{};
  const TLoadOptions defaults;
  EXPECT_EQ(run.Concurrency, defaults.Concurrency);
  EXPECT_EQ(run.Calls, defaults.Calls);
  EXPECT_EQ(run.DurationSeconds, defaults.DurationSeconds);
  EXPECT_EQ(run.RatePerSecond, defaults.RatePerSecond);
  EXPECT_EQ(run.WarmupSeconds, defaults.WarmupSeconds);

  // Saving the defaults into such a file changes nothing in it: a test never meant for a load
  // run is written as it always was.
  SaveLoadOptions(file, TLoadPageOptions{});
  EXPECT_EQ(ReadFile(file), kStressOnly);
}

TEST(LoadTestFile, ValuesBrokenByHandFallBackToTheDefaults) {
  const struct {
    const char* Section;
    TLoadPageOptions Expected;
  } cases[] = {
      {"Concurrency=0\nCalls=-1\nDuration=-2\nRate=abc\nWarmup=\n", {}},
      {"Concurrency=-3\nCalls=1.5\nDuration=nan\nRate=inf\nWarmup=1e999\n", {}},
      {"Concurrency=x\nCalls=12x\nDuration=10s\nRate= 5\nWarmup=0x10\n",
       [] {
         TLoadPageOptions o; // values are read trimmed, so " 5" is 5
         o.RatePerSecond = 5;
         return o;
       }()},
      {"Threads=257\nStages=fast\nEndpoint=ftp://127.0.0.1/x\nCsvFile=\n",
       [] {
         TLoadPageOptions o; // a figure falls back; a text stays for the run to refuse by name
         o.Stages = "fast";
         o.Endpoint = "ftp://127.0.0.1/x";
         return o;
       }()},
      {"Concurrency=8\nCalls=500\nGate1=p99<1s\nGate2=\nGate3=errors<1\nGate5=max<9s\n",
       [] {
         TLoadPageOptions o; // an empty gate is left out; the list ends at the first gap
         o.Concurrency = 8;
         o.Calls = 500;
         o.Gates = {"p99<1s", "errors<1"};
         return o;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Section);
    TempDir dir;
    const std::string file = dir.Write("t.sst", kStressOnly + "[Load]\n" + c.Section);
    EXPECT_EQ(LoadLoadOptions(file), c.Expected);
  }
}

TEST(LoadTestFile, RunOptionsCarryEveryField) {
  const TLoadOptions run = Full();
  EXPECT_EQ(run.Concurrency, 64);
  EXPECT_EQ(run.Calls, 0u);
  EXPECT_EQ(run.DurationSeconds, 12.5);
  EXPECT_EQ(run.RatePerSecond, 0.1);
  EXPECT_EQ(run.WarmupSeconds, 1e-3);
  EXPECT_EQ(run.Endpoint, Full().Endpoint);
  EXPECT_EQ(run.Gates, Full().Gates);
  EXPECT_EQ(run.Expectations, Full().Expectations);
  EXPECT_EQ(run.TimeoutSeconds, TLoadOptions{}.TimeoutSeconds);
}

TEST(LoadTestFile, FiguresReadBackExactly) {
  for (const double value : {0.0, 0.1, 2.0 / 3.0, 1e-9, 12345678.875, 1e300}) {
    double back = -1;
    ASSERT_TRUE(ParseLoadFigure(LoadFigureText(value), back)) << LoadFigureText(value);
    EXPECT_EQ(back, value);
  }
  EXPECT_EQ(LoadFigureText(30), "30");
  EXPECT_EQ(LoadFigureText(0.25), "0.25");
  double untouched = 7;
  for (const char* bad : {"", " 1", "1 ", "1,5", "abc", "inf", "nan", "1e999", "--1", "0x1"}) {
    EXPECT_FALSE(ParseLoadFigure(bad, untouched)) << bad;
  }
  EXPECT_EQ(untouched, 7);
}

} // namespace
