/*
 * Tests the pure parts of terminal drawing: rows a line occupies at a given width, splitting text
 * into lines, the escape bytes that erase the last frame and draw the next, and the width used
 * when a descriptor has no window size. compose_frame takes the rows drawn before, lines to print
 * above, the new frame's lines and the width, and returns the bytes plus the rows the frame now
 * fills.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "runtime/progress_terminal.hpp"

namespace qp = qv::progress;

namespace {

TEST(Rows, CountedFromTheWidth) {
  // Colour codes take no columns, 93 columns at width 40 need 3 rows, and even an empty line takes
  // one row.
  EXPECT_EQ(qp::rows_of("", 80), 1u);
  EXPECT_EQ(qp::rows_of(std::string(80, 'x'), 80), 1u);
  EXPECT_EQ(qp::rows_of(std::string(81, 'x'), 80), 2u);
  EXPECT_EQ(qp::rows_of("\x1b[36m" + std::string(80, 'x') + "\x1b[0m", 80), 1u);
  EXPECT_EQ(qp::rows_of(std::string(93, 'x'), 40), 3u);
}

TEST(SplitLines, LikePrintln) {
  using V = std::vector<std::string>;
  // Empty text is one empty line, a trailing newline adds none, and "\r\n" is a single break.
  EXPECT_EQ(qp::split_lines(""), V{""});
  EXPECT_EQ(qp::split_lines("a"), V{"a"});
  EXPECT_EQ(qp::split_lines("a\n"), V{"a"});
  EXPECT_EQ(qp::split_lines("a\r\nb\n\nc"), (V{"a", "b", "", "c"}));
}

TEST(Frame, FirstDrawPadsTheRow) {
  const auto f = qp::compose_frame(0, {}, {"abc"}, 10);
  EXPECT_EQ(f.bytes, "abc       ");
  EXPECT_EQ(f.rows, 1u);
}

TEST(Frame, ErasesPreviousRowsBeforeDrawing) {
  const auto f = qp::compose_frame(3, {}, {"xy"}, 4);
  // With three old rows: up two to the top, clear each row while stepping down, up two again, then
  // draw "xy" padded to width 4.
  EXPECT_EQ(f.bytes,
            "\x1b[2A"
            "\r\x1b[2K\x1b[1B\r\x1b[2K\x1b[1B\r\x1b[2K"
            "\x1b[2A"
            "xy  ");
  EXPECT_EQ(f.rows, 1u);
}

TEST(Frame, LinesAboveAreNotCounted) {
  const auto f = qp::compose_frame(1, {"note"}, {"bar"}, 8);
  // A line printed above clears the current row, writes its text and a newline, and is left out of
  // rows, which count only the frame.
  EXPECT_EQ(f.bytes, "\r\x1b[2Knote\nbar     ");
  EXPECT_EQ(f.rows, 1u);
}

TEST(Frame, ClearingLeavesNothing) {
  const auto f = qp::compose_frame(2, {}, {}, 80);
  // With no new frame the cursor ends on the top cleared row.
  EXPECT_EQ(f.bytes, "\x1b[1A\r\x1b[2K\x1b[1B\r\x1b[2K\x1b[1A");
  EXPECT_EQ(f.rows, 0u);
}

TEST(Frame, WrappedAndExactLines) {
  // 13 columns on a 10-column terminal: two rows, the second padded.
  auto f = qp::compose_frame(0, {}, {std::string(13, 'x')}, 10);
  EXPECT_EQ(f.rows, 2u);
  EXPECT_EQ(f.bytes, std::string(13, 'x') + std::string(7, ' '));
  // A line that fills its row exactly gets no padding that would spill over.
  f = qp::compose_frame(0, {}, {std::string(10, 'x')}, 10);
  EXPECT_EQ(f.rows, 1u);
  EXPECT_EQ(f.bytes, std::string(10, 'x'));
}

TEST(Width, FallsBackTo80) {
  // A pipe has no window size.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_EQ(qp::terminal_width(fds[0]), 80u);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
