#pragma once
// Stages [1/3] and [2/3] of region discovery: the reference's k-mers seen at
// most max_abundance times, minus every k-mer of the comparison genomes.

#include <cstddef>
#include <string>
#include <vector>

#include "regions/kmer_set.hpp"
#include "regions/reference_kmers.hpp"
#include "regions/region_messages.hpp"
#include "runtime/progress.hpp"
#include "runtime/io_error.hpp"
#include "runtime/stop.hpp"

namespace qv {

// A comparison file that could not be read: it contributes no hits.
struct SkippedFile {
  std::string path;
  IoError error;
};

// What the subtraction does with a comparison file it cannot read.
enum class UnreadableFiles {
  // A WARNING line on the terminal, and the run goes on without the file.
  Skip,
  // The run ends with the file's error, naming it; the files being read stop
  // part-way and no further file is started.
  Stop,
};

// Configures the worker pool with num_threads. Fails with the I/O error of
// reading the reference or listing sequences_dir; a comparison file that
// cannot be read is handled as `unreadable` says, and with Skip it is added
// to `skipped` (when given) in listing order. Throws Panic for k > 31 and for
// a failure on the extraction thread.
IoResult<KmerSet> get_exclusive_kmers(const std::string& reference_path, const std::string& sequences_dir,
                                      std::size_t k, std::size_t num_threads, std::size_t max_abundance,
                                      StopSource* stop = nullptr, UnreadableFiles unreadable = UnreadableFiles::Skip,
                                      std::vector<SkippedFile>* skipped = nullptr);

// Stage [1/3], shared by the single-machine run and a run whose comparison
// files are read elsewhere: counts every k-mer of the reference under its
// spinner, then prints how many are counted at most max_abundance times (the
// candidates). The stage's lines are in region_messages.hpp.
IoResult<ReferenceKmers> count_reference_candidates(const std::string& reference_path, std::size_t k,
                                                    std::size_t max_abundance, StopSource* stop = nullptr);

}  // namespace qv
