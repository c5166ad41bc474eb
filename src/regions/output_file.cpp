#include "regions/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>

namespace qv {

namespace {

constexpr mode_t kDefaultMode = 0666;  // less the umask, applied by open(2)

// Where the output's bytes end up: through a symbolic link, the file it names.
std::string resolved_destination(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  std::error_code ec;
  const auto target = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : target.string();
}

// A hidden name beside `destination` that no other writer uses: the process
// and a counter, and O_EXCL against a leftover of a killed run.
std::string temporary_name(const std::string& destination) {
  static std::atomic<unsigned long> serial{0};
  const std::filesystem::path dest(destination);
  std::string name(".");
  name += dest.filename().string();
  name += ".quorvex-";
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(serial++);
  return (dest.parent_path() / name).string();
}

}  // namespace

IoResult<OutputFile> OutputFile::create(const std::string& path) {
  struct stat st {};
  std::optional<mode_t> earlier_mode;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(EISDIR));
    if (!S_ISREG(st.st_mode)) {
      auto fd = open_descriptor(path, O_WRONLY | O_CREAT | O_TRUNC, kDefaultMode);
      if (!fd) return std::unexpected(fd.error());
      return OutputFile(std::move(*fd), "", path);
    }
    // The destination must be one we may write, as truncating it required;
    // opening it without O_TRUNC asks that and changes nothing.
    if (auto probe = open_descriptor(path, O_WRONLY); !probe) return std::unexpected(probe.error());
    earlier_mode = st.st_mode & 07777;
  }
  const std::string destination = resolved_destination(path);
  for (unsigned attempt = 0;; ++attempt) {
    std::string temporary = temporary_name(destination);
    auto fd = open_descriptor(temporary, O_WRONLY | O_CREAT | O_EXCL, kDefaultMode);
    if (!fd) {
      if (fd.error().os_code() == EEXIST && attempt < 100) continue;
      return std::unexpected(fd.error());
    }
    OutputFile out(std::move(*fd), std::move(temporary), destination);
    if (earlier_mode && ::fchmod(out.fd_.get(), *earlier_mode) != 0)
      return std::unexpected(IoError::from_errno(errno));
    return out;
  }
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::move(other.fd_);
    temporary_ = std::exchange(other.temporary_, {});
    destination_ = std::move(other.destination_);
  }
  return *this;
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() noexcept {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

IoStatus OutputFile::write(std::string_view bytes) { return write_all(fd_.get(), bytes); }

IoStatus OutputFile::commit() {
  if (temporary_.empty()) return {};
  // close(2) is where some file systems (NFS) report a failed write.
  if (::close(fd_.release()) != 0) return std::unexpected(IoError::from_errno(errno));
  if (::rename(temporary_.c_str(), destination_.c_str()) != 0) return std::unexpected(IoError::from_errno(errno));
  temporary_.clear();
  return {};
}

}  // namespace qv
