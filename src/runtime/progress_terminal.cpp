/*
 * Measures the terminal and turns an element's lines into redraw bytes. compose_frame moves the
 * cursor to the top of the rows it drew last time and clears them. It then prints the kept `above`
 * lines and the element's lines. It counts with rows_of only the element's wrapped rows, so the
 * next call erases just those.
 */
#include "runtime/progress_terminal.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include "runtime/progress_format.hpp"

namespace qv::progress {

namespace {

constexpr std::size_t kFallbackWidth = 80;

void cursor_up(std::string& out, std::size_t rows) {
  if (rows > 0) out += "\x1b[" + std::to_string(rows) + "A";
}

}  // namespace

std::size_t terminal_width(int fd) {
  winsize size{};
  // A failed query or a zero column count falls back to 80 columns.
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kFallbackWidth;
  return size.ws_col;
}

std::size_t rows_of(std::string_view line, std::size_t width) {
  const std::size_t columns = text_width(line);
  if (width == 0) width = kFallbackWidth;
  if (columns == 0) return 1;
  // Ceiling division: at width 80, a line of 80 columns takes 1 row and one of 81 takes 2.
  return (columns - 1) / width + 1;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

Frame compose_frame(std::size_t previous_rows, const std::vector<std::string>& above,
                    const std::vector<std::string>& lines, std::size_t width) {
  if (width == 0) width = kFallbackWidth;
  Frame frame;
  std::string& out = frame.bytes;
  if (previous_rows > 0) {
    cursor_up(out, previous_rows - 1);
    // For 3 previous rows: up 2, then clear, down, clear, down, clear, and up 2 again, so printing
    // starts on the top row.
    for (std::size_t i = 0; i < previous_rows; ++i) {
      out += "\r\x1b[2K";
      if (i + 1 < previous_rows) out += "\x1b[1B";
    }
    cursor_up(out, previous_rows - 1);
  }

  bool first = true;
  std::size_t last_columns = 0;
  bool any = false;
  auto put = [&](const std::string& line) {
    if (!first) out += '\n';
    first = false;
    out += line;
    last_columns = text_width(line);
    any = true;
  };
  for (const std::string& line : above) put(line);
  for (const std::string& line : lines) {
    put(line);
    frame.rows += rows_of(line, width);
  }
  if (any) {
    // A line that exactly fills its rows already leaves the cursor at the
    // right edge; padding it would spill a blank row nobody counts.
    const std::size_t used = last_columns % width;
    // At width 80, a 30-column last line gets 50 spaces, an 80-column one none, and an empty one
    // 80.
    if (last_columns == 0 || used != 0) out.append(width - used, ' ');
  }
  return frame;
}

}  // namespace qv::progress
