#include "regions/subtraction_stages.hpp"

#include <algorithm>
#include <mutex>
#include <optional>

#include "runtime/pool.hpp"

namespace qv {

GroupHits group_hits(const ReferenceKmers& reference, const std::vector<std::string>& paths,
                     std::size_t num_threads, StopSource* stop, GzipInput gzip) {
  pool::configure(num_threads);
  GroupHits out{SlotMarks(reference.position_count()), {}};
  std::vector<std::optional<IoError>> failures(paths.size());
  std::mutex merge;
  pool::parallel_for(
      paths.size(),
      [&](std::size_t i) {
        if (stop_requested(stop)) return;
        auto hits = reference.file_hits(paths[i], stop, gzip);
        if (!hits) {
          failures[i] = hits.error();
          return;
        }
        std::lock_guard lock(merge);
        out.marks.merge(*hits);
      },
      stop);
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (failures[i]) out.skipped.push_back({paths[i], *failures[i]});
  return out;
}

std::vector<std::uint64_t> exclusive_codes(const ReferenceKmers& reference, std::size_t max_abundance,
                                           const SlotMarks& hits) {
  std::vector<std::uint64_t> codes = reference.unmarked_candidates(max_abundance, hits);
  std::sort(codes.begin(), codes.end());
  return codes;
}

}  // namespace qv
