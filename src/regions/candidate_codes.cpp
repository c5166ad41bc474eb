/*
 * Splits the subtraction across groups of comparison files. candidate_codes turns the reference
 * counts into a sorted array of codes. group_hits reads a list of files in parallel and marks
 * which array positions they hold. unmarked_codes and kmer_set_of turn the marks back into the
 * surviving codes and a lookup set. Marks are by position in the candidate array, so the same
 * array must go to both group_hits and unmarked_codes.
 */
#include "regions/candidate_codes.hpp"

#include <algorithm>
#include <mutex>
#include <optional>

#include "regions/exclusive_kmers.hpp"
#include "runtime/pool.hpp"

namespace qv {

std::vector<std::uint64_t> candidate_codes(const ReferenceKmers& counts, std::size_t max_abundance) {
  // An empty mark set removes nothing, so every code within max_abundance is returned.
  std::vector<std::uint64_t> codes = counts.unmarked_candidates(max_abundance, SlotMarks(counts.position_count()));
  std::sort(codes.begin(), codes.end());
  return codes;
}

GroupHits group_hits(std::span<const std::uint64_t> candidates, const std::vector<std::string>& paths,
                     std::size_t k, std::size_t num_threads, StopSource* stop, GzipInput gzip) {
  pool::configure(num_threads);
  // The count table is what the single-machine probe reads; every candidate
  // is in it once.
  KmerCounts table(candidates.size());
  for (std::uint64_t code : candidates) table.add(code);

  SlotMarks slots(table.slot_count());
  // There is one failure slot per file, so workers write to them without a lock. Only the merge
  // into slots is locked.
  std::vector<std::optional<IoError>> failures(paths.size());
  std::mutex merge;
  pool::parallel_for(
      paths.size(),
      [&](std::size_t i) {
        // Files that have not started once stop is requested add no hits and no failure.
        if (stop_requested(stop)) return;
        auto hits = file_hits(paths[i], table, k, nullptr, gzip);
        if (!hits) {
          failures[i] = hits.error();
          return;
        }
        std::lock_guard lock(merge);
        slots.merge(*hits);
      },
      stop);

  // Translates the table's slot marks into positions of the candidate array by looking up each
  // candidate's slot.
  GroupHits out{SlotMarks(candidates.size()), {}};
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (slots.marked(table.find(candidates[i]))) out.marks.mark(i);
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (failures[i]) out.skipped.push_back({paths[i], *failures[i]});
  return out;
}

std::vector<std::uint64_t> unmarked_codes(std::span<const std::uint64_t> candidates, const SlotMarks& marks) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (!marks.marked(i)) out.push_back(candidates[i]);
  return out;
}

KmerSet kmer_set_of(std::span<const std::uint64_t> codes) {
  KmerSet set(codes.size());
  for (std::uint64_t code : codes) set.insert(code);
  return set;
}

}  // namespace qv
