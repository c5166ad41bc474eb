/*
 * Decides colour once per process through color_rule, from the terminal test and the environment.
 * Text is wrapped in ANSI SGR codes when colour is on. styled uses the cached decision; styled_as
 * takes it as an argument.
 */
#include "runtime/style.hpp"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace qv {

namespace {

const char* process_env(const char* name) { return std::getenv(name); }

bool equals(const char* value, std::string_view text) { return value && text == value; }

}  // namespace

bool color_rule(bool stdout_is_tty, const char* (*env)(const char*)) {
  const char* term = env("TERM");
  const bool terminal_supports = stdout_is_tty && env("NO_COLOR") == nullptr && term != nullptr &&
                                 std::string_view(term) != "dumb";
  const char* clicolor = env("CLICOLOR");
  const char* force = env("CLICOLOR_FORCE");
  // CLICOLOR_FORCE set to anything but "0" turns colour on even off a terminal or with NO_COLOR
  // set. CLICOLOR=0 turns off only the terminal case.
  return (terminal_supports && !equals(clicolor, "0")) || (force != nullptr && !equals(force, "0"));
}

bool colors_enabled() {
  // Decided once: every styled value of the process must agree, even if the
  // environment or the descriptors change later.
  static std::once_flag once;
  static bool enabled = false;
  std::call_once(once, [] { enabled = color_rule(::isatty(1) == 1, process_env); });
  return enabled;
}

std::string styled_as(std::string_view text, Style style, bool color) {
  if (!color || (!style.fg && !style.bold)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 14);
  if (style.fg) {
    out += "\x1b[";
    // Foreground codes are 30 plus the enum index, so Cyan (6) gives \x1b[36m. The closing \x1b[0m
    // resets both colour and bold.
    out += std::to_string(30 + static_cast<int>(*style.fg));
    out += 'm';
  }
  if (style.bold) out += "\x1b[1m";
  out += text;
  out += "\x1b[0m";
  return out;
}

std::string styled(std::string_view text, Style style) {
  return styled_as(text, style, colors_enabled());
}

std::string styled(std::uint64_t number, Style style) {
  return styled_as(std::to_string(number), style, colors_enabled());
}

}  // namespace qv
