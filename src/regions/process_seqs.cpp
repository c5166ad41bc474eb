/*
 * Finds the reference's exclusive regions in two passes over one reopenable reference: the output
 * paths are checked first, then the exclusive k-mer positions are counted against the comparison
 * sequences, and the contig scan uses them to write the region and FASTA outputs. Every stage
 * error is reported through reference_failure, so one that names no file is blamed on the
 * reference.
 */
#include "regions/process_seqs.hpp"

#include <optional>

#include "regions/contig_scan.hpp"
#include "regions/exclusive_kmers.hpp"
#include "regions/output_guard.hpp"
#include "seqio/rereadable_input.hpp"

namespace qv {

IoError reference_failure(const IoError& error, const std::string& reference_path) {
  return error.about(IoError::Access::Read, reference_path);
}

IoResult<std::vector<ContigRegions>> process_seqs(const ProcessSeqsArgs& args) {
  const auto failed = [&](const IoError& error) {
    return std::unexpected(reference_failure(error, args.reference_path));
  };
  // Refuse a clobbering output before the long count, not after it; the scan
  // checks again right before it creates the files.
  if (auto ok = check_output_paths(args.reference_path, args.regions_output_path, args.fasta_output_path); !ok)
    return std::unexpected(ok.error());

  auto reference = RereadableInput::open(args.reference_path, args.stop);
  if (!reference) return failed(reference.error());

  // Held in an optional so the positions can be dropped right after the scan, not at the end of
  // the function.
  std::optional<ExclusivePositions> exclusive;
  {
    const RegionSettings& s = args.settings;
    auto set = get_exclusive_kmers(reference->path(), args.sequences_dir, s.k, s.num_threads, s.max_abundance,
                                   s.neighbour_strands, args.stop, args.unreadable_files, args.skipped_files,
                                   args.gzip);
    if (!set) return failed(set.error());
    exclusive.emplace(std::move(*set));
  }
  auto contigs = process_reference_contigs(reference->path(), *exclusive, args.settings.k,
                                           args.settings.min_region_length,
                                           args.regions_output_path, args.fasta_output_path, args.stop, args.gzip);
  // Freed before the error check, so both the success and failure paths release it.
  exclusive.reset();
  if (!contigs) return failed(contigs.error());
  return contigs;
}

}  // namespace qv
