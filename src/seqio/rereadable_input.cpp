/*
 * Gives each pass of a stage a path it can open again: a regular file or block device is used as
 * given, and any other input is read once to its end into an anonymous in-memory file whose
 * /proc/self/fd path the passes open instead. The copy's descriptor is held by the result.
 */
#include "seqio/rereadable_input.hpp"

#include <sys/mman.h>
#include <sys/stat.h>

#include <memory>

namespace qv {

namespace {

constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

// stat follows symbolic links, so a link to a regular file reopens too.
bool reopens(const std::string& path) {
  struct stat st {};
  // A path that cannot be examined is left to the passes, which report it.
  if (::stat(path.c_str(), &st) != 0) return true;
  return S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
}

}  // namespace

IoResult<RereadableInput> RereadableInput::open(const std::string& path, const StopSource* stop) {
  if (reopens(path)) return RereadableInput(UniqueFd(), path, path);
  auto source = open_read_only(path, stop);
  if (!source) return std::unexpected(source.error());
  auto copy = owned_descriptor(::memfd_create("quorvex-input", MFD_CLOEXEC));
  if (!copy) return std::unexpected(copy.error());
  const auto buffer = std::make_unique_for_overwrite<char[]>(kCopyChunk);
  for (;;) {
    // Waiting first lets `stop` end a pipe whose writer stalls, where a bare read would block.
    if (auto ready = wait_readable(source->get(), stop); !ready) return std::unexpected(ready.error());
    const ssize_t got = ::read(source->get(), buffer.get(), kCopyChunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (got == 0) break;
    if (auto ok = write_all(copy->get(), std::string_view(buffer.get(), static_cast<std::size_t>(got))); !ok)
      return std::unexpected(ok.error());
  }
  // This path stays openable only while `copy` is open, which the returned object keeps.
  std::string copy_path = "/proc/self/fd/" + std::to_string(copy->get());
  return RereadableInput(std::move(*copy), std::move(copy_path), path);
}

}  // namespace qv
