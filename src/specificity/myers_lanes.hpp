#pragma once
// Several patterns searched over one text at once, one per SIMD lane, each
// with its own limit. For every pattern the result is the same as
// first_best_occurrence: the first end with the smallest distance.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "specificity/myers_search.hpp"

namespace qv {

enum class LaneIsa { Scalar, Avx2, Avx512 };

// The widest instruction set this processor runs.
LaneIsa best_lane_isa();
bool lane_isa_supported(LaneIsa isa);

struct LaneQuery {
  const MyersPattern* pattern = nullptr;
  std::size_t limit = 0;
};

// out[i] receives the answer for queries[i]; `isa` must be supported.
void first_best_in_lanes(std::span<const LaneQuery> queries, std::string_view text,
                         std::span<std::optional<Occurrence>> out, LaneIsa isa);

}  // namespace qv
