#pragma once
// The lossless seed filter, looked up from the candidates' side: an
// occurrence within k edits holds one of k + 1 disjoint pieces of the pattern
// unchanged. One word of each piece, for every pattern of a check (both
// strands), goes into a small table; each target streams past it once, and
// each word that is found and whose whole piece matches marks a stretch of
// the target where an occurrence within the pattern's seed limit can end.
// The table holds a few words per pattern, so it stays in the cache whatever
// the size of the targets, and nothing is built per target.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "specificity/seed_filter.hpp"

namespace qv {

// A stretch of one pattern's target where an occurrence can end.
struct PatternSpan {
  std::uint32_t pattern = 0;
  TextSpan span;
};

class PieceSeeds {
 public:
  // Words of this many upper-case A/C/G/T bytes, 2 bits a base.
  static constexpr unsigned kWord = 12;
  // Words looked up at most every this many text positions.
  static constexpr std::size_t kMaxStride = 8;

  // The seed limit for a pattern of `length` bytes: pieces hold four words
  // in a row, so that the text is looked up at every fourth position at
  // least; a larger limit would cut the lookups more than the settled
  // targets save.
  static std::size_t max_limit(std::size_t length) {
    return length / (kWord + 3) > 0 ? length / (kWord + 3) - 1 : 0;
  }

  // patterns[i] with its seed limit limits[i]; a pattern is seeded when it
  // can be cut into limit + 1 pieces that each hold `stride` all-ACGT words
  // in a row.
  PieceSeeds(const std::vector<std::string_view>& patterns, const std::vector<std::size_t>& limits);

  bool seeded(std::size_t pattern) const { return seeded_[pattern]; }
  bool any() const { return !pieces_.empty(); }

  // Appends the stretches of the piece hits whose word starts in [lo, hi)
  // of `text`, unsorted, for every seeded pattern.
  void hits(std::string_view text, std::size_t lo, std::size_t hi, std::vector<PatternSpan>& out) const;

 private:
  struct Piece {
    std::uint32_t code;     // code of the looked-up word
    std::uint32_t pattern;
    std::uint32_t offset;   // first pattern position of the piece
    std::uint32_t length;
    std::uint32_t probe;    // offset of the word inside the piece
  };
  std::vector<std::string_view> patterns_;
  std::vector<std::size_t> limits_;
  std::vector<bool> seeded_;
  std::vector<Piece> pieces_;          // sorted by code
  std::size_t stride_ = 1;
  std::vector<std::uint64_t> filter_;  // one bit per hashed code
  unsigned filter_shift_ = 0;
};

// Sorts a pattern's stretches and joins those that overlap or touch.
void join_spans(std::vector<TextSpan>& spans);

}  // namespace qv
