/*
 * These tests parse progress templates with parse_template and render them against a hand-filled
 * Snapshot, comparing whole output lines, plain and coloured. The templates mirror real scan,
 * subtraction, check and spinner lines, so the expected strings pin field alignment, bar width,
 * style codes and the panic on malformed templates. Snapshot points at its glyph and tick lists,
 * so those lists must outlive each render; the file-level vectors serve that.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/panic.hpp"
#include "runtime/progress_format.hpp"
#include "runtime/progress_template.hpp"

namespace qp = qv::progress;

namespace {

constexpr const char* kSpinner = "{spinner:.cyan} {msg}";
constexpr const char* kSubtract =
    "    {prefix:.bold}  [{elapsed_precise}] {bar:35.cyan/blue} {pos:>3}/{len} files  {eta} "
    "remaining";
constexpr const char* kScan =
    "    {prefix:.bold}  [{elapsed_precise}] {bar:35.cyan/blue} {pos:>5}/{len} contigs  {eta} "
    "remaining";
constexpr const char* kCheck =
    "    {prefix:.bold}  [{elapsed_precise}] {bar:35.green/white} {pos:>5}/{len} primers  {eta} "
    "remaining  ({per_sec})";

const std::vector<std::string> kTicks{"-", "\\", "|", "/"};
const std::vector<std::string> kArrows = qp::split_code_points("=>-");
const std::vector<std::string> kHashes = qp::split_code_points("#>-");

// Fills only what every bar template needs; elapsed time, ETA, prefix and rate keep their
// defaults, which render as 00:00:00, 0s and so on. `chars` must outlive the returned Snapshot.
qp::Snapshot bar_state(std::uint64_t pos, std::uint64_t len, const std::vector<std::string>& chars) {
  qp::Snapshot s;
  s.position = pos;
  s.length = len;
  s.chars = &chars;
  s.ticks = &kTicks;
  return s;
}

// The template is parsed on every call, so a malformed one throws here rather than in render.
std::string render(const char* tmpl, const qp::Snapshot& s, bool color) {
  return qp::render(qp::parse_template(tmpl), s, color);
}

TEST(Template, SpinnerPlainAndColoured) {
  qp::Snapshot s;
  s.ticks = &kTicks;
  s.message = "Reading reference";
  // Tick 1 picks the second glyph "\"; setting finished later switches to the final "/" with the
  // tick unchanged.
  s.tick = 1;
  EXPECT_EQ(render(kSpinner, s, false), "\\ Reading reference");
  EXPECT_EQ(render(kSpinner, s, true), "\x1b[36m\\\x1b[0m Reading reference");
  s.finished = true;
  s.message = "Done";
  EXPECT_EQ(render(kSpinner, s, false), "/ Done");
}

TEST(Template, SubtractionBar) {
  qp::Snapshot s = bar_state(7, 12, kArrows);
  s.prefix = "Subtracting";
  s.elapsed_seconds = 3725;
  s.eta_seconds = 42;
  // 7/12 of 35 columns is 20.4: 20 fills, the head, 14 empty; {pos:>3} turns 7 into "  7" and ETA
  // 42 reads "42s".
  EXPECT_EQ(render(kSubtract, s, false),
            "    Subtracting  [01:02:05] " + std::string(20, '=') + ">" + std::string(14, '-') +
                "   7/12 files  42s remaining");
}

TEST(Template, ScanBarColoured) {
  qp::Snapshot s = bar_state(5, 10, kArrows);
  s.prefix = "Scanning  ";
  s.eta_seconds = 120;
  EXPECT_EQ(render(kScan, s, true),
            "    \x1b[1mScanning  \x1b[0m  [00:00:00] \x1b[36m" + std::string(17, '=') + ">" +
                "\x1b[34m" + std::string(17, '-') + "\x1b[0m\x1b[0m     5/10 contigs  2m remaining");
}

TEST(Template, CheckBarEdges) {
  // Length 0: a full bar and 0/0.
  qp::Snapshot s = bar_state(0, 0, kHashes);
  s.prefix = "Checking  ";
  s.per_sec = 1234;
  // ETA left at its default prints "0s", and per_sec 1234 prints "1,234/s".
  EXPECT_EQ(render(kCheck, s, false), "    Checking    [00:00:00] " + std::string(35, '#') +
                                          "     0/0 primers  0s remaining  (1,234/s)");
  // A position wider than the field is shown whole.
  s = bar_state(123456, 200000, kHashes);
  s.prefix = "Checking  ";
  s.elapsed_seconds = 90061;
  s.eta_seconds = 89;
  s.per_sec = 12.5;
  const std::string line = render(kCheck, s, false);
  // Elapsed 90061 switches to the day form, and 123456 overruns its five-column field whole.
  EXPECT_NE(line.find("[1d 01:01:01]"), std::string::npos) << line;
  EXPECT_NE(line.find(" 123456/200000 primers  89s remaining  (12.5/s)"), std::string::npos)
      << line;
}

TEST(Template, PosAlignment) {
  qp::Snapshot s = bar_state(42, 100, kArrows);
  EXPECT_EQ(render("[{pos:>5}]", s, false), "[   42]");
  s.position = 1234;
  EXPECT_EQ(render("[{pos:>3}]", s, false), "[1234]");
}

TEST(Template, BadTemplatesPanic) {
  // Covers an unknown key, an unclosed brace, a stray closing brace, an unknown style and a
  // non-numeric width; each throws qv::Panic from parsing alone.
  for (const char* bad : {"{nope}", "{msg", "msg}", "{msg:.sparkly}", "{pos:>x}"}) {
    EXPECT_THROW(qp::parse_template(bad), qv::Panic) << bad;
  }
}

}  // namespace
