#pragma once
// An input file that every pass of a multi-pass stage can open again.

#include <string>

#include "runtime/io_error.hpp"
#include "runtime/stop.hpp"
#include "seqio/unique_fd.hpp"

namespace qv {

class RereadableInput {
 public:
  // A regular file (or block device) is its own path. Anything else, a pipe
  // such as /dev/stdin or a shell's <(zcat ref.fa.gz) above all, would be used
  // up by the first pass and read as empty by the next: its bytes are copied
  // once, unchanged, into an anonymous in-memory file, and path() names that
  // copy, so each pass reads what the first one did. The copy waits for a
  // FIFO's writer and stops with `stop` (may be null) as every open does.
  // Errors are those of opening and reading `path`; they name no file.
  static IoResult<RereadableInput> open(const std::string& path, const StopSource* stop);

  // What the passes open: the given path, or the copy's.
  const std::string& path() const { return path_; }
  // The path as given, for messages.
  const std::string& given() const { return given_; }

 private:
  RereadableInput(UniqueFd copy, std::string path, std::string given)
      : copy_(std::move(copy)), path_(std::move(path)), given_(std::move(given)) {}
  UniqueFd copy_;  // the in-memory copy, when there is one
  std::string path_;
  std::string given_;
};

}  // namespace qv
