/*
 * Implements the element behind a Progress handle: counting, text updates, finishing and an
 * optional ticker thread, all of which end in draw_locked, which composes a frame that replaces
 * the rows drawn last time. The position is an atomic changed without the mutex; everything else
 * changes under mu. Starting and stopping the ticker are serialized by ticker_mu, and the ticker
 * is joined without holding mu, since the ticker loop itself waits on mu.
 */
#include "runtime/progress_element.hpp"

#include <unistd.h>

#include "runtime/console.hpp"
#include "runtime/progress_format.hpp"
#include "runtime/progress_terminal.hpp"

namespace qv {

using progress::Clock;

Progress::Element::Element(std::optional<std::uint64_t> length_, progress::Template tmpl_,
                           std::vector<std::string> ticks_, std::vector<std::string> chars_)
    : length(length_),
      drawn(::isatty(2) == 1),
      start(Clock::now()),
      tmpl(std::move(tmpl_)),
      ticks(std::move(ticks_)),
      chars(std::move(chars_)),
      throttle(start),
      estimator(start),
      limiter(start) {}

Progress::Element::~Element() {
  // Stopped first, so that no ticker thread touches the element while it is being destroyed.
  stop_ticker();
  std::lock_guard lock(mu);
  if (status == ProgressStatus::InProgress) finish_locked(ProgressStatus::FinishedShown, nullptr);
}

void Progress::Element::advance(std::uint64_t n) {
  // Relaxed is enough: the value is only counted here and is read under mu when drawn.
  position.fetch_add(n, std::memory_order_relaxed);
  if (!drawn) return;  // nothing will ever show the rate or the tick
  const auto now = Clock::now();
  // The throttle is consulted before taking mu, so most of the increments coming from many threads
  // never contend for the lock.
  if (!throttle.allow(now)) return;
  std::lock_guard lock(mu);
  // Without a ticker each allowed advance moves the spinner; with one, only the ticker does.
  if (!ticking) ++tick;
  estimator.record(position.load(std::memory_order_relaxed), now);
  draw_locked(false, now);
}

void Progress::Element::set_text(std::string Element::*field, std::string_view text) {
  const auto now = Clock::now();
  std::lock_guard lock(mu);
  // The member pointer lets this one method set either the prefix or the message.
  this->*field = progress::expand_tabs(text);
  estimator.record(position.load(std::memory_order_relaxed), now);
  draw_locked(false, now);
}

void Progress::Element::println(std::string_view text) {
  if (!drawn) return;
  std::lock_guard lock(mu);
  // Forced, so the printed lines appear even when the redraw limiter would refuse a frame.
  draw_locked(true, Clock::now(), progress::split_lines(text));
}

void Progress::Element::finish(ProgressStatus how, const std::string* new_message) {
  std::lock_guard lock(mu);
  finish_locked(how, new_message);
}

void Progress::Element::finish_locked(ProgressStatus how, const std::string* new_message) {
  // A bar jumps to its full length on finish; a spinner keeps its position.
  if (length) position.store(*length, std::memory_order_relaxed);
  if (new_message) message = progress::expand_tabs(*new_message);
  status = how;
  draw_locked(true, Clock::now());
}

void Progress::Element::start_ticker(std::chrono::milliseconds interval) {
  // Called before ticker_mu is taken, because stop_ticker takes that mutex itself.
  stop_ticker();
  // An interval of zero or less only stops a running ticker.
  if (interval.count() <= 0) return;
  std::lock_guard guard(ticker_mu);
  {
    std::lock_guard lock(mu);
    ticker_stop = false;
    ticking = true;
  }
  // Created while ticker_mu is held, so a concurrent stop_ticker sees the thread as joinable and
  // joins it.
  ticker = std::thread([this, interval] { ticker_loop(interval); });
}

void Progress::Element::stop_ticker() {
  std::lock_guard guard(ticker_mu);
  if (!ticker.joinable()) return;
  {
    std::lock_guard lock(mu);
    ticker_stop = true;
  }
  ticker_wake.notify_all();
  // Joined without mu, since the ticker loop needs mu to wake up and return.
  ticker.join();
  std::lock_guard lock(mu);
  ticking = false;
}

void Progress::Element::ticker_loop(std::chrono::milliseconds interval) {
  std::unique_lock lock(mu);
  for (;;) {
    // Waiting releases the lock, so advances go on between ticks.
    if (ticker_wake.wait_for(lock, interval, [this] { return ticker_stop; })) return;
    // The loop ends once the element is finished; the thread stays joinable until stop_ticker
    // joins it.
    if (status != ProgressStatus::InProgress) return;
    ++tick;
    const auto now = Clock::now();
    estimator.record(position.load(std::memory_order_relaxed), now);
    draw_locked(false, now);
  }
}

std::vector<std::string> Progress::Element::lines_locked(Clock::time_point now) {
  // No lines at all, so the composed frame only clears the rows drawn before.
  if (status == ProgressStatus::FinishedHidden) return {};
  const bool finished = status != ProgressStatus::InProgress;
  const std::uint64_t pos = position.load(std::memory_order_relaxed);
  const double elapsed = std::chrono::duration<double>(now - start).count();
  const double rate = estimator.steps_per_second(now);

  progress::Snapshot snap;
  snap.position = pos;
  snap.length = length;
  snap.tick = tick;
  snap.finished = finished;
  snap.message = message;
  snap.prefix = prefix;
  snap.elapsed_seconds = static_cast<std::uint64_t>(elapsed);
  snap.eta_seconds = progress::eta_seconds(pos, length, rate, finished);
  // Once finished, the honest rate is the whole run's average.
  snap.per_sec = !finished ? rate : (elapsed > 0 ? static_cast<double>(pos) / elapsed : 0.0);
  snap.ticks = &ticks;
  snap.chars = &chars;
  return progress::split_lines(progress::render(tmpl, snap, colors_enabled()));
}

void Progress::Element::draw_locked(bool force, Clock::time_point now,
                                    const std::vector<std::string>& above) {
  if (!drawn) return;
  // Any finished status forces the draw, so the limiter can never drop the final frame.
  force = force || status != ProgressStatus::InProgress;
  if (!force && !limiter.allow(now)) return;
  const progress::Frame frame =
      progress::compose_frame(last_rows, above, lines_locked(now), progress::terminal_width(2));
  print_stderr(frame.bytes);
  // Remembered so that the next frame knows how many rows to replace.
  last_rows = frame.rows;
}

}  // namespace qv
