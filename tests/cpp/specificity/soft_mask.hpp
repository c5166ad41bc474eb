#pragma once
// Soft-masking for test data: repeat-masked assemblies write stretches of
// their bases in lower case.

#include <cctype>
#include <random>
#include <string>

namespace qv {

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
