#pragma once
// The subtraction stage split by comparison files: the candidates as a sorted
// array of codes that can be sent anywhere, the hits of a group of files as
// marks over that array's positions, and what stays unmarked.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "regions/kmer_set.hpp"
#include "regions/reference_kmers.hpp"
#include "regions/slot_marks.hpp"
#include "runtime/io_error.hpp"
#include "runtime/stop.hpp"

namespace qv {

// The codes counted at most max_abundance times, ascending.
std::vector<std::uint64_t> candidate_codes(const ReferenceKmers& counts, std::size_t max_abundance);

// A comparison file that could not be read: it contributes no hits.
struct SkippedFile {
  std::string path;
  IoError error;
};

struct GroupHits {
  SlotMarks marks;  // over positions of the candidate array
  std::vector<SkippedFile> skipped;  // in the order of `paths`
};

// The candidates (ascending, distinct) that the files of `paths` hold, read
// num_threads at a time with the same probe as the single-machine run. A
// file is counted only when read to its end.
GroupHits group_hits(std::span<const std::uint64_t> candidates, const std::vector<std::string>& paths,
                     std::size_t k, std::size_t num_threads, StopSource* stop = nullptr,
                     GzipInput gzip = GzipInput::AsText);

// The candidates whose positions are not marked, ascending.
std::vector<std::uint64_t> unmarked_codes(std::span<const std::uint64_t> candidates, const SlotMarks& marks);

// A set holding exactly `codes`, sized to fit them.
KmerSet kmer_set_of(std::span<const std::uint64_t> codes);

}  // namespace qv
