/*
 * Counts, for each live position, how many added mark sets hit it, keeping one counter per set bit
 * of the live bitmap. The constructor records how many live bits come before each word. A
 * position's counter index is that prefix plus the live bits below it in its own word.
 */
#include "regions/conserved_counter.hpp"

#include <bit>

namespace qv {

ConservedCounter::ConservedCounter(SlotMarks live) : live_(std::move(live)) {
  const auto words = live_.words();
  before_.resize(words.size());
  std::size_t total = 0;
  for (std::size_t w = 0; w < words.size(); ++w) {
    before_[w] = total;
    total += static_cast<std::size_t>(std::popcount(words[w]));
  }
  counts_.assign(total, 0);
}

std::size_t ConservedCounter::rank(std::size_t w, unsigned b) const {
  // Shifting left by 64 - b keeps only the low b bits; for example, b = 3 keeps bits 0 to 2. The
  // case b == 0 is separate because a shift by 64 is undefined.
  const std::uint64_t below = b == 0 ? 0 : live_.words()[w] << (64 - b);
  return before_[w] + static_cast<std::size_t>(std::popcount(below));
}

void ConservedCounter::add(const SlotMarks& marks) {
  const auto live = live_.words();
  const auto held = marks.words();
  // A mark set of a different size is ignored.
  if (held.size() != live.size()) return;
  for (std::size_t w = 0; w < live.size(); ++w) {
    std::uint64_t hits = held[w] & live[w];
    if (hits == 0) continue;
    for (; hits != 0; hits &= hits - 1) {
      // hits & (~hits + 1) isolates the lowest set bit, and subtracting one masks the bits below
      // it: for hits = 0b1000, below is 0b0111.
      const std::uint64_t below = (hits & (~hits + 1)) - 1;
      ++counts_[before_[w] + static_cast<std::size_t>(std::popcount(live[w] & below))];
    }
  }
}

std::uint32_t ConservedCounter::count_at(std::size_t position) const {
  // Only meaningful for a live position; any other position reads a neighbouring counter or runs
  // past the end.
  return counts_[rank(position >> 6, static_cast<unsigned>(position & 63))];
}

SlotMarks ConservedCounter::reaching(std::size_t required) const {
  const auto live = live_.words();
  SlotMarks out(live.size() * 64);
  std::size_t i = 0;
  for (std::size_t w = 0; w < live.size(); ++w) {
    // Set bits are visited in ascending order, so i walks counts_ in the same order as the
    // constructor's ranks.
    for (std::uint64_t bits = live[w]; bits != 0; bits &= bits - 1, ++i)
      if (counts_[i] >= required) out.mark((w << 6) + static_cast<std::size_t>(std::countr_zero(bits)));
  }
  return out;
}

}  // namespace qv
