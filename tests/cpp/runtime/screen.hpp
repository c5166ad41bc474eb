#pragma once
// A minimal terminal for tests: enough of VT100 to replay what the progress
// display writes (printable text with automatic wrap, CR, LF, cursor up and
// down, erase line; colour codes ignored) and look at the resulting screen.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::testing {

class Screen {
 public:
  explicit Screen(std::size_t width) : width_(width) {}

  void feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        std::size_t j = i + 2;
        std::size_t n = 0;
        bool has_n = false;
        while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') {
          n = n * 10 + static_cast<std::size_t>(bytes[j] - '0');
          has_n = true;
          ++j;
        }
        while (j < bytes.size() && bytes[j] == ';') ++j;
        while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') ++j;
        if (j >= bytes.size()) return;
        command(bytes[j], has_n ? n : 1, has_n);
        i = j;
      } else if (c == '\r') {
        col_ = 0;
        pending_wrap_ = false;
      } else if (c == '\n') {
        ++row_;
        pending_wrap_ = false;
      } else {
        put(c);
      }
    }
  }

  // The screen's rows with trailing spaces removed, and trailing empty rows dropped.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (std::string r : grid_) {
      while (!r.empty() && r.back() == ' ') r.pop_back();
      out.push_back(r);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }
  std::size_t cursor_row() const { return row_; }
  std::size_t cursor_col() const { return col_; }

 private:
  std::string& line(std::size_t r) {
    while (grid_.size() <= r) grid_.emplace_back(width_, ' ');
    return grid_[r];
  }

  void put(char c) {
    if (pending_wrap_) {
      ++row_;
      col_ = 0;
      pending_wrap_ = false;
    }
    line(row_)[col_] = c;
    if (col_ + 1 == width_)
      pending_wrap_ = true;
    else
      ++col_;
  }

  void command(char final, std::size_t n, bool has_n) {
    switch (final) {
      case 'A':
        row_ = row_ >= n ? row_ - n : 0;
        pending_wrap_ = false;
        break;
      case 'B':
        row_ += n;
        pending_wrap_ = false;
        break;
      case 'K':
        if (has_n && n == 2) line(row_).assign(width_, ' ');
        pending_wrap_ = false;
        break;
      default:  // 'm' and anything else: no effect on the text
        break;
    }
  }

  std::size_t width_;
  std::vector<std::string> grid_;
  std::size_t row_ = 0;
  std::size_t col_ = 0;
  bool pending_wrap_ = false;
};

}  // namespace qv::testing
