#pragma once
// One pattern over one text in eight SIMD lanes, each lane over its own
// stretch: the way to fill the lanes when there are fewer patterns than
// lanes. Stretches overlap by the pattern length plus the limit, the longest
// text an occurrence within the limit can span, so every end position is
// searched with all the text it can need; each lane holds only the ends of
// its own stretch, and the lanes' answers merge to exactly what the scalar
// search gives (first_best_occurrence).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "specificity/myers_search.hpp"

namespace qv {

// Whether this processor runs the stretch kernel (AVX-512 with byte permutes).
bool stretch_lanes_supported();

// Small codes for the bytes of a set of patterns: every byte that some
// pattern holds gets its own code, all other bytes share code 0, which
// matches nothing.
class StretchCodes {
 public:
  // Nothing when the patterns hold more than 15 distinct bytes or a byte
  // outside ASCII.
  static std::optional<StretchCodes> of(std::span<const std::string_view> patterns);

  const std::uint8_t* table() const { return table_.data(); }  // 128 entries
  // The byte of each code (code 0 has none).
  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  StretchCodes() = default;
  std::array<std::uint8_t, 128> table_{};
  std::vector<unsigned char> bytes_;
};

// A pattern's masks by code, block by block, for the stretch kernel.
class StretchPattern {
 public:
  StretchPattern(const MyersPattern& pattern, const StretchCodes& codes);

  const MyersPattern& pattern() const { return *pattern_; }
  const std::uint64_t* tables() const { return tables_.data(); }

 private:
  const MyersPattern* pattern_;
  std::vector<std::uint64_t> tables_;
};

// The first end in text[lo, hi) with the smallest distance within k, the
// occurrence free to start anywhere in `text` (also before lo), or nothing.
// Requires stretch_lanes_supported().
std::optional<Occurrence> first_best_in_stretches(const StretchPattern& pattern, const StretchCodes& codes,
                                                  std::string_view text, std::size_t lo, std::size_t hi,
                                                  std::size_t k);

}  // namespace qv
