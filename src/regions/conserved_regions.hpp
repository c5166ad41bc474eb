#pragma once
// Regions conserved in a target group: the reference's candidates, minus
// every k-mer of the neighbours, kept only where enough genomes of the group
// hold them on either strand; then the contig scan.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "regions/candidate_codes.hpp"
#include "regions/conserved_report.hpp"
#include "regions/contig_regions.hpp"
#include "regions/exclusive_kmers.hpp"
#include "regions/process_seqs.hpp"
#include "regions/reference_kmers.hpp"
#include "runtime/io_error.hpp"
#include "runtime/stop.hpp"

namespace qv {

struct ConservedArgs {
  // The plain search: reference, neighbours (sequences_dir), k, threads,
  // minimum length, outputs, abundance, stop, and what an unreadable
  // neighbour does.
  ProcessSeqsArgs search;
  // The group's folder; each of its FASTA files must be read whole.
  std::string group_dir;
  // In (0, 1]: a k-mer stays when ceil(fraction x files) group files hold it.
  double min_fraction = 1.0;
  Strands neighbour_strands = Strands::Forward;
};

// The whole run. A group folder without a FASTA file, or an unreadable group
// file, fails it before anything is written; so does a fraction outside
// (0, 1]. Errors that name no file of their own are the reference's.
IoResult<std::vector<ContigRegions>> conserved_regions(const ConservedArgs& args);

// For a run whose files are read elsewhere: how many of the files of `paths`
// hold each of `codes` (k-mers of `reference`), on `strands`, read on the
// pool. A file that cannot be read adds nothing and is listed in `skipped`.
struct CodeCounts {
  std::vector<std::uint32_t> counts;  // in the order of `codes`
  std::vector<SkippedFile> skipped;   // in the order of `paths`
};
IoResult<CodeCounts> count_codes_in_files(const ReferenceKmers& reference, std::span<const std::uint64_t> codes,
                                          const std::vector<std::string>& paths, Strands strands,
                                          StopSource* stop = nullptr);

}  // namespace qv
