#pragma once
// How many bits of a bitmap are set before each of its words, so that the
// rank of a set bit (how many set bits precede it) costs one read and a
// popcount: a dense number for each set bit, to index an array of values
// kept only for those.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

template <class Count>
class BitRanks {
 public:
  BitRanks() = default;
  explicit BitRanks(const std::vector<std::uint64_t>& words) : before_(words.size()) {
    Count set = 0;
    for (std::size_t w = 0; w < words.size(); ++w) {
      before_[w] = set;
      set += static_cast<Count>(std::popcount(words[w]));
    }
    total_ = set;
  }

  // Set bits of `words` (those counted) before bit j.
  std::size_t rank(const std::uint64_t* words, std::size_t j) const {
    const std::uint64_t below = (std::uint64_t{1} << (j & 63)) - 1;
    return static_cast<std::size_t>(before_[j >> 6]) + static_cast<std::size_t>(std::popcount(words[j >> 6] & below));
  }

  std::size_t total() const { return static_cast<std::size_t>(total_); }

 private:
  std::vector<Count> before_;
  Count total_ = 0;
};

}  // namespace qv
