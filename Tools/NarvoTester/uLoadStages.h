// Stages of a load run, as "10s:50,1m:200,10s:0": each stage ramps a figure linearly from the
// previous stage's target (the first from Start) to its own target over its length. The figure
// is the rate (calls per second) in the open model and the connections in use in the closed one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace narvo {

struct TLoadStage {
  double Seconds = 0; // more than 0
  double Target = 0;  // 0 or more
  friend bool operator==(const TLoadStage&, const TLoadStage&) = default;
};

// Stages separated by commas, each "<length>:<target>". A length is a number with a unit: ms,
// s, m or h ("1.5s", "2m", "1h30m" is not one length); a target is a number of 0 or more.
// Blanks around the parts are allowed. Raises std::invalid_argument naming the stage at fault.
std::vector<TLoadStage> ParseStages(std::string_view Text);

class TLoadPlan {
public:
  // Raises std::invalid_argument for no stages, a length not above 0 or a target below 0.
  explicit TLoadPlan(std::vector<TLoadStage> Stages, double Start = 0);

  double TotalSeconds() const;
  double MaxTarget() const; // of Start and every target
  // The figure at Seconds from the start: linear within a stage, the last target after the end.
  double TargetAt(double Seconds) const;
  // The open model's schedule: when call K (0-based) is due, in seconds from the start, as the
  // time at which the rate's integral reaches K (so a constant rate r gives K / r); a negative
  // number when the plan ends before the K-th call would be due. A call due at the very end is
  // not made, so the time is 0 or more exactly when K < TotalCalls(); over K it never falls.
  double TimeOfCall(uint64_t K) const;
  // How many calls the plan schedules in all (the integral over the whole plan, rounded down
  // but at least 1 when the integral is above 0).
  uint64_t TotalCalls() const;
  const std::vector<TLoadStage>& Stages() const;

private:
  std::vector<TLoadStage> stages_;
  double start_ = 0;
  std::vector<double> areaEnd_; // calls scheduled by the end of each stage
  uint64_t totalCalls_ = 0;
};

} // namespace narvo
