#include "regions/exclusive_kmers.hpp"

#include <optional>
#include <vector>

#include "regions/region_messages.hpp"
#include "runtime/panic.hpp"
#include "runtime/pool.hpp"
#include "runtime/progress.hpp"
#include "seqio/fasta_dir.hpp"

namespace qv {

IoResult<ReferenceKmers> count_reference_candidates(const std::string& reference_path, std::size_t k,
                                                   std::size_t max_abundance, StopSource* stop, GzipInput gzip) {
  std::optional<ReferenceKmers> counts;
  {
    Progress spinner = reference_spinner(k);

    auto counted =
        building("the reference k-mer index", [&] { return ReferenceKmers::count(reference_path, k, stop, gzip); });
    if (!counted) return std::unexpected(counted.error());
    finish_reference_spinner(spinner, counted->distinct(), k);
    counts.emplace(std::move(*counted));
  }
  print_candidates_retained(max_abundance, counts->count_at_most(max_abundance));
  return std::move(*counts);
}

IoResult<ExclusivePositions> get_exclusive_kmers(const std::string& reference_path,
                                                 const std::string& sequences_dir, std::size_t k,
                                                 std::size_t num_threads, std::size_t max_abundance,
                                                 Strands strands, StopSource* stop, UnreadableFiles unreadable,
                                                 std::vector<SkippedFile>* skipped, GzipInput gzip) {
  pool::configure(num_threads);

  // The candidates are the codes counted at most max_abundance times. The
  // counts stay as they are, so the workers can probe them read-only and
  // name their hits by position; the exclusive set is picked at the end.
  std::optional<ReferenceKmers> counts;
  {
    auto counted = count_reference_candidates(reference_path, k, max_abundance, stop, gzip);
    if (!counted) return std::unexpected(counted.error());
    counts.emplace(std::move(*counted));
  }

  auto listed = list_fasta_files(sequences_dir, gzip);
  if (!listed) return std::unexpected(listed.error());
  const std::vector<std::string> files = std::move(*listed);

  print_subtraction_start(files.size(), num_threads);
  Progress bar = subtraction_bar(files.size());

  SlotMarks removed(counts->position_count());
  if (auto ok = walk_files({*counts, files, strands, on_unreadable(unreadable), gzip}, &bar, stop, skipped,
                           [&removed](const SlotMarks& hits) { removed.merge(hits); });
      !ok)
    return std::unexpected(ok.error());
  // The exclusive k-mers leave as the places where they end in the
  // reference, a bit a base: the index goes before the contig scan, and no
  // table of codes is made, however many k-mers survive.
  ExclusivePositions exclusive = building("the exclusive k-mer positions", [&] {
    return counts->exclusive_positions(max_abundance, removed);
  });
  counts.reset();

  finish_subtraction(bar, exclusive.distinct);
  return exclusive;
}

}  // namespace qv
