/*
 * A token bucket as a pure step function, bucket_step, over nanoseconds since each bucket's start.
 * UpdateThrottle runs it on atomics, loaded and stored one by one. RedrawLimiter runs it on plain
 * fields. Each accepted request spends one credit, and whole elapsed intervals earn credits up to
 * the burst.
 */
#include "runtime/progress_throttle.hpp"

#include <algorithm>

namespace qv::progress {

namespace {

std::uint64_t nanos_since(Clock::time_point start, Clock::time_point now) {
  // A clock reading before the start counts as time zero rather than wrapping around.
  return now > start ? static_cast<std::uint64_t>(
                           std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count())
                     : 0;
}

}  // namespace

BucketStep bucket_step(std::uint64_t credits, std::uint64_t refilled_at, std::uint64_t now_ns,
                       std::uint64_t interval_ns, std::uint64_t burst) {
  const std::uint64_t since = now_ns > refilled_at ? now_ns - refilled_at : 0;
  if (credits == 0 && since < interval_ns) return {false, credits, refilled_at};
  const std::uint64_t earned = since / interval_ns;
  // The part of an interval not yet earned is kept for the next request.
  const std::uint64_t kept = since % interval_ns;
  // This cannot underflow: with no credits, the early return leaves at least one earned interval.
  // Example with a 1 ms interval and burst 10: 0 credits and since 3.5 ms give earned 3, after 2,
  // and refilled_at now minus 0.5 ms.
  const std::uint64_t after = std::min(burst, credits + earned - 1);
  return {true, after, now_ns - kept};
}

bool UpdateThrottle::allow(Clock::time_point now) {
  const std::uint64_t credits = credits_.load(std::memory_order_acquire);
  const std::uint64_t refilled_at = refilled_at_.load(std::memory_order_acquire);
  const BucketStep step =
      bucket_step(credits, refilled_at, nanos_since(start_, now), kIntervalNs, kBurst);
  if (!step.allowed) return false;
  credits_.store(step.credits, std::memory_order_release);
  refilled_at_.store(step.refilled_at, std::memory_order_release);
  return true;
}

bool RedrawLimiter::allow(Clock::time_point now) {
  const BucketStep step =
      bucket_step(credits_, refilled_at_, nanos_since(start_, now), kIntervalNs, kBurst);
  credits_ = step.credits;
  refilled_at_ = step.refilled_at;
  return step.allowed;
}

}  // namespace qv::progress
