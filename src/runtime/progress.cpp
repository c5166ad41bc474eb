/*
 * Builds Progress handles and forwards each call on a handle to the shared Element, which holds
 * all the state and does the drawing. The two factories differ in whether a length is given and in
 * which glyphs come from the caller: a bar takes its progress characters and gets fixed ticks, a
 * spinner takes its ticks and gets fixed bar characters.
 */
#include "runtime/progress.hpp"

#include "runtime/panic.hpp"
#include "runtime/progress_element.hpp"
#include "runtime/progress_format.hpp"

namespace qv {

Progress Progress::bar(std::uint64_t length, std::string_view tmpl, std::string_view chars) {
  // The characters are split by code point, so "=>-" gives three glyphs: '=' for done, '>' for the
  // head and '-' for to do.
  std::vector<std::string> glyphs = progress::split_code_points(chars);
  if (glyphs.size() < 2) panic("a progress bar needs at least 2 progress characters");
  // The ticks are two spaces, so a spinner key in a bar's template shows a space.
  return Progress(std::make_shared<Element>(length, progress::parse_template(tmpl),
                                            std::vector<std::string>{" ", " "},
                                            std::move(glyphs)));
}

Progress Progress::spinner(std::string_view tmpl, std::vector<std::string> ticks) {
  // spinner_glyph cycles through every tick but the last, which is kept for the finished state, so
  // at least one must remain for the running state.
  if (ticks.size() < 2) panic("a spinner needs at least 2 tick strings");
  return Progress(std::make_shared<Element>(std::nullopt, progress::parse_template(tmpl),
                                            std::move(ticks),
                                            progress::split_code_points("█░")));
}

void Progress::set_prefix(std::string prefix) { e_->set_text(&Element::prefix, prefix); }

void Progress::set_message(std::string message) { e_->set_text(&Element::message, message); }

void Progress::inc(std::uint64_t n) { e_->advance(n); }

void Progress::println(std::string_view line) { e_->println(line); }

void Progress::enable_steady_tick(std::chrono::milliseconds interval) {
  e_->start_ticker(interval);
}

void Progress::finish_with_message(std::string message) {
  e_->finish(ProgressStatus::FinishedShown, &message);
}

// No message is passed, so the current one stays; the hidden status makes the last frame erase the
// element's rows.
void Progress::finish_and_clear() { e_->finish(ProgressStatus::FinishedHidden, nullptr); }

// Fixed when the element was created; it never changes afterwards.
bool Progress::is_drawn() const { return e_->drawn; }

std::uint64_t Progress::position() const {
  return e_->position.load(std::memory_order_relaxed);
}

}  // namespace qv
