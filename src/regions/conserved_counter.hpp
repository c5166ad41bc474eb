#pragma once
// The group pass's tally: for each live candidate (a reference k-mer that no
// neighbour holds), how many group files hold it. One counter per live
// candidate, so memory follows the candidates left after the subtraction,
// not the size of the group.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "regions/slot_marks.hpp"

namespace qv {

class ConservedCounter {
 public:
  explicit ConservedCounter(std::size_t places) : counts_(places, 0) {}

  // One more file: adds one at every place that `marks` marks.
  void add(const SlotMarks& marks);

  const std::vector<std::uint32_t>& counts() const { return counts_; }

 private:
  std::vector<std::uint32_t> counts_;
};

// The codes whose count reaches `required` (codes and counts in the same
// order), ascending.
std::vector<std::uint64_t> codes_reaching(std::span<const std::uint64_t> codes,
                                          std::span<const std::uint64_t> counts, std::size_t required);

}  // namespace qv
