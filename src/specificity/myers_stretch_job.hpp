#pragma once
// What the stretch kernel shares with its dispatcher (myers_stretches.cpp):
// plain arrays only, so that the kernel's file needs no library code.
//
// One pattern runs in eight lanes, each over its own stretch of one text. Text
// bytes are first turned into small codes (at most 16, code 0 for every byte
// that no pattern holds), so that a block's match masks for all codes fit in
// two vector registers and one permute gives the masks of eight text bytes.

#include <cstddef>
#include <cstdint>

namespace qv {

inline constexpr std::size_t kStretchLanes = 8;
inline constexpr std::size_t kStretchCodes = 16;

struct StretchJob {
  const std::uint64_t* tables;    // block b's mask for code c at b * 16 + c
  const std::uint8_t* code_of;    // 128 entries: code of each ASCII byte
  std::size_t blocks;
  unsigned last_row;              // row of the final block's bottom cell
  std::int64_t length;            // pattern length
  std::int64_t limit;             // the same in every lane, at most length
  const unsigned char* text;
  const std::size_t* start;       // per lane: text index of its first column
  std::size_t columns;            // every lane reads text[start, start + columns)
  const std::size_t* from;        // per lane: first column whose end may be held
  const std::size_t* until;       // per lane: first column past those
  std::uint64_t* state;           // 3 * blocks * 8 scratch words, 64-byte aligned
  std::int64_t* end;              // per lane: held column, -1 for none
  std::int64_t* distance;         // per lane: held distance
};

void scan_stretches_avx512(const StretchJob& job);

}  // namespace qv
