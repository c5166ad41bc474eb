#pragma once
// The shared state behind a Progress handle.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/progress.hpp"
#include "runtime/progress_rate.hpp"
#include "runtime/progress_template.hpp"
#include "runtime/progress_throttle.hpp"

namespace qv {

enum class ProgressStatus : std::uint8_t { InProgress, FinishedShown, FinishedHidden };

struct Progress::Element {
  Element(std::optional<std::uint64_t> length, progress::Template tmpl,
          std::vector<std::string> ticks, std::vector<std::string> chars);
  // Release: stops the ticker, and finishes with the current message when
  // nobody did, so a failed stage leaves its bar on the terminal, drawn full.
  ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  // All below take `mu` themselves.
  void advance(std::uint64_t n);
  void set_text(std::string Element::*field, std::string_view text);
  void println(std::string_view text);
  void finish(ProgressStatus status, const std::string* message);
  void start_ticker(std::chrono::milliseconds interval);
  void stop_ticker();

  // Fixed at creation.
  const std::optional<std::uint64_t> length;
  const bool drawn;  // standard error was a terminal at creation
  const progress::Clock::time_point start;
  const progress::Template tmpl;
  const std::vector<std::string> ticks;
  const std::vector<std::string> chars;

  std::atomic<std::uint64_t> position{0};
  progress::UpdateThrottle throttle;

  std::mutex mu;  // guards everything below
  std::uint64_t tick = 0;
  std::string message;
  std::string prefix;
  progress::RateEstimator estimator;
  ProgressStatus status = ProgressStatus::InProgress;
  progress::RedrawLimiter limiter;
  std::size_t last_rows = 0;
  bool ticking = false;
  bool ticker_stop = false;
  std::condition_variable ticker_wake;
  std::mutex ticker_mu;  // guards `ticker`; never taken by the ticker itself
  std::thread ticker;    // joined outside `mu`

 private:
  // Under `mu`.
  void finish_locked(ProgressStatus how, const std::string* new_message);
  void draw_locked(bool force, progress::Clock::time_point now,
                   const std::vector<std::string>& above = {});
  std::vector<std::string> lines_locked(progress::Clock::time_point now);
  void ticker_loop(std::chrono::milliseconds interval);
};

}  // namespace qv
