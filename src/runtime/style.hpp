#pragma once
// Styled values for terminal messages, and the once-per-process colour rule.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

enum class Color : std::uint8_t { Black, Red, Green, Yellow, Blue, Magenta, Cyan, White };

struct Style {
  std::optional<Color> fg;
  bool bold = false;
};

// Decided once, from whether standard output is a terminal and from NO_COLOR,
// TERM, CLICOLOR and CLICOLOR_FORCE.
bool colors_enabled();

// The rule itself, for a given terminal test and environment lookup.
// `env` returns nullptr for an unset variable.
bool color_rule(bool stdout_is_tty, const char* (*env)(const char*));

// Renders `text` with the style's codes when colour is on, plain otherwise.
std::string styled(std::string_view text, Style style);
std::string styled(std::uint64_t number, Style style);
// Same, with colour forced on or off (for the progress display and tests).
std::string styled_as(std::string_view text, Style style, bool color);

// The system's styling scheme, one place per kind of word.
inline constexpr Style kLabel{Color::Cyan, true};      // "[1/3]" ...
inline constexpr Style kDone{Color::Green, true};      // "Done", "Done."
inline constexpr Style kWarning{Color::Yellow, true};  // "WARNING"
inline constexpr Style kCount{Color::White, true};     // result counts
inline constexpr Style kInput{std::nullopt, true};     // input numbers
inline constexpr Style kPath{Color::Cyan, false};      // output paths

}  // namespace qv
