#pragma once
// The texts of the progress template's keys, as pure functions of plain
// values, so that every formatting rule lives in one place.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/style.hpp"

namespace qv::progress {

// Columns the text takes on a terminal: escape sequences take none, every
// UTF-8 code point one.
std::size_t text_width(std::string_view text);

// Splits UTF-8 text into code points (the bar's progress characters).
std::vector<std::string> split_code_points(std::string_view text);

// Right-aligns ('>'), centres ('^') or left-aligns ('<') `text` in `width`
// columns; never cuts.
std::string pad(std::string_view text, char align, std::size_t width);

// Tabs become 8 spaces, so that row counting matches what the terminal shows.
std::string expand_tabs(std::string_view text);

// "HH:MM:SS", with "Nd " in front once there are whole days.
std::string format_elapsed_precise(std::uint64_t seconds);

// Compact time left: a whole number and one of s, m, h, d, w, y.
std::string format_eta(double seconds);

// Time left for a rate in steps per second: 0 once finished, without a
// length or while the rate is 0.
double eta_seconds(std::uint64_t position, std::optional<std::uint64_t> length, double rate,
                   bool finished);

// Rate with four decimals at most, thousands grouped, then "/s".
std::string format_per_sec(double rate);

// Share of the bar that is done, in single precision as the bar is drawn.
float bar_fraction(std::uint64_t position, std::optional<std::uint64_t> length);

// The bar `width` columns wide; `chars` holds done, head(s) and to-do glyphs.
std::string format_bar(float fraction, std::size_t width, const std::vector<std::string>& chars,
                       std::optional<Style> style, std::optional<Style> todo_style, bool color);

// The spinner glyph: the tick strings but the last take turns while running;
// the last one marks the end.
const std::string& spinner_glyph(const std::vector<std::string>& ticks, std::uint64_t tick,
                                 bool finished);

}  // namespace qv::progress
