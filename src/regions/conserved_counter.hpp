#pragma once
// The group pass's tally: for each live position of the reference index (a
// candidate that no neighbour holds), how many group files hold its k-mer.
// One counter per live position, found by rank, so memory follows the
// candidates left after the subtraction, not the group's size.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "regions/slot_marks.hpp"

namespace qv {

class ConservedCounter {
 public:
  explicit ConservedCounter(SlotMarks live);

  // One more file: adds one at every live position that `marks` (over the
  // same positions) marks. Empty marks add nothing.
  void add(const SlotMarks& marks);

  // Every live position's count, in position order.
  const std::vector<std::uint32_t>& counts() const { return counts_; }
  // The count of a live position.
  std::uint32_t count_at(std::size_t position) const;
  // The live positions whose count reaches `required`.
  SlotMarks reaching(std::size_t required) const;

 private:
  // Live positions before bit 0 of word w, plus those below bit b in it.
  std::size_t rank(std::size_t w, unsigned b) const;

  SlotMarks live_;
  std::vector<std::size_t> before_;  // live positions in the words before each word
  std::vector<std::uint32_t> counts_;  // in position order
};

}  // namespace qv
