#pragma once
// LF-terminated lines from one open file, read through a fixed buffer.

#include <cstddef>
#include <memory>
#include <string>

#include "runtime/io_error.hpp"
#include "seqio/unique_fd.hpp"

namespace qv {

class LineReader {
 public:
  LineReader(UniqueFd fd, std::size_t buffer_size);

  // Appends the next line, through its LF or up to the end of the file, to
  // `out` and returns the number of bytes appended; 0 means end of file.
  // A line that is not valid UTF-8 is consumed but not appended. On an OS read
  // error the valid bytes read before it stay appended.
  IoResult<std::size_t> read_line(std::string& out);

 private:
  // Refills an exhausted buffer; returns the number of unread bytes (0 at end
  // of file). Reads interrupted by a signal are retried.
  IoResult<std::size_t> fill();

  UniqueFd fd_;
  std::unique_ptr<char[]> buf_;
  std::size_t capacity_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

}  // namespace qv
