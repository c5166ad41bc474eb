#pragma once
// Stopping one call early (Ctrl-C from Python). Whoever starts the call owns
// the StopSource. Worker threads only read the flag; the calling thread also
// calls check() from its loops, which now and then runs the owner's poll (the
// Python boundary's signal check) and raises the flag when it says so.

#include <atomic>
#include <chrono>
#include <functional>

namespace qv {

class StopSource {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kPollInterval{50};

  StopSource() = default;
  explicit StopSource(std::function<bool()> poll) : poll_(std::move(poll)) {}
  StopSource(const StopSource&) = delete;
  StopSource& operator=(const StopSource&) = delete;

  // Any thread: has a stop been requested?
  bool stop_requested() const noexcept { return stop_.load(std::memory_order_relaxed); }
  void request_stop() noexcept { stop_.store(true, std::memory_order_relaxed); }

  // The calling thread only: polls at most once per interval; true once stopped.
  bool check();

 private:
  std::atomic<bool> stop_{false};
  std::function<bool()> poll_;
  Clock::time_point last_poll_{};
};

// Convenience for stages that may run without a StopSource.
inline bool stop_check(StopSource* stop) { return stop != nullptr && stop->check(); }
inline bool stop_requested(const StopSource* stop) { return stop != nullptr && stop->stop_requested(); }

}  // namespace qv
