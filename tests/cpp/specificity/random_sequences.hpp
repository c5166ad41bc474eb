#pragma once
// Random test sequences: bases from an alphabet, copies with edits, and
// soft-masking (repeat-masked assemblies write stretches of their bases in
// lower case).

#include <cctype>
#include <random>
#include <string>
#include <string_view>

namespace qv {

// `n` bytes drawn from `alphabet`.
inline std::string random_text(std::mt19937_64& rng, std::size_t n, std::string_view alphabet = "ACGT") {
  std::string s(n, 'A');
  for (char& c : s) c = alphabet[rng() % alphabet.size()];
  return s;
}

// A copy of `p` with up to `edits` random substitutions, insertions and
// deletions; it never becomes empty.
inline std::string mutate(std::mt19937_64& rng, std::string p, std::size_t edits) {
  for (std::size_t e = 0; e < edits && p.size() > 1; ++e) {
    const std::size_t at = rng() % p.size();
    switch (rng() % 3) {
      case 0: p[at] = "ACGT"[rng() % 4]; break;
      case 1: p.insert(p.begin() + static_cast<std::ptrdiff_t>(at), "ACGT"[rng() % 4]); break;
      default: p.erase(at, 1); break;
    }
  }
  return p;
}

// Turns `times` random stretches of up to `max_len` bytes of `seq` to lower case.
inline void soft_mask(std::mt19937_64& rng, std::string& seq, int times, std::size_t max_len) {
  if (seq.empty()) return;
  for (int i = 0; i < times; ++i) {
    const std::size_t at = rng() % seq.size();
    const std::size_t len = 1 + rng() % max_len;
    for (std::size_t j = at; j < seq.size() && j < at + len; ++j)
      seq[j] = static_cast<char>(std::tolower(static_cast<unsigned char>(seq[j])));
  }
}

}  // namespace qv
