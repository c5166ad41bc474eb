/*
 * A set flag answers at once. Only the owning thread, and only when it has a poll, runs that poll,
 * at most once per 50 ms.
 */
#include "runtime/stop.hpp"

namespace qv {

bool StopSource::check() const {
  if (stop_requested()) return true;
  if (!poll_ || std::this_thread::get_id() != owner_) return false;
  const auto now = Clock::now();
  if (now - last_poll_ < kPollInterval) return false;
  last_poll_ = now;
  if (poll_()) stop_.store(true, std::memory_order_relaxed);
  return stop_requested();
}

}  // namespace qv
