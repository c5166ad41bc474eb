#pragma once
// The subtraction split by comparison files, for runs whose files are read
// elsewhere: the reference's index travels packed (ReferenceKmers::packed),
// each group of files walks it exactly as the single-machine run does, and
// the marks of the groups, merged, leave the exclusive codes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "regions/exclusive_kmers.hpp"
#include "regions/reference_kmers.hpp"
#include "regions/slot_marks.hpp"
#include "runtime/stop.hpp"

namespace qv {

struct GroupHits {
  SlotMarks marks;  // over the reference's positions
  std::vector<SkippedFile> skipped;  // in the order of `paths`
};

// The reference k-mers that the files of `paths` hold, read num_threads at a
// time with ReferenceKmers::file_hits. A file is counted only when read to
// its end; one that fails adds nothing and is listed in `skipped`. `gzip`
// says whether a gzip file is decoded.
GroupHits group_hits(const ReferenceKmers& reference, const std::vector<std::string>& paths,
                     std::size_t num_threads, StopSource* stop = nullptr, GzipInput gzip = GzipInput::AsText);

// The codes counted at most max_abundance times that `hits` leaves unmarked,
// ascending.
std::vector<std::uint64_t> exclusive_codes(const ReferenceKmers& reference, std::size_t max_abundance,
                                           const SlotMarks& hits);

}  // namespace qv
