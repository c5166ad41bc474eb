#pragma once
// Regions conserved in a target group: the reference's candidates, minus
// every k-mer of the neighbours, kept only where enough genomes of the group
// hold them on either strand; then the contig scan.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "regions/conserved_report.hpp"
#include "regions/contig_regions.hpp"
#include "regions/exclusive_kmers.hpp"
#include "regions/process_seqs.hpp"
#include "regions/subtraction_stages.hpp"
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
  GroupSettings group;
};

// The whole run. A group folder without a FASTA file, or an unreadable group
// file, fails it before anything is written; so does a fraction outside
// (0, 1]. Errors that name no file of their own are the reference's.
IoResult<std::vector<ContigRegions>> conserved_regions(const ConservedArgs& args);

// For a run whose files are read elsewhere, each task walking its files
// along the reference index it was sent.

// How many files of `paths` hold, on either strand, the k-mer of each
// position marked in `live`: one count per live position, in position order.
struct GroupCounts {
  std::vector<std::uint32_t> counts;
  std::vector<SkippedFile> skipped;  // in the order of `paths`
};
IoResult<GroupCounts> group_counts(const ReferenceKmers& reference, const SlotMarks& live,
                                   const std::vector<std::string>& paths, StopSource* stop = nullptr,
                                   GzipInput gzip = GzipInput::AsText);

// The codes of the live positions whose count reaches `required`, ascending.
std::vector<std::uint64_t> conserved_codes(const ReferenceKmers& reference, const SlotMarks& live,
                                           std::span<const std::uint64_t> counts, std::size_t required);

}  // namespace qv
