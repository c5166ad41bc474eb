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

  // What was being done to the file the error names.
  enum class Access { None, Read, Write, List };

  // The same error, naming the file it concerns; an error that already names
  // one keeps it (the innermost stage knows best).
  IoError about(Access access, std::string path) const&;
  IoError about(Access access, std::string path) &&;

  int os_code() const { return os_code_; }  // 0 when not an OS error
  bool is_os_error() const { return os_code_ != 0; }
  const std::string& display() const { return text_; }
  Access access() const { return access_; }
  const std::string& path() const { return path_; }  // empty when none is named

 private:
  IoError(int code, std::string text) : os_code_(code), text_(std::move(text)) {}
  int os_code_;
  std::string text_;
  Access access_ = Access::None;
  std::string path_;
};

template <class T>
using IoResult = std::expected<T, IoError>;

using IoStatus = std::expected<void, IoError>;

// An error result that names `path`; for `return about(...)` in stages.
inline std::unexpected<IoError> failed_on(const IoError& error, IoError::Access access, const std::string& path) {
  return std::unexpected(error.about(access, path));
}

// The description the C library gives for an error number, without the code.
std::string os_error_description(int code);

}  // namespace qv
