#pragma once
// The reference as the index is built from it: its records' bases laid end
// to end, two bits a base, and a bit at every position where a k-mer ends.
// Reading fills this first; the k-mers are counted afterwards from memory,
// so the count knows how many there are, and may share the work out.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "regions/kmer_codes.hpp"

namespace qv {

struct ReferenceBases {
  std::size_t k = 0;
  std::size_t n = 0;  // positions
  // Base j in bits 63-2(j%32)..62-2(j%32) of word j/32, first base highest,
  // so that a k-mer is a shift of two words; one spare word past the last.
  std::vector<std::uint64_t> bases = std::vector<std::uint64_t>(2, 0);
  // Bit j set when a k-mer ends at position j; two spare words past the last.
  std::vector<std::uint64_t> ends;
  std::size_t run = 0;  // unbroken bases before the next one appended

  explicit ReferenceBases(std::size_t kmer_length) : k(kmer_length) {}

  // Room for `positions` bases, so that reading them does not grow the words.
  void reserve(std::size_t positions) {
    bases.reserve(positions / 32 + 2);
    ends.reserve(positions / 64 + 2);
  }

  // A new record: its first k-mer follows nothing.
  void start_record() { run = 0; }

  // Appends a piece of a record's sequence; false, with nothing appended,
  // when the reference would pass `max_bases` positions.
  bool append(std::string_view piece, std::size_t max_bases) {
    if (piece.size() > max_bases - n) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
    std::size_t i = 0;
    // 32 bases at a time while all of them are bases, as nearly all are.
    while (piece.size() - i >= 32) {
      std::uint32_t not_bases = 0;
      const std::uint64_t packed = pack_bases32(bytes + i, not_bases);
      if (not_bases != 0) break;
      const std::size_t last = n + 31;
      if (bases.size() < (last >> 5) + 2) bases.resize((last >> 5) + 2, 0);
      if (ends.size() < (last >> 6) + 1) ends.resize((last >> 6) + 1, 0);
      const unsigned base_shift = 2 * static_cast<unsigned>(n & 31);
      bases[n >> 5] |= packed >> base_shift;
      if (base_shift != 0) bases[(n >> 5) + 1] |= packed << (64 - base_shift);
      // Base t of the 32 ends a k-mer once run + t + 1 >= k.
      const std::size_t from = run + 1 >= k ? 0 : k - 1 - run;
      if (from < 32) {
        const std::uint64_t kmer_ends = (~std::uint64_t{0} << from) & 0xFFFFFFFFull;
        const unsigned end_shift = n & 63;
        ends[n >> 6] |= kmer_ends << end_shift;
        if (end_shift > 32) ends[(n >> 6) + 1] |= kmer_ends >> (64 - end_shift);
      }
      run += 32;
      n += 32;
      i += 32;
    }
    for (; i < piece.size(); ++i, ++n) {
      const std::uint64_t base = kBaseCodes[bytes[i]];
      if ((n & 31) == 0 && (n >> 5) + 1 >= bases.size()) bases.push_back(0);
      if ((n & 63) == 0) ends.push_back(0);
      bases[n >> 5] |= (base & 3) << (62 - 2 * (n & 31));
      run = base == kNotBase ? 0 : run + 1;
      if (base != kNotBase && run >= k) ends[n >> 6] |= std::uint64_t{1} << (n & 63);
    }
    return true;
  }

  // Ends the reading: spare words, so that 64 bits from any position can be read.
  void seal() { ends.resize((n >> 6) + 2, 0); }
};

}  // namespace qv
