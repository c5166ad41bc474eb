/*
 * Runs one group's share of the subtraction and turns merged marks into exclusive codes.
 * group_hits ORs each file's SlotMarks into one set sized to the reference's positions, and
 * exclusive_codes reads the candidates that stay unmarked.
 */
#include "regions/subtraction_stages.hpp"

#include <algorithm>

namespace qv {

IoResult<GroupHits> group_hits(const ReferenceKmers& reference, const std::vector<std::string>& paths,
                               Strands strands, StopSource* stop, GzipInput gzip) {
  GroupHits out{SlotMarks(reference.position_count()), {}};
  // Unreadable files are collected rather than ending the walk. Since merge is a bitwise OR, the
  // order in which files finish does not change the result.
  if (auto ok = walk_files({reference, paths, strands, OnUnreadable::Collect, gzip}, nullptr, stop, &out.skipped,
                           [&out](const SlotMarks& hits) { out.marks.merge(hits); });
      !ok)
    return std::unexpected(ok.error());
  return out;
}

std::vector<std::uint64_t> exclusive_codes(const ReferenceKmers& reference, std::size_t max_abundance,
                                           const SlotMarks& hits) {
  std::vector<std::uint64_t> codes = reference.unmarked_candidates(max_abundance, hits);
  // Sorting gives ascending order whatever order unmarked_candidates returns.
  std::sort(codes.begin(), codes.end());
  return codes;
}

}  // namespace qv
