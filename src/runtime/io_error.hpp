#pragma once
// The one error value that travels from the stages up to the Python boundary.

#include <expected>
#include <string>

namespace qv {

class IoError {
 public:
  // An operating-system failure, shown as "<description> (os error N)".
  static IoError from_errno(int code);
  // A line that is not valid UTF-8.
  static IoError invalid_utf8();
  // A call stopped early on request (Ctrl-C); the boundary raises the
  // interpreter's own exception instead of this one.
  static IoError interrupted();
  // Any other failure, shown as its message alone. The drivers wrap stage
  // errors this way so that the Python side sees exactly the stage's text.
  static IoError other(std::string message);

  int os_code() const { return os_code_; }  // 0 when not an OS error
  bool is_os_error() const { return os_code_ != 0; }
  const std::string& display() const { return text_; }

 private:
  IoError(int code, std::string text) : os_code_(code), text_(std::move(text)) {}
  int os_code_;
  std::string text_;
};

template <class T>
using IoResult = std::expected<T, IoError>;

using IoStatus = std::expected<void, IoError>;

// The description the C library gives for an error number, without the code.
std::string os_error_description(int code);

}  // namespace qv
