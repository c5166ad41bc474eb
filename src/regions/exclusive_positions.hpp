#pragma once
// The exclusive k-mers as places in the reference: a bit for each base at
// which an exclusive k-mer ends, the bases of the records laid end to end in
// file order as the index counted them. The contig scan reads the reference
// again and takes its regions from these bits, so the index (and any table of
// codes) is gone before the scan starts. A digest of the bases lets the scan
// tell a reference that changed between the two reads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "regions/kmer_codes.hpp"
#include "regions/slot_marks.hpp"

namespace qv {

struct ExclusivePositions {
  SlotMarks ends;            // over `bases` positions
  std::size_t bases = 0;
  std::uint64_t digest = 0;  // BasesDigest of the bases
  std::size_t distinct = 0;  // how many distinct exclusive k-mers
};

// A digest of bases as the index keeps them: two bits a base (a byte that is
// no base counts as A), 32 to a word, first base highest, and the count.
class BasesDigest {
 public:
  void feed(std::string_view bases) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(bases.data());
    const std::size_t size = bases.size();
    std::size_t i = 0;
    for (; i < size && (count_ & 31) != 0; ++i) feed_one(bytes[i]);
    // Whole words at once from a word's start.
    for (; size - i >= 32; i += 32, count_ += 32) {
      std::uint32_t not_bases = 0;
      fold(pack_bases32(bytes + i, not_bases));
    }
    for (; i < size; ++i) feed_one(bytes[i]);
  }

  std::size_t count() const { return count_; }

  std::uint64_t value() const {
    std::uint64_t state = state_;
    if ((count_ & 31) != 0) state = folded(state, word_);
    return folded(state, count_);
  }

  // The digest of `n` bases packed in `words` as feed() packs them; bits past
  // the last base are not read.
  static std::uint64_t of_words(std::span<const std::uint64_t> words, std::size_t n) {
    BasesDigest d;
    for (std::size_t w = 0; w < n / 32; ++w) d.fold(words[w]);
    d.count_ = n;
    if ((n & 31) != 0) d.word_ = words[n / 32] & ~(~std::uint64_t{0} >> (2 * (n & 31)));
    return d.value();
  }

 private:
  static std::uint64_t folded(std::uint64_t state, std::uint64_t word) {
    state = (state ^ word) * 0x9E3779B97F4A7C15ull;
    return state ^ (state >> 29);
  }
  void fold(std::uint64_t word) { state_ = folded(state_, word); }

  void feed_one(unsigned char byte) {
    word_ |= std::uint64_t{kBaseCodes[byte] & 3u} << (62 - 2 * (count_ & 31));
    if ((++count_ & 31) == 0) {
      fold(word_);
      word_ = 0;
    }
  }

  std::uint64_t state_ = 0x6A09E667F3BCC908ull;
  std::uint64_t word_ = 0;
  std::size_t count_ = 0;
};

}  // namespace qv
