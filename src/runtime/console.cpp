#include "runtime/console.hpp"

#include <unistd.h>

#include <cerrno>

namespace qv {

namespace {

// Whole lines must not interleave with other writers mid-line, so the text
// goes out in as few system calls as the kernel allows. Errors other than
// interruption are dropped: there is nowhere left to report them.
void write_all(int fd, std::string_view text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void print_stdout(std::string_view text) { write_all(1, text); }

void print_stderr(std::string_view text) { write_all(2, text); }

}  // namespace qv
