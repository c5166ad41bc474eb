#pragma once
// A file created (or truncated) for writing, closed when the value goes.

#include <string>
#include <string_view>

#include "runtime/io_error.hpp"

namespace qv {

class OutputFile {
 public:
  // Created with default permissions (0666 less the umask), truncated if present.
  static IoResult<OutputFile> create(const std::string& path);

  OutputFile(OutputFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes all of `bytes`, retrying short and interrupted writes.
  IoStatus write(std::string_view bytes);

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace qv
