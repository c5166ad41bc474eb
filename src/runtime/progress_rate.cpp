#include "runtime/progress_rate.hpp"

#include <cmath>

namespace qv::progress {

namespace {

constexpr double kWeightingSeconds = 15.0;

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return to > from ? std::chrono::duration<double>(to - from).count() : 0.0;
}

}  // namespace

double age_weight(double age_seconds) { return std::pow(0.1, age_seconds / kWeightingSeconds); }

void RateEstimator::record(std::uint64_t position, Clock::time_point now) {
  if (position < prev_position_) {
    // The position went back: start over rather than average nonsense.
    prev_position_ = position;
    smoothed_ = double_smoothed_ = 0;
    prev_time_ = start_ = now;
    return;
  }
  if (position == prev_position_ || now <= prev_time_) return;

  const double dt = seconds_between(prev_time_, now);
  const double observed = static_cast<double>(position - prev_position_) / dt;
  const double weight = age_weight(dt);
  smoothed_ = smoothed_ * weight + observed * (1.0 - weight);

  // The running averages start from 0, which stands for samples that never
  // existed; dividing by the weight gathered since the start removes that bias.
  const double total_weight = 1.0 - age_weight(seconds_between(start_, now));
  const double debiased = total_weight > 0 ? smoothed_ / total_weight : 0.0;
  double_smoothed_ = double_smoothed_ * weight + debiased * (1.0 - weight);

  prev_position_ = position;
  prev_time_ = now;
}

double RateEstimator::steps_per_second(Clock::time_point now) const {
  const double total_weight = 1.0 - age_weight(seconds_between(start_, now));
  if (!(total_weight > 0)) return 0.0;
  // As if a record of zero new steps happened at `now`, so that a stalled
  // run shows a falling rate instead of the last pace forever.
  const double reweight = age_weight(seconds_between(prev_time_, now));
  const double single = smoothed_ * reweight;
  const double doubled = double_smoothed_ * reweight + (single / total_weight) * (1.0 - reweight);
  return doubled / total_weight;
}

}  // namespace qv::progress
