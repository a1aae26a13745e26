#include "uLoadTestFile.h"

#include "platform/IniFiles.h"

#include <charconv>
#include <cmath>

namespace narvo {

namespace {

std::string GateKey(size_t Index) {
  return "Gate" + std::to_string(Index + 1);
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
  for (size_t i = 0; i < Options.Gates.size(); ++i) {
    ini.WriteString(LoadSection, GateKey(i), Options.Gates[i]);
  }
  // A shorter list than the one saved before: the old gates past its end would otherwise come
  // back on the next load.
  for (size_t i = Options.Gates.size(); ini.ValueExists(LoadSection, GateKey(i)); ++i) {
    ini.DeleteKey(LoadSection, GateKey(i));
  }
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
  for (size_t i = 0; ini.ValueExists(LoadSection, GateKey(i)); ++i) {
    std::string gate = ini.ReadString(LoadSection, GateKey(i), "");
    if (!gate.empty()) {
      options.Gates.push_back(std::move(gate));
    }
  }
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
  return run;
}

} // namespace narvo
