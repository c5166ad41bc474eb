#pragma once
// What the per-instruction-set lane kernels share with their dispatcher:
// plain arrays only, so that the kernels' files need no library code.

#include <cstddef>
#include <cstdint>

namespace qv {

// One scan of up to `lanes` patterns with the same number of blocks.
struct LaneJob {
  const std::uint64_t* masks;      // (c * blocks + b) * lanes + lane, 64-byte aligned
  const std::uint64_t* last_row;   // per lane: row of the final block's bottom cell
  const std::int64_t* length;      // per lane: pattern length
  std::int64_t* limit;             // per lane, lowered after each hit; -1 when done
  std::uint64_t* state;            // 3 * blocks * lanes scratch words, 64-byte aligned
  std::size_t blocks;
  const unsigned char* text;
  std::size_t n;
  std::int64_t* end;               // per lane: held end, -1 for none
  std::int64_t* distance;          // per lane: held distance
};

inline constexpr std::size_t kAvx512Lanes = 8;
inline constexpr std::size_t kAvx2Lanes = 4;

void scan_lanes_avx512(const LaneJob& job);
void scan_lanes_avx2(const LaneJob& job);

}  // namespace qv
