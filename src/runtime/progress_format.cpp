/*
 * Pure text helpers for the progress template: measuring and padding that skip terminal escape
 * sequences and count UTF-8 code points, time and rate formatting, and the choice of bar and
 * spinner glyphs. No function keeps any state; the template renderer calls them with the values of
 * a snapshot.
 */
#include "runtime/progress_format.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qv::progress {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; every other byte starts a code point.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::string repeat(const std::string& unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Expects a value below 100; the callers pass values already reduced modulo 60 or 24.
std::string two_digits(std::uint64_t value) {
  return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

using Nanos = unsigned __int128;
// Spans are counted in nanoseconds in an unsigned 128-bit type, so even the saturated maximum of
// whole seconds times kSecond, about 1.8e28, fits.
constexpr std::uint64_t kSecond = 1'000'000'000ULL;

struct Unit {
  Nanos length;
  char letter;
};

// Largest first; a year is 365 days.
constexpr std::array<Unit, 6> kUnits{{
    {Nanos{365} * 86400 * kSecond, 'y'},
    {Nanos{7} * 86400 * kSecond, 'w'},
    {Nanos{86400} * kSecond, 'd'},
    {Nanos{3600} * kSecond, 'h'},
    {Nanos{60} * kSecond, 'm'},
    {Nanos{1} * kSecond, 's'},
}};

}  // namespace

std::size_t text_width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Only ESC followed by '[' is skipped; a lone ESC counts as one column.
    if (byte == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
      // Control sequence: parameters, then one final byte in '@'..'~'.
      i += 2;
      while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
      continue;
    }
    // Counts lead bytes only, so a two-byte code point takes one column, as does a wide character.
    if (!is_continuation(byte)) ++width;
  }
  return width;
}

std::vector<std::string> split_code_points(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    // The first byte always opens a piece, even a stray continuation byte; the following
    // continuation bytes join it.
    std::size_t j = i + 1;
    while (j < text.size() && is_continuation(static_cast<unsigned char>(text[j]))) ++j;
    out.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string pad(std::string_view text, char align, std::size_t width) {
  const std::size_t used = text_width(text);
  // Text at or beyond the width comes back whole.
  if (used >= width) return std::string(text);
  const std::size_t gap = width - used;
  std::size_t left = 0;
  if (align == '>') left = gap;
  // Centring gives the odd space to the right: "ab" in 5 columns has a gap of 3, one space left
  // and two right. Any character other than '>' or '^' left-aligns.
  if (align == '^') left = gap / 2;
  std::string out(left, ' ');
  out += text;
  out.append(gap - left, ' ');
  return out;
}

std::string expand_tabs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Each tab becomes exactly 8 spaces, not just the spaces up to the next tab stop.
    if (c == '\t')
      out.append(8, ' ');
    else
      out += c;
  }
  return out;
}

// For example 90061 seconds is 1 day, 1 hour, 1 minute and 1 second: "1d 01:01:01".
std::string format_elapsed_precise(std::uint64_t seconds) {
  const std::uint64_t s = seconds % 60;
  const std::uint64_t m = seconds / 60 % 60;
  const std::uint64_t h = seconds / 3600 % 24;
  const std::uint64_t days = seconds / 86400;
  std::string out = days > 0 ? std::to_string(days) + "d " : std::string();
  return out + two_digits(h) + ":" + two_digits(m) + ":" + two_digits(s);
}

