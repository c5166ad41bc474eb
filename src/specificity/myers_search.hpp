#pragma once
// Approximate search of a whole pattern anywhere in a text under the edit
// distance: Myers' bit-vector algorithm in block form, with Ukkonen's cut-off
// on the blocks in use. Bytes match only themselves; the check folds letter
// case on both sides before any search (letter_case.hpp), so the column step
// stays one table load.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qv {

// End of an occurrence: index of its last text byte, and its edit distance.
struct Occurrence {
  std::size_t end = 0;
  std::size_t distance = 0;
  friend bool operator==(const Occurrence&, const Occurrence&) = default;
};

// A pattern cut into 64-position blocks, each with a 256-entry mask table.
// Built once, read-only afterwards, reusable for any number of texts.
class MyersPattern {
 public:
  // Throws Panic("Pattern is empty") for an empty pattern.
  explicit MyersPattern(std::string_view pattern);

  std::size_t length() const { return length_; }
  std::size_t blocks() const { return block_last_bit_.size(); }
  // Bit t set when position t of block b holds byte c.
  std::uint64_t mask(std::size_t block, unsigned char c) const { return peq_[block * 256 + c]; }
  const std::uint64_t* masks() const { return peq_.data(); }  // block b, byte c at b * 256 + c
  const std::uint64_t* last_bits() const { return block_last_bit_.data(); }
  std::uint64_t last_bit(std::size_t block) const { return block_last_bit_[block]; }
  // Rows in block b (64 except possibly the last).
  std::size_t rows(std::size_t block) const;

 private:
  std::vector<std::uint64_t> peq_;
  std::vector<std::uint64_t> block_last_bit_;
  std::size_t length_ = 0;
};

// One left-to-right pass over a text; next() yields every end position j with
// D(j) <= k, in increasing order of j. It may be abandoned at any point.
class MyersSearch {
 public:
  MyersSearch(const MyersPattern& pattern, std::string_view text, std::size_t k);

  std::optional<Occurrence> next();

  // Lowers the limit for the rest of the text; cells known to exceed the old
  // limit exceed the new one too, so the cut-off stays exact.
  void tighten(std::size_t k);

 private:
  const MyersPattern* pattern_;
  std::string_view text_;
  std::size_t pos_ = 0;
  std::int64_t k_;
  std::size_t last_ = 0;  // index of the last block in use
  std::vector<std::uint64_t> pv_, mv_;
  std::vector<std::int64_t> score_;  // bottom row of each block
};

// The first end with the smallest distance within k, or nothing: each hit
// lowers the limit below its own distance.
std::optional<Occurrence> first_best_occurrence(const MyersPattern& pattern, std::string_view text,
                                                std::size_t k);

// Calls on_hit(Occurrence) for every occurrence, in order; stops early when
// on_hit returns false.
template <class OnHit>
void for_each_occurrence(const MyersPattern& pattern, std::string_view text, std::size_t k,
                         OnHit&& on_hit) {
  MyersSearch search(pattern, text, k);
  while (auto hit = search.next()) {
    if (!on_hit(*hit)) return;
  }
}

}  // namespace qv
