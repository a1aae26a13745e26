#include "uLoadStages.h"

#include "platform/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace narvo {

namespace {

struct TLengthUnit {
  std::string_view Name;
  double Seconds;
};
constexpr TLengthUnit LengthUnits[] = {{"ms", 0.001}, {"s", 1}, {"m", 60}, {"h", 3600}};

bool IsLetter(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}

// A number as the stages write it: finite, no INF or NaN.
std::optional<double> StageNumber(std::string_view Text) {
  const std::optional<double> v = TextToFloat(Text);
  if (!v || !std::isfinite(*v)) {
    return std::nullopt;
  }
  return v;
}

double ParseLength(std::string_view Text, const auto& Fail) {
  if (Text.empty()) {
    Fail("has no length before its \":\"");
  }
  // The unit is the trailing run of letters ("1.5s", "250ms"); an exponent's "e" sits between
  // digits, so it is never the unit's.
  size_t unitStart = Text.size();
  while (unitStart > 0 && IsLetter(Text[unitStart - 1])) {
    --unitStart;
  }
  const std::string_view number = TrimWhite(Text.substr(0, unitStart));
  const std::string_view unit = Text.substr(unitStart);
  if (unit.empty()) {
    if (StageNumber(Text)) {
      Fail("has a length without a unit: add ms, s, m or h, as in " + std::string(Text) + "s");
    }
    Fail("has a length \"" + std::string(Text) + "\" that is not a number with a unit");
  }
  const TLengthUnit* u = nullptr;
  for (const auto& candidate : LengthUnits) {
    if (candidate.Name == unit) {
      u = &candidate;
    }
  }
  const std::optional<double> value = StageNumber(number);
  if (!value && std::any_of(number.begin(), number.end(), IsLetter)) {
    Fail("has \"" + std::string(Text) +
         "\" for its length: write one number and one unit, as in 90m for an hour and a half");
  }
  if (u == nullptr) {
    Fail("has an unknown unit \"" + std::string(unit) + "\" in its length: use ms, s, m or h");
  }
  if (!value) {
    Fail("has a length \"" + std::string(Text) + "\" that is not a number with a unit");
  }
  if (*value <= 0) {
    Fail("has a length of " + std::string(Text) + ": a stage lasts more than 0");
  }
  return *value * u->Seconds;
}

double ParseTarget(std::string_view Text, const auto& Fail) {
  if (Text.empty()) {
    Fail("has no target after its \":\"");
  }
  const std::optional<double> value = StageNumber(Text);
  if (!value) {
    Fail("has a target \"" + std::string(Text) + "\" that is not a number");
  }
  if (*value < 0) {
    Fail("has a target of " + std::string(Text) + ": targets are 0 or more");
  }
  return *value;
}

} // namespace

std::vector<TLoadStage> ParseStages(std::string_view Text) {
  if (TrimWhite(Text).empty()) {
    throw std::invalid_argument("no stages: write them as <length>:<target>, as in 10s:50,1m:200");
  }
  std::vector<TLoadStage> stages;
  size_t from = 0;
  for (size_t number = 1;; ++number) {
    const size_t comma = std::min(Text.find(',', from), Text.size());
    const std::string_view stage = TrimWhite(Text.substr(from, comma - from));
    const auto fail = [&](const std::string& What) {
      throw std::invalid_argument("stage " + std::to_string(number) + " (\"" + std::string(stage) +
                                  "\") " + What);
    };
    if (stage.empty()) {
      fail("is empty: write <length>:<target>, as in 10s:50");
    }
    const size_t colon = stage.find(':');
    if (colon == std::string_view::npos) {
      fail("has no \":\": write <length>:<target>, as in 10s:50");
    }
    TLoadStage s;
    s.Seconds = ParseLength(TrimWhite(stage.substr(0, colon)), fail);
    s.Target = ParseTarget(TrimWhite(stage.substr(colon + 1)), fail);
    stages.push_back(s);
    if (comma == Text.size()) {
      break;
    }
    from = comma + 1;
  }
  return stages;
}

