#pragma once
// Test fixtures of the region tests: a scratch folder and FASTA files
// written from (header, sequence) records.

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace qv {

using Records = std::vector<std::pair<std::string, std::string>>;

// A folder of its own under the temporary folder, removed with it.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix)
      : path_(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// `width` 0 writes each sequence on one line.
inline void write_fasta(const std::string& path, const Records& records, std::size_t width) {
  std::ofstream out(path, std::ios::binary);
  for (const auto& [header, seq] : records) {
    out << '>' << header << '\n';
    if (width == 0) {
      out << seq << '\n';
      continue;
    }
    for (std::size_t i = 0; i < seq.size(); i += width) out << seq.substr(i, width) << '\n';
  }
}

}  // namespace qv
