#pragma once
// A way to see everything a reader yields, and the tests' scratch folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../scratch_dir.hpp"
#include "seqio/fasta_reader.hpp"

namespace qv::testing {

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
