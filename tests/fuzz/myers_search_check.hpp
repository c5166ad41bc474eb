#pragma once
// The bit-parallel search set against the defining recurrence, for the fuzzer
// and for the replay of kept inputs. Both compare bytes exactly: letter case is
// folded before the search ever runs, and the evaluation's model
// (tests/cpp/specificity/evaluation_model_test.cpp) checks that part.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/panic.hpp"
#include "specificity/myers_search.hpp"

namespace qv::fuzz {

// D(j) for every end position j: the smallest edit distance between the whole
// pattern and any text substring that ends at j.
inline std::vector<std::size_t> plain_distances(std::string_view p, std::string_view t) {
  const std::size_t m = p.size();
  std::vector<std::size_t> col(m + 1), next(m + 1), out;
  for (std::size_t i = 0; i <= m; ++i) col[i] = i;
  for (const char c : t) {
    next[0] = 0;
    for (std::size_t i = 1; i <= m; ++i)
      next[i] = std::min({col[i - 1] + (p[i - 1] != c), col[i] + 1, next[i - 1] + 1});
    std::swap(col, next);
    out.push_back(col[m]);
  }
  return out;
}

// Small alphabets make close occurrences common; the raw mode keeps every
// byte value in play.
inline char letter(std::uint8_t mode, std::uint8_t b) {
  switch (mode & 3) {
    case 0: return "ACGT"[b & 3];
    case 1: return "AC"[b & 1];
    case 2: return "ACGTNacgt"[b % 9];
    default: return static_cast<char>(b);
  }
}

// Input layout: byte 0 the limit k, byte 1 the alphabet (bits 0-1) and the way
// the limit is lowered during the pass (bits 2-3: never, like the candidate
// evaluation to one below each hit, or by a step from byte 4), bytes 2-3 the
// pattern length, then pattern and text. Empty when search and recurrence
// agree.
inline std::string check_myers_search(const std::uint8_t* bytes, std::size_t size) {
  if (size < 5) return {};
  std::size_t k = bytes[0] % 160;
  const std::uint8_t mode = bytes[1];
  const std::size_t want_m = ((std::size_t{bytes[2]} << 8) | bytes[3]) % 300;
  const std::uint8_t step = bytes[4];
  std::string pattern, text;
  std::size_t i = 5;
  for (; i < size && pattern.size() < want_m; ++i) pattern.push_back(letter(mode, bytes[i]));
  for (; i < size; ++i) text.push_back(letter(mode, bytes[i]));

  if (pattern.empty()) {
    try {
      MyersPattern p(pattern);
    } catch (const Panic& e) {
      return std::string_view(e.what()) == "Pattern is empty" ? "" : "wrong message for an empty pattern";
    }
    return "an empty pattern was accepted";
  }
  const MyersPattern compiled(pattern);
  const auto dist = plain_distances(pattern, text);
  const unsigned policy = (mode >> 2) & 3;

  MyersSearch search(compiled, text, k);
  std::size_t j = 0;
  for (;;) {
    while (j < dist.size() && dist[j] > k) ++j;
    const auto got = search.next();
    if (j == dist.size()) {
      if (got) return "extra occurrence at " + std::to_string(got->end);
      return {};
    }
    if (!got) return "missing occurrence at " + std::to_string(j);
    if (got->end != j || got->distance != dist[j])
      return "at " + std::to_string(got->end) + " distance " + std::to_string(got->distance) +
             ", want " + std::to_string(j) + " distance " + std::to_string(dist[j]);
    ++j;
    if (policy == 1) {
      if (got->distance == 0) return {};
      k = got->distance - 1;
      search.tighten(k);
    } else if (policy == 2 && k > 0 && (j + step) % 3 == 0) {
      k -= std::min<std::size_t>(k, 1 + step % 7);
      search.tighten(k);
    }
  }
}

}  // namespace qv::fuzz
