/*
 * Maps base sets back to upper-case IUPAC letters and builds reverse complements of oligos.
 */
#include "specificity/iupac_codes.hpp"

namespace qv {

char set_letter(BaseSet s) {
  static constexpr char kLetters[16] = {'-', 'A', 'C', 'M', 'G', 'R', 'S', 'V',
                                        'T', 'W', 'Y', 'H', 'K', 'D', 'B', 'N'};
  // Masking with 15 keeps the index inside the table, whatever the high bits hold.
  return kLetters[s & 15];
}

std::string reverse_complement_codes(std::string_view oligo) {
  std::string out(oligo.size(), 'N');
  for (std::size_t i = 0; i < oligo.size(); ++i)
    out[oligo.size() - 1 - i] = set_letter(complement_set(base_set(oligo[i])));
  return out;
}

}  // namespace qv
