#pragma once
// What the k-mer hash tables share: the hash that spreads a code over the
// slots, and the sizing of a power-of-two slot array.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace qv {

namespace kmer_table {

inline constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
inline constexpr std::size_t kMinSlots = 16;

// Slots needed to hold n keys at a load of at most 3/4.
inline std::size_t slots_for(std::size_t n) {
  std::size_t want = n + n / 3 + 1;
  return std::bit_ceil(want < kMinSlots ? kMinSlots : want);
}

// Fibonacci hashing: the multiply spreads every bit of the code into the high
// bits, which pick the slot. Codes differ mostly in their low bits (the last
// bases), so taking low bits directly would cluster.
inline std::uint64_t hash(std::uint64_t code) { return code * 0x9E3779B97F4A7C15ull; }

inline std::size_t home_slot(std::uint64_t code, unsigned shift) {
  return static_cast<std::size_t>(hash(code) >> shift);
}

// A KmerSet's presence filter has this many bits per slot.
inline constexpr unsigned kFilterBitsLog2 = 3;

inline unsigned shift_for(std::size_t slots) {
  return 64u - static_cast<unsigned>(std::countr_zero(slots));
}

}  // namespace kmer_table

}  // namespace qv
