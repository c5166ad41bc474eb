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
#include "regions/file_walk.hpp"
#include "regions/reference_kmers.hpp"
#include "regions/slot_marks.hpp"
#include "runtime/stop.hpp"

namespace qv {

struct GroupHits {
  SlotMarks marks;  // over the reference's positions
  std::vector<SkippedFile> skipped;  // in the order of `paths`
};

// The reference k-mers that the files of `paths` hold on `strands`, read on
// the pool (configured by the caller) as the single-machine subtraction reads
// them. A file is counted only when read to its end; one that fails adds
// nothing and is listed in `skipped`. `gzip` says whether a gzip file is
// decoded. A stop ends it with IoError::interrupted().
IoResult<GroupHits> group_hits(const ReferenceKmers& reference, const std::vector<std::string>& paths,
                               Strands strands, StopSource* stop = nullptr, GzipInput gzip = GzipInput::AsText);

// The codes counted at most max_abundance times that `hits` leaves unmarked,
// ascending.
std::vector<std::uint64_t> exclusive_codes(const ReferenceKmers& reference, std::size_t max_abundance,
                                           const SlotMarks& hits);

}  // namespace qv
