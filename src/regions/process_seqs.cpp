#include "regions/process_seqs.hpp"

#include <optional>

#include "regions/contig_scan.hpp"
#include "regions/exclusive_kmers.hpp"
#include "regions/output_guard.hpp"

namespace qv {

namespace {

// The boundary raises exactly the stage's text.
std::unexpected<IoError> wrap(const IoError& error) { return std::unexpected(IoError::other(error.display())); }

}  // namespace

IoResult<std::vector<ContigRegions>> process_seqs(const ProcessSeqsArgs& args) {
  // Refuse a clobbering output before the long count, not after it; the scan
  // checks again right before it creates the files.
  if (auto ok = check_output_paths(args.reference_path, args.regions_output_path, args.fasta_output_path); !ok)
    return wrap(ok.error());

  std::optional<KmerSet> exclusive;
  {
    auto set = get_exclusive_kmers(args.reference_path, args.sequences_dir, args.k, args.num_threads,
                                   args.max_abundance, args.stop);
    if (!set) return wrap(set.error());
    exclusive.emplace(std::move(*set));
  }
  auto contigs = process_reference_contigs(args.reference_path, *exclusive, args.k, args.min_region_length,
                                           args.regions_output_path, args.fasta_output_path, args.stop);
  exclusive.reset();
  if (!contigs) return wrap(contigs.error());
  return contigs;
}

}  // namespace qv
