#pragma once
// Scratch directories and a way to see everything a reader yields.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "seqio/fasta_reader.hpp"

namespace qv::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv_seqio_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

  std::string write(const std::string& name, const std::string& bytes) const {
    const auto file = path_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

// Every item up to the end of iteration, as "header|sequence" for a record and
// "error: <text>" for an error. Stops after `limit` items so that a reader
// that never ends fails the test instead of hanging it.
inline std::vector<std::string> drain(MultiFastaReader& reader, std::size_t limit = 100000) {
  std::vector<std::string> items;
  while (auto item = reader.next()) {
    if (*item) {
      items.push_back((*item)->header + "|" + (*item)->sequence);
    } else {
      items.push_back("error: " + item->error().display());
    }
    if (items.size() >= limit) break;
  }
  // The end is sticky.
  EXPECT_FALSE(reader.next().has_value());
  return items;
}

inline std::vector<std::string> drain_file(const std::string& path) {
  auto reader = MultiFastaReader::open(path);
  if (!reader) return {"open error: " + reader.error().display()};
  return drain(*reader);
}

}  // namespace qv::testing
