#include "seqio/line_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "seqio/utf8.hpp"

namespace qv {

LineReader::LineReader(UniqueFd fd, std::size_t buffer_size)
    : fd_(std::move(fd)),
      buf_(std::make_unique_for_overwrite<char[]>(buffer_size)),
      capacity_(buffer_size) {
  // Only a hint for read-ahead; a descriptor that is not a file ignores it.
  ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

IoResult<std::size_t> LineReader::fill() {
  if (pos_ < end_) return end_ - pos_;
  for (;;) {
    const ssize_t got = ::read(fd_.get(), buf_.get(), capacity_);
    if (got >= 0) {
      pos_ = 0;
      end_ = static_cast<std::size_t>(got);
      return end_;
    }
    if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
  }
}

IoResult<std::size_t> LineReader::read_line(std::string& out) {
  const std::size_t start = out.size();
  IoResult<std::size_t> status = 0;
  for (;;) {
    auto avail = fill();
    if (!avail) {
      status = std::unexpected(avail.error());
      break;
    }
    if (*avail == 0) break;
    const char* from = buf_.get() + pos_;
    const auto* lf = static_cast<const char*>(std::memchr(from, '\n', *avail));
    const std::size_t take = lf ? static_cast<std::size_t>(lf - from) + 1 : *avail;
    out.append(from, take);
    pos_ += take;
    if (lf) break;
  }
  // Validated once per line, so a character split across two refills is whole.
  if (!is_valid_utf8(std::string_view(out).substr(start))) {
    out.resize(start);
    if (status) status = std::unexpected(IoError::invalid_utf8());
    return status;
  }
  if (status) status = out.size() - start;
  return status;
}

}  // namespace qv
