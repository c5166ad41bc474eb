#pragma once
// Letter case is not part of a base: repeat-masked assemblies write masked
// stretches in lower case, and `a` is the same base as `A`. The search, the
// seed table and the aligner compare bytes as they are, so the check folds
// both sides once, before any of them sees the text: the targets right after
// loading and each candidate's region where its patterns are built. Only the
// ASCII letters a-z change, so every other byte (N, IUPAC codes as the
// letters themselves, UTF-8) stays where it was and sizes stay equal: `n`
// becomes `N` and matches only N, `r` becomes `R` and matches only R.

#include <string>
#include <string_view>
#include <vector>

#include "seqio/seq_record.hpp"

namespace qv {

// Upper case for a-z, every other byte unchanged. Written without a branch
// so that the compiler makes vector code of it: targets are large.
inline void fold_case(std::string& text) {
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(u - (static_cast<unsigned char>(u - 'a') < 26 ? 'a' - 'A' : 0));
  }
}

inline std::string folded(std::string_view text) {
  std::string out(text);
  fold_case(out);
  return out;
}

// Folds every record's sequence in place; the headers are names, kept as read.
inline void fold_targets(std::vector<SeqRecord>& targets) {
  for (SeqRecord& t : targets) fold_case(t.sequence);
}

}  // namespace qv
