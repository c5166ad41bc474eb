#include "runtime/stop.hpp"

namespace qv {

bool StopSource::check() {
  if (stop_requested()) return true;
  if (!poll_) return false;
  const auto now = Clock::now();
  if (now - last_poll_ < kPollInterval) return false;
  last_poll_ = now;
  if (poll_()) request_stop();
  return stop_requested();
}

}  // namespace qv
