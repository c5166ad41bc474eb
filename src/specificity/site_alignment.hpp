#pragma once
// The alignment of an oligo pattern to the text that ends one of its sites:
// a small dynamic program over at most 64 letters, run once per site, that
// recovers what the bit-vector scan leaves out (where the site starts and
// which letters differ). Of the alignments with the fewest edits it keeps
// one with the fewest gaps (a mismatch is likelier than a bulge: a
// 3'-terminal mismatch in a run of one base stays a mismatch, not a deletion
// anywhere in the run), and of those the one that matches the most letters
// in a row from the primer's 3' end, the end a polymerase extends.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "specificity/iupac_codes.hpp"
#include "specificity/product_settings.hpp"

namespace qv {

// What a text byte stands for when it meets an oligo letter: its bases, or
// none when it is ambiguous and ambiguity counts as a mismatch.
inline BaseSet target_set(char c, TargetAmbiguity ambiguity) {
  const BaseSet s = base_set(c);
  return ambiguity == TargetAmbiguity::Mismatch && !is_plain_base(s) ? BaseSet{0} : s;
}

struct SiteAlignment {
  std::size_t start = 0;     // index into the window of the first text byte aligned
  std::size_t distance = 0;
  std::size_t gaps = 0;      // of the edits, inserted or deleted bases
  // In text order: '=' letters that match, 'X' that do not, 'D' a pattern
  // letter facing no text byte, 'I' a text byte facing no pattern letter.
  std::string ops;
};

// Aligns all of `pattern` to a suffix of `window` that ends at its last byte,
// with the fewest edits. `three_prime_last` says where the primer's 3' end
// is: at the pattern's last letter (an oligo read on its own strand) or at
// its first (its reverse complement).
SiteAlignment align_site(std::span<const BaseSet> pattern, std::string_view window, TargetAmbiguity ambiguity,
                         bool three_prime_last);

}  // namespace qv