std::string format_eta(double seconds) {
  // Whole seconds and nanoseconds, truncated and saturated like a duration.
  if (!(seconds > 0)) seconds = 0;
  const double max_secs = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
  const std::uint64_t whole =
      seconds >= max_secs ? std::numeric_limits<std::uint64_t>::max()
                          : static_cast<std::uint64_t>(seconds);
  const auto nanos = static_cast<std::uint32_t>((seconds - std::trunc(seconds)) * 1e9);
  const Nanos span = Nanos{whole} * kSecond + nanos;

  // The first unit is chosen where the span reaches one and a half units, less half of the next
  // smaller unit. At 90 s the minute test is 90.5 ≥ 90, so the result is round(1.5) = "2m"; at 89
  // s it is 89.5 < 90, giving "89s".
  std::size_t idx = kUnits.size() - 1;
  for (std::size_t i = 0; i + 1 < kUnits.size(); ++i) {
    const Unit cur = kUnits[i];
    if (span + kUnits[i + 1].length / 2 >= cur.length + cur.length / 2) {
      idx = i;
      break;
    }
  }
  const double unit_secs = static_cast<double>(kUnits[idx].length / kSecond);
  const double as_secs = static_cast<double>(whole) + static_cast<double>(nanos) / 1e9;
  double count = std::round(as_secs / unit_secs);
  // Any unit but seconds shows at least 1, while a span of 0 gives "0s".
  if (idx + 1 < kUnits.size() && count < 1) count = 1;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.0f%c", count, kUnits[idx].letter);
  return buf;
}

double eta_seconds(std::uint64_t position, std::optional<std::uint64_t> length, double rate,
                   bool finished) {
  if (finished || !length || !(rate > 0)) return 0;
  // A position past the length leaves 0 steps, not a wrapped difference.
  const std::uint64_t left = *length > position ? *length - position : 0;
  return static_cast<double>(left) / rate;
}

std::string format_per_sec(double rate) {
  // Large because "%.4f" of a huge double can print over 300 digits.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.4f", rate);
  const std::string_view num(buf);
  const std::size_t dot = num.find('.');
  const std::string_view whole = num.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view() : num.substr(dot + 1);
  while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);

  std::string out;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    out += whole[i];
    const std::size_t left = whole.size() - i - 1;
    // A comma goes after every digit with a multiple of three digits still to come.
    if (left > 0 && left % 3 == 0) out += ',';
  }
  if (!frac.empty()) {
    out += '.';
    out += frac;
  }
  return out + "/s";
}

float bar_fraction(std::uint64_t position, std::optional<std::uint64_t> length) {
  if (!length) return 0.0f;
  // A zero length counts as full, while no length at all leaves the bar empty.
  if (*length == 0) return 1.0f;
  if (position == 0) return 0.0f;
  const float f = static_cast<float>(position) / static_cast<float>(*length);
  return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

std::string format_bar(float fraction, std::size_t width, const std::vector<std::string>& chars,
                       std::optional<Style> style, std::optional<Style> todo_style, bool color) {
  // For example a fraction of 0.55 over 10 columns gives a fill of 5.5: 5 done cells, 1 head cell
  // and 4 to-do cells.
  const float fill = fraction * static_cast<float>(width);
  const auto full = static_cast<std::size_t>(fill);
  const std::size_t head = (fill > 0.0f && full < width) ? 1 : 0;
  const std::size_t rest = width - full - head;

  std::string text = repeat(chars.front(), full);
  if (head == 1) {
    // With several head glyphs, the partly filled cell picks one by its share.
    const std::size_t heads = chars.size() >= 2 ? chars.size() - 2 : 0;
    std::size_t pick = 1;
    if (heads > 1) {
      const float part = fill - std::floor(fill);
      const auto step = static_cast<std::size_t>(part * static_cast<float>(heads));
      pick = heads > step ? heads - step : 0;
    }
    text += chars[pick < chars.size() ? pick : chars.size() - 1];
  }
  const std::string todo = repeat(chars.back(), rest);
  // The to-do part is styled on its own first, then the whole bar gets the main style around it.
  text += todo_style ? styled_as(todo, *todo_style, color) : todo;
  return style ? styled_as(text, *style, color) : text;
}

const std::string& spinner_glyph(const std::vector<std::string>& ticks, std::uint64_t tick,
                                 bool finished) {
  if (finished) return ticks.back();
  // With 4 ticks, the running glyph cycles through indices 0, 1, 2, 0, …
  return ticks[tick % (ticks.size() - 1)];
}

}  // namespace qv::progress
