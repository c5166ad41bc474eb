#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qv {

// A stretch of a reference contig covered by exclusive k-mers: 0-based start,
// exclusive end, and the contig's bytes in between in their original case.
struct Region {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string subsequence;
};

// All regions of one reference contig, in increasing start order.
struct ContigRegions {
  std::string header;
  std::vector<Region> regions;
  std::size_t sequence_length = 0;
};

}  // namespace qv
