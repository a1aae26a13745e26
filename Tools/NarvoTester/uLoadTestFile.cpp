#include "uLoadTestFile.h"

#include "platform/IniFiles.h"

#include <charconv>
#include <cmath>

namespace narvo {

namespace {

std::string GateKey(size_t Index) {
  return "Gate" + std::to_string(Index + 1);
}
std::string ExpectKey(size_t Index) {
  return "Expect" + std::to_string(Index + 1);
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

// A figure of the section: the default when missing, not a number or negative.
double ReadFigure(const TIniFile& Ini, const char* Key, double Default) {
  double value = 0;
  if (!ParseLoadFigure(Ini.ReadString(LoadSection, Key, ""), value) || value < 0) {
    return Default;
  }
  return value;
}

uint64_t ReadCount(const TIniFile& Ini, const char* Key, uint64_t Default) {
  uint64_t value = 0;
  return ParseLoadCount(Ini.ReadString(LoadSection, Key, ""), value) ? value : Default;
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
  ini.WriteInteger(LoadSection, "Concurrency", Options.Concurrency);
  ini.WriteString(LoadSection, "Calls", std::to_string(Options.Calls));
  ini.WriteString(LoadSection, "Duration", LoadFigureText(Options.DurationSeconds));
  ini.WriteString(LoadSection, "Rate", LoadFigureText(Options.RatePerSecond));
  ini.WriteString(LoadSection, "Warmup", LoadFigureText(Options.WarmupSeconds));
  ini.WriteString(LoadSection, "Endpoint", Options.Endpoint);
  WriteList(ini, &GateKey, Options.Gates);
  WriteList(ini, &ExpectKey, Options.Expectations);
}

TLoadPageOptions LoadLoadOptions(const std::string& FileName) {
  const TIniFile ini(FileName, TIniReadLimits::None);
  TLoadPageOptions options;
  if (!ini.SectionExists(LoadSection)) {
    return options;
  }
  const int concurrency = ini.ReadInteger(LoadSection, "Concurrency", options.Concurrency);
  if (concurrency >= 1) {
    options.Concurrency = concurrency;
  }
  options.Calls = ReadCount(ini, "Calls", options.Calls);
  options.DurationSeconds = ReadFigure(ini, "Duration", options.DurationSeconds);
  options.RatePerSecond = ReadFigure(ini, "Rate", options.RatePerSecond);
  options.WarmupSeconds = ReadFigure(ini, "Warmup", options.WarmupSeconds);
  options.Endpoint = ini.ReadString(LoadSection, "Endpoint", options.Endpoint);
  options.Gates = ReadList(ini, &GateKey);
  options.Expectations = ReadList(ini, &ExpectKey);
  return options;
}

TLoadOptions ToLoadOptions(const TLoadPageOptions& Options) {
  TLoadOptions run;
  run.Concurrency = Options.Concurrency;
  run.Calls = Options.Calls;
  run.DurationSeconds = Options.DurationSeconds;
  run.RatePerSecond = Options.RatePerSecond;
  run.WarmupSeconds = Options.WarmupSeconds;
  run.Endpoint = Options.Endpoint;
  run.Gates = Options.Gates;
  run.Expectations = Options.Expectations;
  return run;
}

} // namespace narvo
