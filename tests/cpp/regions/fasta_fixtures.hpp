#pragma once
// Test fixtures of the region tests: FASTA files written from (header,
// sequence) records, and the tests' scratch folder.

#include <cstddef>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../scratch_dir.hpp"

namespace qv {

using Records = std::vector<std::pair<std::string, std::string>>;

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
