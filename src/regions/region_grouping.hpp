#pragma once
// Joining the start positions of exclusive k-mers into regions.

#include <cstddef>
#include <span>
#include <vector>

namespace qv {

// 0-based start, exclusive end.
struct Interval {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Interval&, const Interval&) = default;
};

// K-mers that overlap or abut (next start <= current end) belong to one
// region; a region shorter than min_length is dropped. `positions` ascend.
inline std::vector<Interval> group_positions(std::span<const std::size_t> positions, std::size_t k,
                                             std::size_t min_length) {
  std::vector<Interval> out;
  if (positions.empty()) return out;
  auto close = [&](Interval r) {
    if (r.end - r.start >= min_length) out.push_back(r);
  };
  Interval open{positions[0], positions[0] + k};
  for (std::size_t idx = 1; idx < positions.size(); ++idx) {
    const std::size_t p = positions[idx];
    if (p <= open.end) {
      if (p + k > open.end) open.end = p + k;
    } else {
      close(open);
      open = {p, p + k};
    }
  }
  close(open);
  return out;
}

}  // namespace qv
