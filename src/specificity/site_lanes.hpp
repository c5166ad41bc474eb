#pragma once
// Every site of many short oligo patterns in one text: the patterns share the
// SIMD lanes (one pattern of up to 64 letters per 64-bit lane) and the text
// streams past each group of them once. A site is a run of consecutive end
// positions within the limit (one binding place seen through a few
// alignments that differ by an edge indel), given by its best end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "specificity/myers_lanes.hpp"

namespace qv {

inline constexpr std::size_t kMaxSiteOligo = 64;

// One pattern as the kernel reads it: for each text byte, the rows whose
// letter it matches.
struct SitePattern {
  std::array<std::uint64_t, 256> masks{};
  std::size_t length = 0;
  std::size_t limit = 0;  // most edits of a site
};

// A run of ends within the limit, in text positions.
struct SiteRun {
  std::size_t pattern = 0;
  std::size_t first_end = 0;
  std::size_t last_end = 0;
  std::size_t best_end = 0;  // the first end with the smallest distance
  std::size_t best_distance = 0;
  friend bool operator==(const SiteRun&, const SiteRun&) = default;
};

// Appends to `out` the runs of every pattern whose ends lie at or after
// `report_from` in `text`; the text before it only warms the columns up (a
// site within the limit spans at most length + limit bases, so that many
// bases before report_from make the runs there exact). Runs come per group
// of patterns, each in end order.
void site_runs(std::span<const SitePattern> patterns, std::string_view text, std::size_t report_from,
               LaneIsa isa, std::vector<SiteRun>& out);

// Joins runs of one pattern that one text cut in two: `later` follows
// `earlier` when its first end is the next position after earlier's last.
bool join_runs(SiteRun& earlier, const SiteRun& later);

}  // namespace qv
