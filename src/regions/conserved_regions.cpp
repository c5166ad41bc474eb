#include "regions/conserved_regions.hpp"

#include <optional>

#include "regions/conserved_counter.hpp"
#include "regions/conserved_probe.hpp"
#include "regions/conserved_rule.hpp"
#include "regions/conserved_walk.hpp"
#include "regions/output_guard.hpp"
#include "regions/region_messages.hpp"
#include "runtime/pool.hpp"
#include "seqio/fasta_dir.hpp"
#include "seqio/rereadable_input.hpp"

namespace qv {

IoResult<std::vector<ContigRegions>> conserved_regions(const ConservedArgs& args) {
  const ProcessSeqsArgs& job = args.search;
  const auto failed = [&](const IoError& error) {
    return failed_on(error, IoError::Access::Read, job.reference_path);
  };
  if (!valid_fraction(args.min_fraction)) return std::unexpected(IoError::other("min_fraction must lie in (0, 1]"));
  if (auto ok = check_output_paths(job.reference_path, job.regions_output_path, job.fasta_output_path); !ok)
    return std::unexpected(ok.error());
  // The group first: a run that cannot show conservation ends before the long passes.
  auto group_files = list_fasta_files(args.group_dir);
  if (!group_files) return failed_on(group_files.error(), IoError::Access::List, args.group_dir);
  if (group_files->empty())
    return failed_on(IoError::other("no FASTA file in the group folder"), IoError::Access::Read, args.group_dir);
  const std::size_t required = required_files(args.min_fraction, group_files->size());

  auto reference = RereadableInput::open(job.reference_path, job.stop);
  if (!reference) return failed(reference.error());
  pool::configure(job.num_threads);

  std::optional<ReferenceKmers> counts;
  {
    auto counted = count_reference_candidates(reference->path(), job.k, job.max_abundance, job.stop);
    if (!counted) return failed(counted.error());
    counts.emplace(std::move(*counted));
  }
  auto neighbours = list_fasta_files(job.sequences_dir);
  if (!neighbours) return failed(neighbours.error());

  // The subtraction, with the plain run's lines; the candidates it leaves
  // are live.
  std::vector<std::uint64_t> live;
  {
    print_subtraction_start(neighbours->size(), job.num_threads);
    Progress bar = subtraction_bar(neighbours->size());
    SlotMarks removed(counts->position_count());
    const OnUnreadable on = job.unreadable_files == UnreadableFiles::Stop ? OnUnreadable::Stop : OnUnreadable::Warn;
    const ReferenceKmers& reference = *counts;
    const FileReader read = [&reference, strands = args.neighbour_strands](const std::string& path,
                                                                            const StopSource* s) {
      return reference.file_hits(path, strands, s);
    };
    if (auto ok = walk_files({*neighbours, read, on}, &bar, job.stop, job.skipped_files,
                             [&removed](const SlotMarks& hits) { removed.merge(hits); });
        !ok)
      return failed(ok.error());
    live = counts->unmarked_candidates(job.max_abundance, removed);
    finish_subtraction(bar, live.size());
  }
  counts.reset();

  // The group pass: one more count for every live candidate a group file holds.
  std::vector<std::uint64_t> kept;
  {
    const LiveKmers lookup = building("the live k-mer lookup", [&] { return LiveKmers(live, job.k); });
    ConservedCounter counter(live.size());
    print_group_start(group_files->size(), job.num_threads, required);
    Progress bar = group_bar(group_files->size());
    const FileReader read = [&lookup](const std::string& path, const StopSource* s) {
      return lookup.file_marks(path, s);
    };
    if (auto ok = walk_files({*group_files, read, OnUnreadable::Stop}, &bar, job.stop, nullptr,
                             [&counter](const SlotMarks& hits) { counter.add(hits); });
        !ok)
      return failed(ok.error());
    const std::vector<std::uint64_t> wide(counter.counts().begin(), counter.counts().end());
    kept = codes_reaching(live, wide, required);
    finish_group_pass(bar, kept.size(), required, group_files->size());
  }
  std::optional<KmerSet> conserved;
  conserved.emplace(building("the conserved k-mer set", [&] { return kmer_set_of(kept); }));

  const ConservedGroup group{args.group_dir, group_files->size(), args.min_fraction, required,
                             args.neighbour_strands};
  auto contigs = scan_conserved_contigs(reference->path(), *conserved, job.k, job.min_region_length,
                                        job.regions_output_path, job.fasta_output_path, group, job.stop);
  if (!contigs) return failed(contigs.error());
  return contigs;
}

IoResult<GroupHits> strand_hits(const ReferenceKmers& reference, const std::vector<std::string>& paths,
                                Strands strands, StopSource* stop) {
  GroupHits out{SlotMarks(reference.position_count()), {}};
  const FileReader read = [&reference, strands](const std::string& path, const StopSource* s) {
    return reference.file_hits(path, strands, s);
  };
  if (auto ok = walk_files({paths, read, OnUnreadable::Collect}, nullptr, stop, &out.skipped,
                           [&out](const SlotMarks& hits) { out.marks.merge(hits); });
      !ok)
    return std::unexpected(ok.error());
  return out;
}

IoResult<GroupCounts> group_counts(std::span<const std::uint64_t> codes, std::size_t k,
                                   const std::vector<std::string>& paths, StopSource* stop) {
  const LiveKmers lookup(codes, k);
  ConservedCounter counter(codes.size());
  GroupCounts out;
  const FileReader read = [&lookup](const std::string& path, const StopSource* s) {
    return lookup.file_marks(path, s);
  };
  if (auto ok = walk_files({paths, read, OnUnreadable::Collect}, nullptr, stop, &out.skipped,
                           [&counter](const SlotMarks& hits) { counter.add(hits); });
      !ok)
    return std::unexpected(ok.error());
  out.counts = counter.counts();
  return out;
}

}  // namespace qv
