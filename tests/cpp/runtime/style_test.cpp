/*
 * Tests the rule that decides whether output gets colour, based on whether the stream is a
 * terminal and on TERM, NO_COLOR, CLICOLOR and CLICOLOR_FORCE. It also tests the escape sequences
 * styled_as wraps around text. color_rule reads variables through a callback, so the table gives
 * it fake_env over a per-row map instead of the process environment. styled is checked only
 * against styled_as under the process-wide colors_enabled decision.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "runtime/style.hpp"

namespace {

// The environment of one row of the colour table.
thread_local const std::map<std::string, std::string>* t_env = nullptr;

// Looks up `name` in the map the current row put in t_env. A missing key gives nullptr, as an
// unset variable would, so t_env must be set before color_rule runs.
const char* fake_env(const char* name) {
  const auto it = t_env->find(name);
  return it == t_env->end() ? nullptr : it->second.c_str();
}

struct ColorCase {
  bool tty;
  std::map<std::string, std::string> env;
  bool expected;
};

TEST(ColorRule, Table) {
  // CLICOLOR_FORCE set to anything but exactly "0" forces colour, even off a tty or with NO_COLOR
  // set. Otherwise only a tty with a TERM other than "dumb" gets colour, unless NO_COLOR is set or
  // CLICOLOR is exactly "0".
  const ColorCase cases[] = {
      {true, {{"TERM", "xterm"}}, true},
      {true, {}, false},                                       // no TERM
      {true, {{"TERM", "dumb"}}, false},
      {true, {{"TERM", "xterm"}, {"NO_COLOR", ""}}, false},    // set, even empty
      {true, {{"TERM", "xterm"}, {"CLICOLOR", "0"}}, false},
      {true, {{"TERM", "xterm"}, {"CLICOLOR", "00"}}, true},   // only exactly "0"
      {true, {{"TERM", "xterm"}, {"CLICOLOR", "1"}}, true},
      {false, {{"TERM", "xterm"}}, false},
      {false, {{"TERM", "xterm"}, {"CLICOLOR_FORCE", "1"}}, true},
      {false, {{"CLICOLOR_FORCE", "0"}}, false},
      {false, {{"CLICOLOR_FORCE", ""}}, true},                 // anything but "0"
      {true, {{"TERM", "xterm"}, {"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "yes"}}, true},
      {true, {{"TERM", "dumb"}, {"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "0"}}, false},
  };
  for (const ColorCase& c : cases) {
    t_env = &c.env;
    std::string where = c.tty ? "tty" : "file";
    // Map keys iterate sorted, so a row gives a label such as "tty CLICOLOR=0 TERM=xterm" that
    // names its inputs when it fails.
    for (const auto& [k, v] : c.env) where += " " + k + "=" + v;
    EXPECT_EQ(qv::color_rule(c.tty, fake_env), c.expected) << where;
  }
}

TEST(Styled, EscapeCodesInOrder) {
  using qv::Color;
  // The colour code comes before the bold code, and a single reset closes the text.
  EXPECT_EQ(qv::styled_as("[1/3]", qv::kLabel, true), "\x1b[36m\x1b[1m[1/3]\x1b[0m");
  EXPECT_EQ(qv::styled_as("Done.", qv::kDone, true), "\x1b[32m\x1b[1mDone.\x1b[0m");
  EXPECT_EQ(qv::styled_as("WARNING", qv::kWarning, true), "\x1b[33m\x1b[1mWARNING\x1b[0m");
  EXPECT_EQ(qv::styled_as("31", qv::kInput, true), "\x1b[1m31\x1b[0m");
  EXPECT_EQ(qv::styled_as("out.txt", qv::kPath, true), "\x1b[36mout.txt\x1b[0m");
  // A style without bold emits only the colour code before the reset.
  EXPECT_EQ(qv::styled_as("x", qv::Style{Color::Black, false}, true), "\x1b[30mx\x1b[0m");
  // A style that sets nothing adds nothing, not even a reset.
  EXPECT_EQ(qv::styled_as("plain", qv::Style{}, true), "plain");
  // With colours off, the text comes back unchanged.
  EXPECT_EQ(qv::styled_as("[1/3]", qv::kLabel, false), "[1/3]");
}

TEST(Styled, FollowsTheProcessDecision) {
  // Reading the decision twice checks that it stays the same for the whole process.
  const bool on = qv::colors_enabled();
  EXPECT_EQ(qv::colors_enabled(), on);
  // styled also takes a non-string value, rendering the int 42 as the text "42".
  EXPECT_EQ(qv::styled(42, qv::kCount), qv::styled_as("42", qv::kCount, on));
  EXPECT_EQ(qv::styled("Done", qv::kDone), qv::styled_as("Done", qv::kDone, on));
}

}  // namespace