TLoadPlan::TLoadPlan(std::vector<TLoadStage> Stages, double Start)
    : stages_(std::move(Stages)), start_(Start) {
  if (stages_.empty()) {
    throw std::invalid_argument("a load plan needs at least one stage");
  }
  if (!std::isfinite(start_) || start_ < 0) {
    throw std::invalid_argument("a load plan starts from 0 or more");
  }
  double area = 0;
  double from = start_;
  for (size_t i = 0; i < stages_.size(); ++i) {
    const TLoadStage& s = stages_[i];
    const std::string which = "stage " + std::to_string(i + 1);
    if (!std::isfinite(s.Seconds) || s.Seconds <= 0) {
      throw std::invalid_argument(which + " lasts " + std::to_string(s.Seconds) +
                                  " s: a stage lasts more than 0");
    }
    if (!std::isfinite(s.Target) || s.Target < 0) {
      throw std::invalid_argument(which + " has a target of " + std::to_string(s.Target) +
                                  ": targets are 0 or more");
    }
    area += (from + s.Target) / 2 * s.Seconds;
    areaEnd_.push_back(area);
    from = s.Target;
  }
  // A sum of decimal stages such as 0.1 calls per second for 30 s comes out a hair under the
  // whole number it means; the plan should not lose that last call to rounding.
  const double calls = std::floor(area + 1e-9 * std::max(1.0, area));
  totalCalls_ = area > 0 ? std::max<uint64_t>(1, static_cast<uint64_t>(calls)) : 0;
}

double TLoadPlan::TotalSeconds() const {
  double total = 0;
  for (const auto& s : stages_) {
    total += s.Seconds;
  }
  return total;
}

double TLoadPlan::MaxTarget() const {
  double most = start_;
  for (const auto& s : stages_) {
    most = std::max(most, s.Target);
  }
  return most;
}

double TLoadPlan::TargetAt(double Seconds) const {
  double begin = 0;
  double from = start_;
  if (Seconds <= 0) {
    return start_;
  }
  for (const auto& s : stages_) {
    if (Seconds < begin + s.Seconds) {
      return from + (s.Target - from) * ((Seconds - begin) / s.Seconds);
    }
    begin += s.Seconds;
    from = s.Target;
  }
  return from;
}

double TLoadPlan::TimeOfCall(uint64_t K) const {
  if (K >= totalCalls_) {
    return -1;
  }
  const double k = static_cast<double>(K);
  // The cumulative areas carry rounding error, so a call due exactly at a stage's end may
  // compare a hair above it; it then belongs to that stage (clamped to its end) rather than to
  // a later one, which would skip a stage whose rate is 0 throughout.
  const double slack = 1e-9 * std::max(1.0, k);
  double begin = 0;
  double before = 0;
  double from = start_;
  for (size_t i = 0; i < stages_.size(); ++i) {
    const TLoadStage& s = stages_[i];
    if (areaEnd_[i] >= k - slack) {
      // Within the stage the rate is from + 2*a*tau, so the calls made by tau are
      // from*tau + a*tau^2 = rest. The root is taken in the form that has no cancellation
      // whichever way the stage ramps; with from = 0 it is sqrt(rest / a).
      const double rest = std::max(0.0, k - before);
      const double a = (s.Target - from) / (2 * s.Seconds);
      double tau = 0;
      if (a == 0) {
        tau = from > 0 ? rest / from : 0;
      } else {
        const double disc = std::max(0.0, from * from + 4 * a * rest);
        const double denom = from + std::sqrt(disc);
        tau = denom > 0 ? 2 * rest / denom : 0;
      }
      return begin + std::clamp(tau, 0.0, s.Seconds);
    }
    before = areaEnd_[i];
    begin += s.Seconds;
    from = s.Target;
  }
  // Only a call the rounding in totalCalls_ let in gets here: it is due at the very end.
  return begin;
}

uint64_t TLoadPlan::TotalCalls() const {
  return totalCalls_;
}

const std::vector<TLoadStage>& TLoadPlan::Stages() const {
  return stages_;
}

} // namespace narvo
