/*
 * Reads and writes a test file's [Load] section through TIniFile. Each single-key option goes
 * through the shared option table (LoadOptionTable, LoadOptionText, SetLoadOption), and the gate
 * and expectation lists go through numbered keys. Saving compares each option's text with the
 * default's text to decide whether to write or delete its key. Loading starts from the defaults
 * and overwrites only the keys it finds. The figure helpers use std::to_chars and std::from_chars,
 * which ignore the locale.
 */
#include "uLoadTestFile.h"

#include "uLoadOptions.h"

#include "platform/IniFiles.h"

#include <charconv>
#include <cmath>

namespace narvo {

namespace {

// A repeated option's Index-th key: its file key with the number for the N ("Gate1").
std::string NumberedKey(std::string_view KeyN, size_t Index) {
  // Drops KeyN's last character (its "N") and appends the 1-based index: KeyN "GateN" with Index 0
  // gives "Gate1".
  return std::string(KeyN.substr(0, KeyN.size() - 1)) + std::to_string(Index + 1);
}

// The keys the section has had from the start are written whatever their values, as readers of
// those files expect; the later ones only when they differ from the default.
bool AlwaysWritten(TLoadOptionId Id) {
  switch (Id) {
  case TLoadOptionId::Concurrency:
  case TLoadOptionId::Calls:
  case TLoadOptionId::Duration:
  case TLoadOptionId::Rate:
  case TLoadOptionId::Warmup:
  case TLoadOptionId::Endpoint: return true;
  default: return false;
  }
}

// The rows the section keeps one key of.
bool SingleKey(const TLoadOptionRow& Row) {
  // Rows with no file key are not stored at all, and RepeatedText rows are stored as numbered keys
  // by WriteNumberedKeys instead of one key.
  return !Row.FileKey.empty() && Row.Kind != TLoadOptionKind::RepeatedText;
}

} // namespace

void WriteNumberedKeys(TIniFile& Ini, std::string_view Section, std::string_view KeyN,
                       const std::vector<std::string>& Values) {
  for (size_t i = 0; i < Values.size(); ++i) {
    Ini.WriteString(Section, NumberedKey(KeyN, i), Values[i]);
  }
  // Deletes the keys after the new list up to the first absent one: saving 3 gates over a saved
  // list of 5 removes Gate4 and Gate5.
  for (size_t i = Values.size(); Ini.ValueExists(Section, NumberedKey(KeyN, i)); ++i) {
    Ini.DeleteKey(Section, NumberedKey(KeyN, i));
  }
}

std::vector<std::string> ReadNumberedKeys(const TIniFile& Ini, std::string_view Section,
                                          std::string_view KeyN) {
  std::vector<std::string> values;
  // Stops at the first missing key, so a file with Gate1 and Gate3 but no Gate2 reads only Gate1.
  // A key that is present but empty is skipped without stopping the loop.
  for (size_t i = 0; Ini.ValueExists(Section, NumberedKey(KeyN, i)); ++i) {
    std::string value = Ini.ReadString(Section, NumberedKey(KeyN, i), "");
    if (!value.empty()) {
      values.push_back(std::move(value));
    }
  }
  return values;
}

std::string LoadFigureText(double Value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, Value);
  // Any to_chars error gives "0" instead of a partial text.
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

bool ParseLoadFigure(std::string_view Text, double& Value) {
  const char* end = Text.data() + Text.size();
  double value = 0;
  const auto [at, ec] = std::from_chars(Text.data(), end, value);
  // from_chars takes no leading '+' or whitespace, and at != end refuses trailing text such as
  // "30s". "inf" and "nan" parse but are refused by isfinite. On false, Value is left unchanged.
  if (Text.empty() || ec != std::errc() || at != end || !std::isfinite(value)) {
    return false;
  }
  Value = value;
  return true;
}

bool ParseLoadCount(std::string_view Text, uint64_t& Value) {
  const char* end = Text.data() + Text.size();
  uint64_t value = 0;
  const auto [at, ec] = std::from_chars(Text.data(), end, value);
  // A minus sign is not a digit, and a number past 2^64-1 gives result_out_of_range, so both are
  // refused; on false, Value is left unchanged.
  if (Text.empty() || ec != std::errc() || at != end) {
    return false;
  }
  Value = value;
  return true;
}

void SaveLoadOptions(const std::string& FileName, const TLoadPageOptions& Options) {
  TIniFile ini(FileName, TIniReadLimits::None);
  // An all-default run adds nothing to a file with no section. If the section exists it is still
  // rewritten, so keys left from earlier non-default values are removed.
  if (Options == TLoadPageOptions{} && !ini.SectionExists(LoadSection)) {
    return;
  }
  // TLoadPageOptions is TLoadOptions; defaults supplies the text each row's value is compared
  // against.
  const TLoadOptions run = Options;
  const TLoadOptions defaults = TLoadPageOptions{};
  for (const TLoadOptionRow& row : LoadOptionTable()) {
    if (!SingleKey(row)) {
      continue;
    }
    const std::string key(row.FileKey);
    const std::string text = LoadOptionText(run, row);
    // An option that is not always written is deleted when it is back at its default, so the file
    // reads back the same options. The first six keys stay even at their defaults.
    if (AlwaysWritten(row.Id) || text != LoadOptionText(defaults, row)) {
      ini.WriteString(LoadSection, key, text);
    } else if (ini.ValueExists(LoadSection, key)) {
      ini.DeleteKey(LoadSection, key);
    }
  }
  WriteNumberedKeys(ini, LoadSection, LoadOption(TLoadOptionId::Gate).FileKey, Options.Gates);
  WriteNumberedKeys(ini, LoadSection, LoadOption(TLoadOptionId::Expect).FileKey,
                    Options.Expectations);
}

TLoadPageOptions LoadLoadOptions(const std::string& FileName) {
  const TIniFile ini(FileName, TIniReadLimits::None);
  // Without the section no key is read and the defaults are returned.
  if (!ini.SectionExists(LoadSection)) {
    return TLoadPageOptions{};
  }
  TLoadOptions run = TLoadPageOptions{};
  for (const TLoadOptionRow& row : LoadOptionTable()) {
    const std::string key(row.FileKey);
    if (!SingleKey(row) || !ini.ValueExists(LoadSection, key)) {
      continue;
    }
    const std::string text = ini.ReadString(LoadSection, key, "");
    // SetLoadOption throws ELoadOptionValue for a value the row refuses; a figure then keeps the
    // default that run started with.
    try {
      SetLoadOption(run, row, text);
    } catch (const ELoadOptionValue&) {
      // A figure falls back to its default; a text is kept for the run to refuse by name.
      if (row.Id == TLoadOptionId::Endpoint) {
        run.Endpoint = text;
      } else if (row.Id == TLoadOptionId::Stages) {
        run.Stages = text;
      }
    }
  }
  // The lists are read after the loop because SingleKey skips their rows.
  run.Gates = ReadNumberedKeys(ini, LoadSection, LoadOption(TLoadOptionId::Gate).FileKey);
  run.Expectations = ReadNumberedKeys(ini, LoadSection, LoadOption(TLoadOptionId::Expect).FileKey);
  return run;
}

} // namespace narvo
