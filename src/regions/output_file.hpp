#pragma once
// One output file, written whole or not at all.

#include <string>
#include <string_view>
#include <utility>

#include "runtime/io_error.hpp"
#include "seqio/unique_fd.hpp"

namespace qv {

class OutputFile {
 public:
  // An output for `path`. A regular file, or a path where nothing exists yet,
  // is written to a hidden temporary file beside it (through a symbolic link,
  // beside the file the link names), which commit() renames over the
  // destination: until then the destination keeps its earlier content, and a
  // file never committed is removed with this value. So an interrupted or
  // failed run leaves the earlier output whole, and two runs writing one path
  // leave one of their outputs, not a mix. The new file gets the mode of the
  // file it replaces, or the default one (0666 less the umask). Anything else
  // (a terminal, a pipe, /dev/null, /dev/stdout) cannot be replaced and is
  // opened and written directly, as before. Failures are those that creating
  // or truncating `path` would have had (a missing folder, a destination that
  // is a directory or not writable).
  static IoResult<OutputFile> create(const std::string& path);

  OutputFile(OutputFile&& other) noexcept
      : fd_(std::move(other.fd_)),
        temporary_(std::exchange(other.temporary_, {})),
        destination_(std::move(other.destination_)) {}
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes all of `bytes`, retrying short and interrupted writes.
  IoStatus write(std::string_view bytes);

  // Puts the written file in place of the destination; nothing to do for a
  // direct output.
  IoStatus commit();

 private:
  OutputFile(UniqueFd fd, std::string temporary, std::string destination)
      : fd_(std::move(fd)), temporary_(std::move(temporary)), destination_(std::move(destination)) {}
  void discard() noexcept;

  UniqueFd fd_;
  std::string temporary_;    // empty once committed, and for a direct output
  std::string destination_;  // what the temporary file replaces
};

}  // namespace qv
