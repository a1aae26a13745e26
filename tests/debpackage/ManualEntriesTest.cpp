// The manual pages and bash completions are written from each program's manual entries; every
// switch and long option they list must be one the program's own parser takes, or the page and
// the completion would offer what the program refuses.
#include "uImportProgram.h"
#include "uLoadCommandLine.h"
#include "uLoadOptions.h"
#include "uTesterProgram.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace narvo;

namespace {

std::string FirstChoice(const TManualEntry& Entry) {
  return Entry.Value.substr(0, Entry.Value.find('|'));
}

} // namespace

TEST(ManualEntriesTest, NarvoGenListsTheSwitchesAndOptionsItsParserTakes) {
  const TProgramManual manual = NarvoGenManual();
  const TImportArguments plain = ImportArguments({"NarvoGen", "/I", "a.wsdl", "out"});
  int options = 0;
  for (const TManualOptions& section : manual.Options) {
    for (const TManualEntry& entry : section.Entries) {
      SCOPED_TRACE(entry.Term);
      if (section.After.empty()) {
        EXPECT_NE(DecideSwitch({"NarvoGen", entry.Term}), TCommandSwitch::None);
        continue;
      }
      ASSERT_EQ(section.After, "/I");
      ++options;
      // Taken as an option, so the two arguments stay the URI and the folder.
      const TImportArguments a = ImportArguments({"NarvoGen", "/I", "a.wsdl", entry.Term, "out"});
      EXPECT_EQ(a.URI, "a.wsdl");
      EXPECT_EQ(a.Directory, "out");
      EXPECT_TRUE(
          a.Language != plain.Language || a.Unit.AllSoap12Ports != plain.Unit.AllSoap12Ports ||
          a.Unit.DeclaredFaults != plain.Unit.DeclaredFaults || a.Cpp.Async != plain.Cpp.Async);
    }
  }
  EXPECT_EQ(options, 4);
}

TEST(ManualEntriesTest, NarvoTesterListsTheSwitchesAndOptionsItsParsersTake) {
  const TProgramManual manual = NarvoTesterManual();
  // A value each option of the stress run takes; the load options are their table's rows.
  const std::map<std::string, std::string> stressValues = {
      {"--user", "alice"}, {"--timeout", "5"}, {"--expect", "Result=5"}};
  size_t loadRows = 0;
  for (const TManualOptions& section : manual.Options) {
    for (const TManualEntry& entry : section.Entries) {
      SCOPED_TRACE(section.Title + ": " + entry.Term);
      if (section.After.empty()) {
        EXPECT_NE(DecideTesterSwitch({"NarvoTester", entry.Term, "x"}), TTesterSwitch::None);
        continue;
      }
      const std::string name = entry.Term.substr(2);
      if (section.After == "--merge") {
        const TLoadOptionRow* row = FindLoadOption(entry.Term);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->Id == TLoadOptionId::Gate || row->Id == TLoadOptionId::CsvReport ||
                    row->Id == TLoadOptionId::JUnitReport);
        continue;
      }
      ASSERT_EQ(section.After, "/R");
      if (!IsStressRunOption(name)) {
        EXPECT_NE(FindLoadOption(entry.Term), nullptr);
        loadRows += FindLoadOption(entry.Term) != nullptr;
        continue;
      }
      // The stress run takes it, with its value, and stays a stress run.
      std::vector<std::string> args = {"NarvoTester", "/R", "t.sst", entry.Term};
      if (entry.Argument == TArgumentKind::Choice) {
        args.push_back(FirstChoice(entry));
      } else if (entry.Argument != TArgumentKind::None) {
        ASSERT_TRUE(stressValues.count(entry.Term)) << "no sample value";
        args.push_back(stressValues.at(entry.Term));
      }
      EXPECT_EQ(DecideTesterSwitch(args), TTesterSwitch::Run);
      EXPECT_NO_THROW(ParseStressCommandLine(args));
    }
  }
  // Every row of the load table is listed (the stress run's three among them).
  EXPECT_EQ(loadRows + 3, LoadOptionTable().size());
}
