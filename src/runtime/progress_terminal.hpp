#pragma once
// Turning an element's lines into the bytes that redraw it in place.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::progress {

// Columns of the terminal on `fd`; 80 when it cannot tell.
std::size_t terminal_width(int fd);

// Rows a line takes on a terminal `width` columns wide (an empty line one).
std::size_t rows_of(std::string_view line, std::size_t width);

// Lines of a text, the way println splits them: at '\n', a trailing '\r'
// dropped, no empty line after a final '\n'; an empty text is one empty line.
std::vector<std::string> split_lines(std::string_view text);

struct Frame {
  std::string bytes;
  std::size_t rows = 0;  // rows of the element, to erase next time
};

// One redraw: erase the `previous_rows` rows of the last draw, print the
// `above` lines (they stay and are not erased again), then the element's
// `lines`, and fill the last row so that later output starts on a new row.
Frame compose_frame(std::size_t previous_rows, const std::vector<std::string>& above,
                    const std::vector<std::string>& lines, std::size_t width);

}  // namespace qv::progress
