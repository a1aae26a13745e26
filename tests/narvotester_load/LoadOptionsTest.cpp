// The load options' one table: the command line and the test file judge every value alike (the
// window's page does too, in its own test), the new options reach the run from both with the
// line overriding the file, stages and a duration do not go together, and the help, the docs and
// the report's keys say what the table says.
#include "LoadOptionCases.h"
#include "TempDir.h"

#include "uLoadCommandLine.h"
#include "uLoadOptions.h"
#include "uLoadReport.h"
#include "uLoadTestFile.h"
#include "uTesterProgram.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace narvo;
using narvo::test::LoadOptionCases;
using narvo::test::TempDir;
using narvo::test::TOptionCase;
using Strings = std::vector<std::string>;

namespace {

TLoadCommandLine Line(const Strings& Options, const TLoadOptions& Defaults = {}) {
  Strings args = {"NarvoTester", "/R", "t.sst"};
  args.insert(args.end(), Options.begin(), Options.end());
  return ParseLoadCommandLine(args, Defaults);
}

// What the command line and the file make of one value: empty when refused.
std::string MessageOf(const std::function<void()>& Read) {
  try {
    Read();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

TEST(LoadOptions, CommandLineAndTestFileJudgeEveryValueAlike) {
  TempDir dir;
  const std::string stress = "[Connection]\nURI=http://127.0.0.1:1/x\n";
  for (const TOptionCase& c : LoadOptionCases()) {
    const TLoadOptionRow& row = LoadOption(c.Id);
    SCOPED_TRACE(std::string(row.Flag) + " " + c.Text);

    // The command line: "--name VALUE" and "--name=VALUE" alike.
    TLoadOptions fromLine;
    const std::string refused = MessageOf([&] {
      fromLine = Line({std::string(row.Flag), c.Text}).Options;
    });
    EXPECT_EQ(refused.empty(), c.Taken) << refused;
    if (!c.Taken) {
      EXPECT_EQ(refused.rfind(std::string(row.Flag) + " ", 0), 0u) << refused;
      EXPECT_NE(refused.find(c.Text), std::string::npos) << refused;
    }
    EXPECT_EQ(MessageOf([&] { Line({std::string(row.Flag) + "=" + c.Text}); }), refused);

    // The test file: a taken value comes back as the line has it; a refused one never reaches
    // a run, falling back to the default or being refused by the run's check.
    const std::string file =
        dir.Write("t.sst", stress + "[Load]\n" + std::string(row.FileKey) + "=" + c.Text + "\n");
    const TLoadOptions fromFile = LoadLoadOptions(file);
    const std::string check = MessageOf([&] { CheckLoadOptions(fromFile); });
    if (c.Taken) {
      EXPECT_EQ(check, "");
      EXPECT_EQ(LoadOptionText(fromFile, row), LoadOptionText(fromLine, row));
      EXPECT_NE(LoadOptionText(fromFile, row), "");
    } else {
      const bool defaulted = LoadOptionText(fromFile, row) == LoadOptionText(TLoadOptions{}, row);
      EXPECT_TRUE(defaulted || check.rfind(std::string(row.Flag) + " ", 0) == 0)
          << LoadOptionText(fromFile, row) << " / " << check;
    }
  }
}

// 0 is back to back on the command line as in the file and the run; a line's --rate 0 takes
// the file's rate back to the closed model.
TEST(LoadOptions, RateZeroIsBackToBackEverywhere) {
  TLoadOptions file;
  file.RatePerSecond = 200;
  EXPECT_EQ(Line({"--rate", "0"}, file).Options.RatePerSecond, 0);
  EXPECT_EQ(Line({"--rate=0"}).Options.RatePerSecond, 0);
  EXPECT_EQ(LoadOption(TLoadOptionId::Rate).Zero, "back to back");
  EXPECT_NO_THROW(CheckLoadOptions(Line({"--rate", "0", "--concurrency", "4"}).Options));
}

TEST(LoadOptions, NewOptionsReachTheRunFromTheFileAndTheLineOverridesThem) {
  TempDir dir;
  const std::string file = dir.Write(
      "t.sst", "[Connection]\nURI=http://127.0.0.1:1/x\n\n[Load]\nConcurrency=3\nThreads=2\n"
               "CsvFile=rows.csv\nStages=10s:5,20s:0\nVerbose=1\n");
  const TLoadOptions fromFile = LoadLoadOptions(file);
  EXPECT_EQ(fromFile.Threads, 2);
  EXPECT_EQ(fromFile.CsvFile, "rows.csv");
  EXPECT_EQ(fromFile.Stages, "10s:5,20s:0");
  EXPECT_FALSE(fromFile.Verbose); // not a key of the file: a run prints nothing unasked

  const TLoadOptions kept = Line({"--calls", "9"}, fromFile).Options;
  EXPECT_EQ(kept.Threads, 2);
  EXPECT_EQ(kept.CsvFile, "rows.csv");
  EXPECT_EQ(kept.Stages, "10s:5,20s:0");

  const TLoadCommandLine line = Line({"--threads", "8", "--csv-inputs=other.csv", "--stages",
                                      "1m:100", "--verbose", "--json", "run.json"},
                                     fromFile);
  EXPECT_EQ(line.Options.Threads, 8);
  EXPECT_EQ(line.Options.CsvFile, "other.csv");
  EXPECT_EQ(line.Options.Stages, "1m:100");
  EXPECT_TRUE(line.Options.Verbose);
  EXPECT_EQ(line.JsonFile, "run.json"); // --verbose took no value: the next option is read
  EXPECT_TRUE(line.CsvFile.empty());    // the inputs are not the per-second report
  EXPECT_EQ(Line({"--threads", "0"}, fromFile).Options.Threads, 0);
  EXPECT_EQ(Line({"--stages", ""}, fromFile).Options.Stages, "");

  EXPECT_EQ(MessageOf([] { Line({"--verbose=yes"}); }), "--verbose takes no value, not \"yes\"");

  // The new keys go back into the file as they were read, and away again at their defaults.
  TLoadPageOptions page = LoadLoadOptions(file);
  page.Threads = 4;
  SaveLoadOptions(file, page);
  EXPECT_EQ(LoadLoadOptions(file), page);
  page.Threads = 0;
  page.CsvFile.clear();
  page.Stages.clear();
  SaveLoadOptions(file, page);
  std::ifstream in(file);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* key : {"Threads=", "CsvFile=", "Stages="}) {
    EXPECT_EQ(saved.find(key), std::string::npos) << saved;
  }
  EXPECT_NE(saved.find("Verbose=1"), std::string::npos); // a key it does not know stays
}

TEST(LoadOptions, StagesAndADurationDoNotGoTogether) {
  EXPECT_EQ(MessageOf([] {
              Line({"--stages", "10s:5", "--duration", "30"});
            }),
            "--stages and --duration cannot go together: the stages are the run's length");
  EXPECT_NE(MessageOf([] { Line({"--duration=30", "--stages=10s:5"}); }), "");

  // One from the file, the other from the line: the line's replaces the file's.
  TLoadOptions fileDuration;
  fileDuration.DurationSeconds = 30;
  const TLoadOptions staged = Line({"--stages", "10s:5"}, fileDuration).Options;
  EXPECT_EQ(staged.Stages, "10s:5");
  EXPECT_EQ(staged.DurationSeconds, 0);
  EXPECT_NO_THROW(CheckLoadOptions(staged));
  TLoadOptions fileStages;
  fileStages.Stages = "10s:5";
  const TLoadOptions timed = Line({"--duration", "12"}, fileStages).Options;
  EXPECT_EQ(timed.Stages, "");
  EXPECT_EQ(timed.DurationSeconds, 12);

  // Both in the file: the run's check refuses them.
  TLoadOptions both = fileStages;
  both.DurationSeconds = 30;
  EXPECT_NE(MessageOf([&] { CheckLoadOptions(both); }).find("cannot go together"),
            std::string::npos);
}

TEST(LoadOptions, CheckRefusesWhatTheLineWouldRefuseNamingTheOption) {
  const struct {
    std::function<void(TLoadOptions&)> Set;
    std::string Says;
  } cases[] = {
      {[](TLoadOptions& o) { o.Concurrency = 0; }, "--concurrency needs a whole number"},
      {[](TLoadOptions& o) { o.Threads = 300; }, "--threads needs a whole number from 1 to 256"},
      {[](TLoadOptions& o) { o.RatePerSecond = -1; }, "--rate needs a number of 0 or more"},
      {[](TLoadOptions& o) { o.TimeoutSeconds = 0; }, "--timeout needs a number more than 0"},
      {[](TLoadOptions& o) { o.Endpoint = "ftp://x/y"; }, "--endpoint needs an http://"},
      {[](TLoadOptions& o) { o.Stages = "fast"; }, "--stages \"fast\" cannot be read"},
      {[](TLoadOptions& o) {
         o.Gates = {"p99<1ms", "p99"};
       },
       "--gate \"p99\" cannot be read"},
      {[](TLoadOptions& o) { o.Expectations = {"=5"}; }, "--expect: the expectation \"=5\""},
  };
  for (const auto& c : cases) {
    TLoadOptions o;
    c.Set(o);
    EXPECT_EQ(MessageOf([&] { CheckLoadOptions(o); }).rfind(c.Says, 0), 0u) << c.Says;
  }
  EXPECT_NO_THROW(CheckLoadOptions(TLoadOptions{}));
}

// Every option of the table is in the program's help and in the docs' table, with its file key,
// report key and help as the code has them; and the report's run info has every report key.
TEST(LoadOptions, HelpDocsAndReportSayWhatTheTableSays) {
  std::ifstream in(std::string(NARVO_DOCS) + "/load-testing.md");
  std::stringstream doc;
  doc << in.rdbuf();
  std::string docLine;
  std::vector<std::string> docRows;
  while (std::getline(doc, docLine)) {
    if (docLine.rfind("| `--", 0) == 0) {
      docRows.push_back(docLine);
    }
  }
  TLoadReport report;
  const auto run = nlohmann::json::parse(LoadReportJson(report))["run"];
  const auto cell = [](std::string_view Text) {
    return Text.empty() ? std::string("") : "`" + std::string(Text) + "`";
  };
  for (const TLoadOptionRow& row : LoadOptionTable()) {
    SCOPED_TRACE(row.Flag);
    std::string name(row.Flag);
    if (!row.Value.empty()) {
      name += " " + std::string(row.Value);
    }
    EXPECT_NE(TesterUsageText.find("   " + name + " "), std::string::npos);
    EXPECT_NE(TesterUsageText.find(std::string(row.Help)), std::string::npos);
    const std::string expected = "| `" + name + "` | " + cell(row.FileKey) + " | " +
                                 cell(row.ReportKey) + " | " + std::string(row.Help) + " |";
    EXPECT_EQ(std::count(docRows.begin(), docRows.end(), expected), 1) << expected;
    if (!row.ReportKey.empty()) {
      EXPECT_TRUE(run.contains(std::string(row.ReportKey)));
    }
    EXPECT_EQ(FindLoadOption(row.Flag), &row);
  }
}

} // namespace
