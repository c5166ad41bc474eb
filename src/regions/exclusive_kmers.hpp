#pragma once
// Stages [1/3] and [2/3] of region discovery: the reference's k-mers seen at
// most max_abundance times, minus every k-mer of the comparison genomes.

#include <cstddef>
#include <string>
#include <vector>

#include "regions/exclusive_positions.hpp"
#include "regions/file_walk.hpp"
#include "regions/reference_kmers.hpp"
#include "regions/region_messages.hpp"
#include "runtime/progress.hpp"
#include "runtime/io_error.hpp"
#include "runtime/stop.hpp"
#include "seqio/gzip_input.hpp"

namespace qv {

// Configures the worker pool with num_threads. A comparison file removes the
// k-mers it holds on `strands`. Fails with the I/O error of
// reading the reference or listing sequences_dir; a comparison file that
// cannot be read is handled as `unreadable` says, and with Skip it is added
// to `skipped` (when given) in listing order. Throws Panic for k > 31 and for
// a failure on the extraction thread. `gzip` says whether gzip files are
// listed in sequences_dir and decoded, the reference's included.
IoResult<ExclusivePositions> get_exclusive_kmers(const std::string& reference_path,
                                                 const std::string& sequences_dir, std::size_t k,
                                                 std::size_t num_threads, std::size_t max_abundance,
                                                 Strands strands, StopSource* stop = nullptr,
                                                 UnreadableFiles unreadable = UnreadableFiles::Skip,
                                                 std::vector<SkippedFile>* skipped = nullptr,
                                                 GzipInput gzip = GzipInput::AsText);

// Stage [1/3], shared by the single-machine run and a run whose comparison
// files are read elsewhere: counts every k-mer of the reference under its
// spinner, then prints how many are counted at most max_abundance times (the
// candidates). The stage's lines are in region_messages.hpp.
IoResult<ReferenceKmers> count_reference_candidates(const std::string& reference_path, std::size_t k,
                                                    std::size_t max_abundance, StopSource* stop = nullptr,
                                                    GzipInput gzip = GzipInput::AsText);

}  // namespace qv
