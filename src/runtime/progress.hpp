#pragma once
// Spinners and progress bars on standard error, drawn only when standard
// error was a terminal when the element was created. A Progress is a shared
// handle: copies refer to the same element, and the last copy to go ends it
// (finishing it with its current message if nobody did).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class Progress {
 public:
  // A bar of `length` steps, laid out by `tmpl` with the progress characters
  // `chars` (done, head, to do).
  static Progress bar(std::uint64_t length, std::string_view tmpl, std::string_view chars);
  // A spinner laid out by `tmpl` with the given tick strings (at least 2; the
  // last one is shown only once finished).
  static Progress spinner(std::string_view tmpl, std::vector<std::string> ticks);

  void set_prefix(std::string prefix);
  void set_message(std::string message);
  // Cheap from many threads at once: an atomic add, then a throttled redraw.
  void inc(std::uint64_t n = 1);
  // Prints `line` above the element (nothing when the element is not drawn).
  void println(std::string_view line);
  void enable_steady_tick(std::chrono::milliseconds interval);
  void finish_with_message(std::string message);
  void finish_and_clear();

  // Whether this element draws at all (standard error was a terminal).
  bool is_drawn() const;
  std::uint64_t position() const;

  struct Element;

 private:
  explicit Progress(std::shared_ptr<Element> e) : e_(std::move(e)) {}
  std::shared_ptr<Element> e_;
};

}  // namespace qv
