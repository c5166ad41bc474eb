/*
 * Finds reference regions whose k-mers no neighbour file holds but enough files of a group do.
 * conserved_regions runs the whole job in order. It checks the arguments and the group folder,
 * counts the reference candidates, and subtracts neighbour hits into a live bitmap. It then
 * tallies, per group file, the live positions with ConservedCounter, keeps those that reach the
 * required count, and scans the reference contigs against the resulting k-mer set. group_counts
 * and conserved_codes expose the tally and the threshold as separate steps, both indexed in
 * live-position order.
 */
#include "regions/conserved_regions.hpp"

#include <algorithm>
#include <bit>
#include <optional>

#include "regions/conserved_counter.hpp"
#include "regions/conserved_rule.hpp"
#include "regions/file_walk.hpp"
#include "regions/output_guard.hpp"
#include "regions/region_messages.hpp"
#include "runtime/pool.hpp"
#include "seqio/fasta_dir.hpp"
#include "seqio/rereadable_input.hpp"

namespace qv {

namespace {

// The codes of the positions marked in `kept`, as the contig scan looks
// them up.
KmerSet codes_of(const ReferenceKmers& reference, const SlotMarks& kept) {
  KmerSet set(kept.count());
  const auto words = kept.words();
  for (std::size_t w = 0; w < words.size(); ++w)
    for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1)
      set.insert(reference.code_at((w << 6) + static_cast<std::size_t>(std::countr_zero(bits))));
  return set;
}

// Walking a record reverse-complemented costs a lookup per k-mer whenever
// the group genome runs the other way from the reference: more than the
// forward walk by several times. When few candidates are live, the reverse
// strand is instead looked up among them, in a set that stays in cache.
constexpr std::size_t kReverseLookupLimit = std::size_t{1} << 18;

std::optional<KmerSet> reverse_lookup_set(const ReferenceKmers& reference, const SlotMarks& live) {
  // Above the limit no set is built, and the walk gets a null pointer instead.
  if (live.count() > kReverseLookupLimit) return std::nullopt;
  return codes_of(reference, live);
}

}  // namespace

