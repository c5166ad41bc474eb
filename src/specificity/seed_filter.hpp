#pragma once
// The search behind the seed filter (piece_seeds.hpp): only in the stretches
// of a target where the seed hits say an occurrence can end.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "specificity/myers_search.hpp"

namespace qv {

// Text positions [begin, end).
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// The first end with the smallest distance within k, searching only `spans`
// (disjoint and ascending, each from its first byte; join_spans gives such).
std::optional<Occurrence> first_best_in_spans(const MyersPattern& pattern, std::string_view text,
                                              const std::vector<TextSpan>& spans, std::size_t k);

}  // namespace qv
