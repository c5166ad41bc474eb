#pragma once
// Nucleotide letters as sets of the four bases (bit 0 A, 1 C, 2 G, 3 T), for
// oligos whose letters may be IUPAC codes and targets that may hold N or a
// code where the assembler could not call a base. U reads as T; letter case
// does not matter; any other byte stands for no base and matches nothing.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

using BaseSet = std::uint8_t;

inline constexpr std::array<BaseSet, 256> kBaseSets = [] {
  std::array<BaseSet, 256> t{};
  const auto set = [&](char upper, BaseSet bases) {
    t[static_cast<unsigned char>(upper)] = bases;
    t[static_cast<unsigned char>(upper - 'A' + 'a')] = bases;
  };
  set('A', 1); set('C', 2); set('G', 4); set('T', 8); set('U', 8);
  set('R', 1 | 4); set('Y', 2 | 8); set('S', 2 | 4); set('W', 1 | 8); set('K', 4 | 8); set('M', 1 | 2);
  set('B', 2 | 4 | 8); set('D', 1 | 4 | 8); set('H', 1 | 2 | 8); set('V', 1 | 2 | 4); set('N', 15);
  return t;
}();

inline BaseSet base_set(char c) { return kBaseSets[static_cast<unsigned char>(c)]; }

// One base exactly (A, C, G, T or U).
inline bool is_plain_base(BaseSet s) { return s == 1 || s == 2 || s == 4 || s == 8; }

// The complementary set: A<->T, C<->G, bit by bit.
inline BaseSet complement_set(BaseSet s) {
  return static_cast<BaseSet>(((s & 1) << 3) | ((s & 2) << 1) | ((s & 4) >> 1) | ((s & 8) >> 3));
}

// The first base of a set, as an upper-case letter ('N' for the empty set).
inline char first_base(BaseSet s) {
  if (s & 1) return 'A';
  if (s & 2) return 'C';
  if (s & 4) return 'G';
  if (s & 8) return 'T';
  return 'N';
}

// The upper-case letter of a set (the IUPAC code that stands for exactly it).
char set_letter(BaseSet s);

// Reverse complement of an oligo of IUPAC letters, in upper case.
std::string reverse_complement_codes(std::string_view oligo);

}  // namespace qv
