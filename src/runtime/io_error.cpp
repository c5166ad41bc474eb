/*
 * Builds IoError values: OS failures keep their errno and a "(os error N)" suffix, all others
 * carry code 0.
 */
#include "runtime/io_error.hpp"

#include <errno.h>
#include <string.h>

namespace qv {

std::string os_error_description(int code) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  // A null result falls back to a fixed text.
  return text ? std::string(text) : std::string("Unknown error");
}

IoError IoError::from_errno(int code) {
  return IoError(code, os_error_description(code) + " (os error " + std::to_string(code) + ")");
}

IoError IoError::invalid_utf8() { return IoError(0, "stream did not contain valid UTF-8"); }

IoError IoError::interrupted() { return from_errno(EINTR); }

IoError IoError::other(std::string message) { return IoError(0, std::move(message)); }

// Copies the error and then defers to the rvalue overload.
IoError IoError::about(Access access, std::string path) const& { return IoError(*this).about(access, std::move(path)); }

IoError IoError::about(Access access, std::string path) && {
  // Only the first path given is kept, so later calls from outer stages leave it unchanged.
  if (access_ == Access::None) {
    access_ = access;
    path_ = std::move(path);
  }
  return std::move(*this);
}

}  // namespace qv
