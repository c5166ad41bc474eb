#include "seqio/unique_fd.hpp"

#include <poll.h>
#include <sys/stat.h>

namespace qv {

namespace {

// How long one wait lasts before the stop is checked.
constexpr int kPollMillis = 50;

}  // namespace

IoStatus write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (n == 0) return std::unexpected(IoError::from_errno(EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

IoStatus wait_readable(int fd, const StopSource* stop) {
  pollfd watched{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&watched, 1, kPollMillis);
    if (ready > 0) return {};
    if (ready < 0 && errno != EINTR) return std::unexpected(IoError::from_errno(errno));
    if (stop_check(stop)) return std::unexpected(IoError::interrupted());
  }
}

IoResult<UniqueFd> open_read_only(const std::string& path, const StopSource* stop) {
  auto fd = open_descriptor(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return fd;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
  // Until a writer has opened the FIFO, poll reports nothing (not even a
  // hang-up); data or a writer that came and went both end the wait.
  if (S_ISFIFO(st.st_mode)) {
    if (auto waited = wait_readable(fd->get(), stop); !waited) return std::unexpected(waited.error());
  }
  const int flags = ::fcntl(fd->get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd->get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return std::unexpected(IoError::from_errno(errno));
  }
  return fd;
}

}  // namespace qv
