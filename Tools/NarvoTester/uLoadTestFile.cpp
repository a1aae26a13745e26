#include "uLoadTestFile.h"

#include "uLoadOptions.h"

#include "platform/IniFiles.h"

#include <charconv>
#include <cmath>

namespace narvo {

namespace {

// A repeated option's Index-th key: its row's key with the number for the N ("Gate1").
std::string NumberedKey(TLoadOptionId Id, size_t Index) {
  const std::string_view key = LoadOption(Id).FileKey;
  return std::string(key.substr(0, key.size() - 1)) + std::to_string(Index + 1);
}
std::string GateKey(size_t Index) {
  return NumberedKey(TLoadOptionId::Gate, Index);
}
std::string ExpectKey(size_t Index) {
  return NumberedKey(TLoadOptionId::Expect, Index);
}

// A numbered list of keys (Gate1=, Gate2=, ...): written from 1, and the keys of a longer list
// saved before removed, or they would come back on the next load.
void WriteList(TIniFile& Ini, std::string (*Key)(size_t), const std::vector<std::string>& Values) {
  for (size_t i = 0; i < Values.size(); ++i) {
    Ini.WriteString(LoadSection, Key(i), Values[i]);
  }
  for (size_t i = Values.size(); Ini.ValueExists(LoadSection, Key(i)); ++i) {
    Ini.DeleteKey(LoadSection, Key(i));
  }
}

std::vector<std::string> ReadList(const TIniFile& Ini, std::string (*Key)(size_t)) {
  std::vector<std::string> values;
  for (size_t i = 0; Ini.ValueExists(LoadSection, Key(i)); ++i) {
    std::string value = Ini.ReadString(LoadSection, Key(i), "");
    if (!value.empty()) {
      values.push_back(std::move(value));
    }
  }
  return values;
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
  return !Row.FileKey.empty() && Row.Kind != TLoadOptionKind::RepeatedText;
}

} // namespace

std::string LoadFigureText(double Value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, Value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

bool ParseLoadFigure(std::string_view Text, double& Value) {
  const char* end = Text.data() + Text.size();
  double value = 0;
  const auto [at, ec] = std::from_chars(Text.data(), end, value);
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
  if (Text.empty() || ec != std::errc() || at != end) {
    return false;
  }
  Value = value;
  return true;
}

void SaveLoadOptions(const std::string& FileName, const TLoadPageOptions& Options) {
  TIniFile ini(FileName, TIniReadLimits::None);
  if (Options == TLoadPageOptions{} && !ini.SectionExists(LoadSection)) {
    return;
  }
  const TLoadOptions run = Options;
  const TLoadOptions defaults = TLoadPageOptions{};
  for (const TLoadOptionRow& row : LoadOptionTable()) {
    if (!SingleKey(row)) {
      continue;
    }
    const std::string key(row.FileKey);
    const std::string text = LoadOptionText(run, row);
    if (AlwaysWritten(row.Id) || text != LoadOptionText(defaults, row)) {
      ini.WriteString(LoadSection, key, text);
    } else if (ini.ValueExists(LoadSection, key)) {
      ini.DeleteKey(LoadSection, key);
    }
  }
  WriteList(ini, &GateKey, Options.Gates);
  WriteList(ini, &ExpectKey, Options.Expectations);
}

TLoadPageOptions LoadLoadOptions(const std::string& FileName) {
  const TIniFile ini(FileName, TIniReadLimits::None);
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
  run.Gates = ReadList(ini, &GateKey);
  run.Expectations = ReadList(ini, &ExpectKey);
  return run;
}

} // namespace narvo
