#pragma once
// How many distinct values a stream holds, estimated in 16 KiB: a
// HyperLogLog sketch (Flajolet et al. 2007) with 2^14 registers, whose
// standard error is about 0.8 %. The reference index sizes its table from
// it, so that a reference full of repeats (strains laid end to end, say)
// does not take slots for k-mers it counts once.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace qv {

class DistinctSketch {
 public:
  static constexpr unsigned kIndexBits = 14;
  static constexpr std::size_t kRegisters = std::size_t{1} << kIndexBits;

  // `h` need not be well mixed: it is mixed here (MurmurHash3's finaliser).
  void add(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    const std::size_t index = static_cast<std::size_t>(h >> (64 - kIndexBits));
    // The guard bit caps the rank where the remaining bits are all zero.
    const std::uint64_t rest = (h << kIndexBits) | (std::uint64_t{1} << (kIndexBits - 1));
    const auto rank = static_cast<std::uint8_t>(std::countl_zero(rest) + 1);
    registers_[index] = std::max(registers_[index], rank);
  }

  void merge(const DistinctSketch& other) {
    for (std::size_t i = 0; i < kRegisters; ++i) registers_[i] = std::max(registers_[i], other.registers_[i]);
  }

  double estimate() const {
    double sum = 0;
    std::size_t zeros = 0;
    for (const std::uint8_t r : registers_) {
      sum += std::ldexp(1.0, -static_cast<int>(r));
      zeros += r == 0;
    }
    const double m = static_cast<double>(kRegisters);
    const double raw = 0.7213 / (1 + 1.079 / m) * m * m / sum;
    // Few values leave registers empty; counting those is exact enough there.
    if (raw <= 2.5 * m && zeros != 0) return m * std::log(m / static_cast<double>(zeros));
    return raw;
  }

 private:
  std::array<std::uint8_t, kRegisters> registers_{};
};

}  // namespace qv
