#pragma once
// Stopping one call early (Ctrl-C from Python). Whoever starts the call owns
// the StopSource. Worker threads only read the flag; on the thread that made
// the source, check() also runs the owner's poll now and then (the Python
// boundary's signal check) and raises the flag when it says so. Code that may
// run on either kind of thread (opening an input, say) calls check() alike.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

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

  // True once stopped. On the thread that made the source it also polls, at
  // most once per interval; on any other thread it only reads the flag.
  // Const because any holder of the source may ask; only the owner's poll
  // changes anything, and the flag it raises is what every reader sees.
  bool check() const;

 private:
  mutable std::atomic<bool> stop_{false};
  std::function<bool()> poll_;
  std::thread::id owner_ = std::this_thread::get_id();
  mutable Clock::time_point last_poll_{};
};

// Convenience for stages that may run without a StopSource.
inline bool stop_check(const StopSource* stop) { return stop != nullptr && stop->check(); }
inline bool stop_requested(const StopSource* stop) { return stop != nullptr && stop->stop_requested(); }

}  // namespace qv
