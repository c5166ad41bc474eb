#pragma once
// Token buckets that keep a busy element from flooding the terminal: the
// update throttle (lock-free, consulted by every advance) and the redraw
// limiter (under the element's lock).

#include <atomic>
#include <cstdint>

#include "runtime/progress_rate.hpp"

namespace qv::progress {

// One credit per `interval_ns`, at most `burst` credits, one spent per
// accepted request. Times are nanoseconds since the bucket's start.
struct BucketStep {
  bool allowed;
  std::uint64_t credits;
  std::uint64_t refilled_at;  // time up to which credit has been counted
};
BucketStep bucket_step(std::uint64_t credits, std::uint64_t refilled_at, std::uint64_t now_ns,
                       std::uint64_t interval_ns, std::uint64_t burst);

// Accepts an update at most once per millisecond on average, bursts of 10.
// Races between threads may let an extra update through or drop one; both
// are harmless, and the position itself is never throttled.
class UpdateThrottle {
 public:
  explicit UpdateThrottle(Clock::time_point start) : start_(start) {}
  bool allow(Clock::time_point now);

 private:
  static constexpr std::uint64_t kIntervalNs = 1'000'000;
  static constexpr std::uint64_t kBurst = 10;
  Clock::time_point start_;
  std::atomic<std::uint64_t> credits_{kBurst};
  std::atomic<std::uint64_t> refilled_at_{0};
};

// At most 20 redraws per second on average, bursts of 20.
class RedrawLimiter {
 public:
  explicit RedrawLimiter(Clock::time_point start) : start_(start) {}
  bool allow(Clock::time_point now);

 private:
  static constexpr std::uint64_t kIntervalNs = 50'000'000;
  static constexpr std::uint64_t kBurst = 20;
  Clock::time_point start_;
  std::uint64_t credits_ = kBurst;
  std::uint64_t refilled_at_ = 0;
};

}  // namespace qv::progress
