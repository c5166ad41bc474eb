#pragma once
// Steps per second, smoothed twice over time so that the time left neither
// jumps with every step nor lags far behind a change of pace.

#include <chrono>
#include <cstdint>

namespace qv::progress {

using Clock = std::chrono::steady_clock;

// Weight left to an observation of the given age: 0.1 after 15 seconds.
double age_weight(double age_seconds);

class RateEstimator {
 public:
  explicit RateEstimator(Clock::time_point start) : start_(start), prev_time_(start) {}

  // Feeds the position reached at `now`; ignored unless both advanced.
  void record(std::uint64_t position, Clock::time_point now);

  // The estimate at `now`, decayed as if no step had been seen since the
  // last record.
  double steps_per_second(Clock::time_point now) const;

 private:
  Clock::time_point start_;
  Clock::time_point prev_time_;
  std::uint64_t prev_position_ = 0;
  double smoothed_ = 0;         // weighted towards 0 early on
  double double_smoothed_ = 0;  // smoothing of the de-biased first estimate
};

}  // namespace qv::progress