IoResult<std::vector<ContigRegions>> conserved_regions(const ConservedArgs& args) {
  const ProcessSeqsArgs& job = args.search;
  const auto failed = [&](const IoError& error) {
    return std::unexpected(reference_failure(error, job.reference_path));
  };
  // The fraction is checked before any file is opened.
  if (!valid_fraction(args.group.min_conserved)) return std::unexpected(IoError::other("min_fraction must lie in (0, 1]"));
  if (auto ok = check_output_paths(job.reference_path, job.regions_output_path, job.fasta_output_path); !ok)
    return std::unexpected(ok.error());
  // The group first: a run that cannot show conservation ends before the long passes.
  auto group_files = list_fasta_files(args.group_dir, job.gzip);
  if (!group_files) return failed_on(group_files.error(), IoError::Access::List, args.group_dir);
  if (group_files->empty())
    return failed_on(IoError::other("no FASTA file in the group folder"), IoError::Access::Read, args.group_dir);
  const std::size_t required = required_files(args.group.min_conserved, group_files->size());

  // The reference is read twice, once for counting and once for the contig scan, both through
  // reference->path().
  auto reference = RereadableInput::open(job.reference_path, job.stop);
  if (!reference) return failed(reference.error());
  pool::configure(job.settings.num_threads);

  // Kept in an optional so that it can be reset before the contig scan and free its memory.
  std::optional<ReferenceKmers> counts;
  {
    auto counted = count_reference_candidates(reference->path(), job.settings.k, job.settings.max_abundance, job.stop, job.gzip);
    if (!counted) return failed(counted.error());
    counts.emplace(std::move(*counted));
  }
  auto neighbours = list_fasta_files(job.sequences_dir, job.gzip);
  if (!neighbours) return failed(neighbours.error());

  // The subtraction, with the plain run's lines; what it leaves is live.
  std::optional<SlotMarks> live;
  {
    print_subtraction_start(neighbours->size(), job.settings.num_threads);
    Progress bar = subtraction_bar(neighbours->size());
    SlotMarks removed(counts->position_count());
    // Neighbour files are read on the configured strands. Unreadable files are handled as the job
    // asks and reported into job.skipped_files, and each file's hits are merged into removed.
    if (auto ok = walk_files({*counts, *neighbours, job.settings.neighbour_strands, on_unreadable(job.unreadable_files),
                              job.gzip},
                             &bar, job.stop, job.skipped_files,
                             [&removed](const SlotMarks& hits) { removed.merge(hits); });
        !ok)
      return failed(ok.error());
    // Live positions are the candidates within max_abundance that no neighbour file marked.
    live.emplace(counts->unmarked_candidate_marks(job.settings.max_abundance, removed));
    finish_subtraction(bar, live->count());
  }

  // The group pass: one more count at every live position a group file holds.
  SlotMarks kept;
  {
    // The reverse set has to be built from live before live is moved into the counter.
    const std::optional<KmerSet> wanted = reverse_lookup_set(*counts, *live);
    ConservedCounter counter(std::move(*live));
    // Only the emptied optional is left after the move, so it is dropped here.
    live.reset();
    print_group_start(group_files->size(), job.settings.num_threads, required);
    Progress bar = group_bar(group_files->size());
    // Group files are read on both strands, and the first unreadable file ends the run, unlike
    // group_counts, which collects unreadable files and goes on.
    if (auto ok = walk_files({*counts, *group_files, Strands::Both, OnUnreadable::Stop, job.gzip, wanted ? &*wanted : nullptr},
                             &bar, job.stop, nullptr,
                             [&counter](const SlotMarks& hits) { counter.add(hits); });
        !ok)
      return failed(ok.error());
    // kept marks each live position whose count is at least required.
    kept = counter.reaching(required);
    finish_group_pass(bar, kept.count(), required, group_files->size());
  }
  std::optional<KmerSet> conserved;
  conserved.emplace(building("the conserved k-mer set", [&] { return codes_of(*counts, kept); }));
  // The counts are no longer needed once the conserved set holds the codes, so they are freed
  // before the scan.
  counts.reset();

  const ConservedGroup group{args.group_dir, group_files->size(), args.group.min_conserved, required,
                             job.settings.neighbour_strands};
  auto contigs = scan_conserved_contigs(reference->path(), *conserved, job.settings.k, job.settings.min_region_length,
                                        job.regions_output_path, job.fasta_output_path, group, job.stop,
                                        job.gzip);
  if (!contigs) return failed(contigs.error());
  return contigs;
}

IoResult<GroupCounts> group_counts(const ReferenceKmers& reference, const SlotMarks& live,
                                   const std::vector<std::string>& paths, StopSource* stop, GzipInput gzip) {
  const std::optional<KmerSet> wanted = reverse_lookup_set(reference, live);
  // live is copied here, not moved, because it belongs to the caller.
  ConservedCounter counter(live);
  GroupCounts out;
  if (auto ok = walk_files({reference, paths, Strands::Both, OnUnreadable::Collect, gzip, wanted ? &*wanted : nullptr},
                           nullptr, stop, &out.skipped,
                           [&counter](const SlotMarks& hits) { counter.add(hits); });
      !ok)
    return std::unexpected(ok.error());
  // One count per live position, in position order, copied out of the counter.
  out.counts = counter.counts();
  return out;
}

std::vector<std::uint64_t> conserved_codes(const ReferenceKmers& reference, const SlotMarks& live,
                                           std::span<const std::uint64_t> counts, std::size_t required) {
  std::vector<std::uint64_t> codes;
  const auto words = live.words();
  std::size_t i = 0;
  for (std::size_t w = 0; w < words.size(); ++w)
    for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1, ++i)
      if (i < counts.size() && counts[i] >= required)
        codes.push_back(reference.code_at((w << 6) + static_cast<std::size_t>(std::countr_zero(bits))));
  std::sort(codes.begin(), codes.end());
  return codes;
}

}  // namespace qv
