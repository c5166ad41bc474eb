/*
 * Checks, before any output is created, that neither output path names the reference file and that
 * the two outputs do not name one file. Existing files are compared by the device and inode that
 * stat gives, so a hard or symbolic link to the same file still matches. Paths that do not exist
 * yet are compared by their weakly canonical names.
 */
#include "regions/output_guard.hpp"

#include <filesystem>
#include <optional>
#include <sys/stat.h>

#include "runtime/path_quote.hpp"

namespace qv {

namespace {

struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileId&) const = default;
};

// Empty when stat fails, so a path that does not exist yet never matches by id.
std::optional<FileId> file_id(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// Two paths of files that do not exist yet still meet if they resolve to the
// same name (./a and a, or through a symbolic link to the folder).
bool same_future_file(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ea, eb;
  const auto ca = std::filesystem::weakly_canonical(a, ea);
  const auto cb = std::filesystem::weakly_canonical(b, eb);
  return !ea && !eb && ca == cb;
}

}  // namespace

IoStatus check_output_paths(const std::string& reference_path, const std::string& report_path,
                            const std::string& fasta_path) {
  const auto reference = file_id(reference_path);
  for (const std::string* out : {&report_path, &fasta_path}) {
    // Testing `reference` first matters: two missing files would both be nullopt and compare
    // equal.
    if (reference && file_id(*out) == reference)
      return failed_on(IoError::other("Output path " + quoted_path(*out) + " is the reference file " +
                                      quoted_path(reference_path) + "; refusing to overwrite it"),
                       IoError::Access::Write, *out);
  }
  const auto report = file_id(report_path);
  // The same guard against two nullopts; same_future_file covers outputs not created yet.
  if ((report && report == file_id(fasta_path)) || same_future_file(report_path, fasta_path))
    return failed_on(IoError::other("Output paths " + quoted_path(report_path) + " and " + quoted_path(fasta_path) +
                                    " name the same file; refusing to write both outputs into it"),
                     IoError::Access::Write, fasta_path);
  return {};
}

}  // namespace qv
