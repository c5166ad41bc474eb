#pragma once
// A lossless filter for small edit limits. An occurrence within k edits holds
// one of k + 1 disjoint pieces of the pattern unchanged, so the exact hits of
// the pieces mark the only stretches of a target where one can end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "specificity/myers_search.hpp"
#include "specificity/target_index.hpp"

namespace qv {

// Text positions [begin, end).
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

class SeedFilter {
 public:
  // Nothing when the pattern cannot be cut into k + 1 pieces that each hold
  // an all-ACGT word of the index: the filter would not be lossless.
  static std::optional<SeedFilter> plan(std::string_view pattern, std::size_t k,
                                        const TargetIndex& index);

  std::size_t limit() const { return k_; }

  // Disjoint stretches of `text` (target `target` of the index), ascending,
  // outside which no end position has a distance of at most limit(). Searching
  // each stretch from its first byte gives every such end its exact distance.
  void spans(const TargetIndex& index, std::size_t target, std::string_view text,
             std::vector<TextSpan>& out) const;

 private:
  struct Piece {
    std::uint32_t offset;  // first pattern position
    std::uint32_t length;
    std::uint32_t probe;   // offset of the looked-up word inside the piece
    std::uint32_t code;    // its code
  };
  SeedFilter(std::string_view pattern, std::size_t k) : pattern_(pattern), k_(k) {}

  std::string_view pattern_;
  std::size_t k_;
  std::vector<Piece> pieces_;
};

// The first end with the smallest distance within k, searching only `spans`.
std::optional<Occurrence> first_best_in_spans(const MyersPattern& pattern, std::string_view text,
                                              const std::vector<TextSpan>& spans, std::size_t k);

}  // namespace qv
