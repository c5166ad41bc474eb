#pragma once
// One bit per slot of a k-mer table: which of its codes a comparison file
// holds. A file's hits travel as marks over the read-only candidate table,
// a fixed eighth of a byte per slot however large the file.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace qv {

class SlotMarks {
 public:
  SlotMarks() = default;
  explicit SlotMarks(std::size_t slots) : words_((slots + 63) / 64, 0) {}
  // Marks as they travel: 64 slots a word, slot 0 in the lowest bit of word 0.
  explicit SlotMarks(std::vector<std::uint64_t> words) : words_(std::move(words)) {}
  std::span<const std::uint64_t> words() const { return words_; }

  void mark(std::size_t slot) { words_[slot >> 6] |= std::uint64_t{1} << (slot & 63); }
  // Marks slot first + t for every bit t set in `bits`.
  void mark_bits(std::size_t first, std::uint64_t bits) {
    const std::size_t w = first >> 6;
    const unsigned offset = first & 63;
    words_[w] |= bits << offset;
    if (offset != 0 && (bits >> (64 - offset)) != 0) words_[w + 1] |= bits >> (64 - offset);
  }

  bool marked(std::size_t slot) const { return (words_[slot >> 6] >> (slot & 63)) & 1; }

  // Adds every mark of `other`, which covers the same table.
  void merge(const SlotMarks& other) {
    for (std::size_t i = 0; i < words_.size(); ++i) words_[i] |= other.words_[i];
  }

  std::size_t count() const {
    std::size_t n = 0;
    for (std::uint64_t w : words_) n += static_cast<std::size_t>(std::popcount(w));
    return n;
  }

 private:
  std::vector<std::uint64_t> words_;
};

}  // namespace qv
