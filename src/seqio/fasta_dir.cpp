#include "seqio/fasta_dir.hpp"

#include <dirent.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>

#include "seqio/fasta_reader.hpp"
#include "seqio/unique_fd.hpp"

namespace qv {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The text after the last '.', or nothing when the name has no '.' or its
// only '.' is the leading one of a hidden name.
std::optional<std::string_view> extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool is_fasta_name(std::string_view name, GzipInput gzip) {
  static constexpr std::array<std::string_view, 4> kExtensions{"fa", "fna", "fas", "fasta"};
  static constexpr std::string_view kGzipSuffix = ".gz";
  // "x.fa.gz" is read as "x.fa" is, once decoded; ".fa.gz" is hidden as ".fa" is.
  if (gzip == GzipInput::Decoded && name.ends_with(kGzipSuffix)) name.remove_suffix(kGzipSuffix.size());
  const auto ext = extension_of(name);
  if (!ext) return false;
  for (std::string_view accepted : kExtensions) {
    if (*ext == accepted) return true;
  }
  return false;
}

std::string join_path(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

IoResult<std::vector<std::string>> list_fasta_files(const std::string& dir, GzipInput gzip) {
  auto fd = open_descriptor(dir, O_RDONLY | O_DIRECTORY);
  if (!fd) return failed_on(fd.error(), IoError::Access::List, dir);
  DirHandle handle(::fdopendir(fd->get()));
  if (!handle) return failed_on(IoError::from_errno(errno), IoError::Access::List, dir);
  fd->release();  // the listing owns it now
  std::vector<std::string> paths;
  // A failing readdir ends the listing like its end does: unreadable entries
  // are passed over without notice.
  while (const dirent* entry = ::readdir(handle.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (is_fasta_name(name, gzip)) paths.push_back(join_path(dir, name));
  }
  return paths;
}

IoResult<std::vector<SeqRecord>> load_records(const std::string& path, const std::string& shown,
                                              const StopSource* stop, GzipInput gzip) {
  std::vector<SeqRecord> records;
  auto reader = MultiFastaReader::open(path, stop, gzip);
  if (!reader) return failed_on(reader.error(), IoError::Access::Read, shown);
  while (auto item = reader->next()) {
    if (!*item) return failed_on(item->error(), IoError::Access::Read, shown);
    SeqRecord& record = records.emplace_back(std::move(**item));
    // The records stay in memory while they are searched; growth slack of up
    // to 2x per sequence is not worth keeping.
    if (record.sequence.capacity() - record.sequence.size() > record.sequence.size() / 8) {
      record.sequence.shrink_to_fit();
    }
  }
  return records;
}

}  // namespace qv
