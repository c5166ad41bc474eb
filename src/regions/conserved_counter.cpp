#include "regions/conserved_counter.hpp"

#include <algorithm>
#include <bit>

namespace qv {

void ConservedCounter::add(const SlotMarks& marks) {
  const auto words = marks.words();
  for (std::size_t w = 0; w < words.size(); ++w)
    for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1)
      ++counts_[(w << 6) + static_cast<std::size_t>(std::countr_zero(bits))];
}

std::vector<std::uint64_t> codes_reaching(std::span<const std::uint64_t> codes,
                                          std::span<const std::uint64_t> counts, std::size_t required) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < codes.size() && i < counts.size(); ++i)
    if (counts[i] >= required) out.push_back(codes[i]);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace qv
