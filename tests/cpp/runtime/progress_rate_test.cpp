#include <gtest/gtest.h>

#include <cmath>

#include "runtime/progress_rate.hpp"
#include "runtime/progress_throttle.hpp"

namespace qp = qv::progress;
using namespace std::chrono_literals;

namespace {

TEST(Weight, FallsToATenthIn15Seconds) {
  EXPECT_DOUBLE_EQ(qp::age_weight(0), 1.0);
  EXPECT_NEAR(qp::age_weight(15), 0.1, 1e-12);
  EXPECT_NEAR(qp::age_weight(30), 0.01, 1e-12);
}

TEST(Estimator, SteadyPaceIsUnbiasedFromTheStart) {
  // Without the division by the gathered weight, the first estimates would
  // sit near 0; a steady 10 steps/s must read 10 at once.
  const auto t0 = qp::Clock::now();
  qp::RateEstimator est(t0);
  EXPECT_EQ(est.steps_per_second(t0), 0.0);
  for (int i = 1; i <= 5; ++i) est.record(static_cast<std::uint64_t>(i), t0 + i * 100ms);
  EXPECT_NEAR(est.steps_per_second(t0 + 500ms), 10.0, 1e-9);
  for (int i = 6; i <= 600; ++i) est.record(static_cast<std::uint64_t>(i), t0 + i * 100ms);
  EXPECT_NEAR(est.steps_per_second(t0 + 60s), 10.0, 1e-6);
}

TEST(Estimator, FollowsAChangeOfPace) {
  const auto t0 = qp::Clock::now();
  qp::RateEstimator est(t0);
  std::uint64_t pos = 0;
  for (int i = 1; i <= 300; ++i) est.record(pos += 1, t0 + i * 100ms);    // 10/s for 30 s
  for (int i = 301; i <= 900; ++i) est.record(pos += 10, t0 + i * 100ms);  // then 100/s
  const double rate = est.steps_per_second(t0 + 90s);
  EXPECT_GT(rate, 95.0);
  EXPECT_LT(rate, 100.0 + 1e-6);
}

TEST(Estimator, DecaysWhenIdle) {
  const auto t0 = qp::Clock::now();
  qp::RateEstimator est(t0);
  for (int i = 1; i <= 100; ++i) est.record(static_cast<std::uint64_t>(i), t0 + i * 100ms);
  const double busy = est.steps_per_second(t0 + 10s);
  const double idle = est.steps_per_second(t0 + 40s);
  const double idler = est.steps_per_second(t0 + 70s);
  EXPECT_NEAR(busy, 10.0, 1e-6);
  EXPECT_LT(idle, busy / 4);
  EXPECT_LT(idler, idle / 4);
  EXPECT_GE(idler, 0.0);
}

TEST(Estimator, IgnoresNoProgressAndRestartsOnRewind) {
  const auto t0 = qp::Clock::now();
  qp::RateEstimator est(t0);
  est.record(10, t0 + 1s);
  est.record(10, t0 + 2s);  // no new steps: no sample
  est.record(20, t0 + 500ms);  // earlier than the last sample: ignored
  EXPECT_NEAR(est.steps_per_second(t0 + 1s), 10.0, 1e-9);
  est.record(5, t0 + 3s);  // position went back: start over
  EXPECT_EQ(est.steps_per_second(t0 + 3s), 0.0);
}

TEST(Bucket, BurstThenOnePerInterval) {
  // 10 credits, one per 1 ms: ten updates pass at once, the eleventh waits.
  std::uint64_t credits = 10, at = 0;
  int passed = 0;
  for (int i = 0; i < 15; ++i) {
    const auto step = qp::bucket_step(credits, at, 0, 1'000'000, 10);
    passed += step.allowed;
    credits = step.credits;
    at = step.refilled_at;
  }
  EXPECT_EQ(passed, 10);
  EXPECT_FALSE(qp::bucket_step(credits, at, 999'999, 1'000'000, 10).allowed);
  const auto later = qp::bucket_step(credits, at, 2'500'000, 1'000'000, 10);
  EXPECT_TRUE(later.allowed);
  EXPECT_EQ(later.credits, 1u);            // two earned, one spent
  EXPECT_EQ(later.refilled_at, 2'000'000u);  // the half interval is kept
  // Credit never exceeds the burst, however long the pause.
  EXPECT_EQ(qp::bucket_step(0, 0, 10'000'000'000, 50'000'000, 20).credits, 20u);
}

TEST(Throttle, AcceptsAboutOnePerMillisecond) {
  const auto t0 = qp::Clock::now();
  qp::UpdateThrottle throttle(t0);
  int accepted = 0;
  for (int us = 0; us < 100'000; us += 10) accepted += throttle.allow(t0 + std::chrono::microseconds(us));
  EXPECT_GE(accepted, 100);
  EXPECT_LE(accepted, 110);
}

TEST(Limiter, TwentyPerSecond) {
  const auto t0 = qp::Clock::now();
  qp::RedrawLimiter limiter(t0);
  int drawn = 0;
  for (int ms = 0; ms < 2000; ++ms) drawn += limiter.allow(t0 + std::chrono::milliseconds(ms));
  EXPECT_GE(drawn, 20 + 39);
  EXPECT_LE(drawn, 20 + 40);
}

}  // namespace
