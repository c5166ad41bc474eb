/*
 * Table-driven tests pin the exact text produced by the qv::progress formatting helpers: elapsed
 * time, rounded time left, rate with thousands separators, column padding and width that skip
 * escape codes, tab expansion, bar geometry with optional colour, and spinner glyphs. Each case
 * calls one free function and compares the result with a literal string, so the tests share no
 * state and need no call order.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/progress_format.hpp"

namespace qp = qv::progress;

namespace {

// Under a day the form is HH:MM:SS; from 86400 seconds a day count comes first, e.g. 90061 = 86400
// + 3600 + 60 + 1 gives "1d 01:01:01".
TEST(ElapsedPrecise, Table) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "00:00:00"},        {67, "00:01:07"},          {3725, "01:02:05"},
      {86399, "23:59:59"},    {86400, "1d 00:00:00"},    {90061, "1d 01:01:01"},
      {93784, "1d 02:03:04"}, {10 * 86400 + 5, "10d 00:00:05"},
  };
  for (const auto& [secs, text] : cases) EXPECT_EQ(qp::format_elapsed_precise(secs), text) << secs;
}

TEST(Eta, Table) {
  // A unit is kept while the value rounds below its limit, then the next unit is rounded: 89.4 s
  // shows 89s, but 89.5 s moves to minutes, and 89.5 / 60 ≈ 1.49 shows "1m"; 127800 s is 35.5 h,
  // the first value shown in days; 10 days is 1.43 weeks, shown "1w". Negative input reads "0s".
  const std::pair<double, const char*> cases[] = {
      {0, "0s"},         {0.4, "0s"},        {0.5, "1s"},       {42, "42s"},
      {89, "89s"},       {89.4, "89s"},      {89.5, "1m"},      {120, "2m"},
      {180, "3m"},       {5369, "89m"},      {5370, "1h"},      {5400, "2h"},
      {127799, "35h"},   {127800, "1d"},     {129600, "2d"},    {9 * 86400, "9d"},
      {10 * 86400, "1w"}, {11 * 86400, "2w"}, {365 * 86400.0, "52w"},
      {548 * 86400.0, "2y"}, {-3, "0s"},
  };
  for (const auto& [secs, text] : cases) EXPECT_EQ(qp::format_eta(secs), text) << secs;
}

TEST(Eta, TimeLeft) {
  // Matches (100 − 10) / 3.0 = 30; a zero rate, no length, a true last argument or a position past
  // the length each yield 0.
  EXPECT_DOUBLE_EQ(qp::eta_seconds(10, 100, 3.0, false), 30.0);
  EXPECT_EQ(qp::eta_seconds(10, 100, 0.0, false), 0.0);
  EXPECT_EQ(qp::eta_seconds(10, std::nullopt, 3.0, false), 0.0);
  EXPECT_EQ(qp::eta_seconds(10, 100, 3.0, true), 0.0);
  EXPECT_EQ(qp::eta_seconds(200, 100, 3.0, false), 0.0);
}

TEST(PerSec, Table) {
  // Commas group thousands and at most four decimals remain with trailing zeros dropped: 0.123456
  // gives 0.1235, 999.99996 rounds up to 1,000 and 0.00004 to 0.
  const std::pair<double, const char*> cases[] = {
      {12.5, "12.5/s"},         {1234, "1,234/s"},        {0, "0/s"},
      {1234567.891, "1,234,567.891/s"}, {999.99996, "1,000/s"}, {0.00004, "0/s"},
      {0.123456, "0.1235/s"},    {100, "100/s"},          {123456, "123,456/s"},
  };
  for (const auto& [rate, text] : cases) EXPECT_EQ(qp::format_per_sec(rate), text) << rate;
}

TEST(Pad, AlignsWithoutCutting) {
  // '>' aligns right, '<' left and '^' centres with the odd space on the right; text wider than
  // the field is never cut.
  EXPECT_EQ(qp::pad("42", '>', 5), "   42");
  EXPECT_EQ(qp::pad("1234", '>', 3), "1234");
  EXPECT_EQ(qp::pad("42", '<', 4), "42  ");
  EXPECT_EQ(qp::pad("42", '^', 5), " 42  ");
  // Escape codes take no columns.
  EXPECT_EQ(qp::pad("\x1b[1mab\x1b[0m", '>', 3), " \x1b[1mab\x1b[0m");
}

TEST(TextWidth, CountsColumns) {
  // The cursor move ESC[3A is skipped like colour codes, and the two-byte é counts as one column.
  EXPECT_EQ(qp::text_width(""), 0u);
  EXPECT_EQ(qp::text_width("abc"), 3u);
  EXPECT_EQ(qp::text_width("\x1b[36m\x1b[1mab\x1b[0m"), 2u);
  EXPECT_EQ(qp::text_width("\xc3\xa9t\xc3\xa9"), 3u);  // "été"
  EXPECT_EQ(qp::text_width("\x1b[3Aup"), 2u);
}

TEST(ExpandTabs, EightSpaces) {
  // Each tab becomes eight spaces whatever its column: "a\t" gives 'a' then eight spaces, not a
  // tab stop at column 8.
  EXPECT_EQ(qp::expand_tabs("a\tb\t"), "a        b        ");
  EXPECT_EQ(qp::expand_tabs("none"), "none");
}

TEST(Bar, Geometry) {
  const auto chars = qp::split_code_points("=>-");
  struct Case {
    std::uint64_t pos;
    std::optional<std::uint64_t> len;
    std::string expected;
  };
  // Fill is fraction × 35, so 5/10 gives 17.5: 17 filled cells, the head in the 18th, 17 empty. A
  // length of 0 counts as done and no length as empty, and every bar stays exactly 35 columns.
  const Case cases[] = {
      {0, 0, std::string(35, '=')},           // length 0 is a full bar
      {7, 0, std::string(35, '=')},
      {0, 10, std::string(35, '-')},
      {5, 10, std::string(17, '=') + ">" + std::string(17, '-')},  // fill 17.5
      {10, 10, std::string(35, '=')},
      {12, 10, std::string(35, '=')},        // clamped
      {1, 1000, ">" + std::string(34, '-')}, // tiny fill still shows the head
      {3, std::nullopt, std::string(35, '-')},
  };
  for (const Case& c : cases) {
    const std::string bar =
        qp::format_bar(qp::bar_fraction(c.pos, c.len), 35, chars, std::nullopt, std::nullopt, false);
    EXPECT_EQ(bar, c.expected) << c.pos << "/" << (c.len ? std::to_string(*c.len) : "none");
    EXPECT_EQ(qp::text_width(bar), 35u);
  }
}

TEST(Bar, SinglePrecisionFraction) {
  // 16777217 is not a float: pos/len rounds up to exactly 1 in single precision.
  EXPECT_EQ(qp::bar_fraction(16777216, 16777217), 1.0f);
}

TEST(Bar, StylesNestTheTodoPart) {
  const auto chars = qp::split_code_points("#>-");
  const qv::Style green{qv::Color::Green, false}, white{qv::Color::White, false};
  // The filled part opens the first style, the empty part opens the second inside it, and two
  // resets close both; a full bar still emits the second style with nothing after it.
  EXPECT_EQ(qp::format_bar(0.5f, 4, chars, green, white, true),
            "\x1b[32m##>\x1b[37m-\x1b[0m\x1b[0m");
  EXPECT_EQ(qp::format_bar(1.0f, 3, chars, green, white, true),
            "\x1b[32m###\x1b[37m\x1b[0m\x1b[0m");
  EXPECT_EQ(qp::format_bar(0.5f, 4, chars, green, white, false), "##>-");
}

TEST(Spinner, TickOrderAndFinishedGlyph) {
  const std::vector<std::string> ticks{"-", "\\", "|", "/"};
  std::string running;
  // Running spinners cycle through every tick but the last, so seven ticks give -\|-\|-; the last
  // glyph appears only once finished, whatever the tick.
  for (std::uint64_t t = 0; t < 7; ++t) running += qp::spinner_glyph(ticks, t, false);
  EXPECT_EQ(running, "-\\|-\\|-");
  EXPECT_EQ(qp::spinner_glyph(ticks, 5, true), "/");
}

}  // namespace
