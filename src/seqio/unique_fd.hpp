#pragma once
// Owns one open file descriptor and closes it on every way out; and the one
// way this system opens a file.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/io_error.hpp"
#include "runtime/stop.hpp"

namespace qv {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  // Gives the descriptor up to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  void reset() {
    // close(2) is not retried on EINTR: on Linux the descriptor is released anyway.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// The lowest descriptor a file of ours may take. When the process runs with
// standard input, output or error closed, the next open(2) would return that
// number, and whatever the process then writes to "standard output" (our
// console lines included) would land in the file.
inline constexpr int kFirstFreeDescriptor = 3;

// Takes an open descriptor (-1 with errno set: the failure) and moves it to
// kFirstFreeDescriptor or above, close-on-exec.
inline IoResult<UniqueFd> owned_descriptor(int fd) {
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  UniqueFd owned(fd);
  if (fd >= kFirstFreeDescriptor) return owned;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstFreeDescriptor);
  if (moved < 0) return std::unexpected(IoError::from_errno(errno));
  return UniqueFd(moved);
}

// open(2), retried when a signal interrupts, with O_CLOEXEC and never on a
// standard descriptor; a failure is the OS error.
inline IoResult<UniqueFd> open_descriptor(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return owned_descriptor(fd);
}

// Opens `path` read-only; a failure is the OS error. A FIFO is opened without
// blocking (open(2) would wait for a writer with no way to stop it) and then
// waits for its writer to write or hang up, checking `stop` (may be null)
// between short polls: a decompressor that starts a moment later is read
// whole, and a FIFO that nobody writes waits until the call is stopped, when
// the result is the interrupted error. Reads block as usual afterwards.
IoResult<UniqueFd> open_read_only(const std::string& path, const StopSource* stop = nullptr);

// Writes all of `bytes` to `fd`, retrying short and interrupted writes.
IoStatus write_all(int fd, std::string_view bytes);

// Waits until `fd` has bytes to read or is at its end, checking `stop` (may
// be null) between short polls; the interrupted error once it is stopped.
IoStatus wait_readable(int fd, const StopSource* stop);

}  // namespace qv
