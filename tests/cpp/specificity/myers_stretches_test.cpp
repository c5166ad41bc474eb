// One pattern over eight stretches of a text against the defining recurrence:
// the lanes' merged answer must be the scalar search's.

#include "specificity/myers_stretches.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "random_sequences.hpp"

namespace qv {
namespace {

// The first end in [lo, hi) with the smallest D(j) <= k, occurrences free to
// start anywhere before.
std::optional<Occurrence> plain_first_best(const std::string& p, const std::string& t, std::size_t k,
                                           std::size_t lo, std::size_t hi) {
  const std::size_t m = p.size();
  std::vector<std::size_t> col(m + 1), next(m + 1);
  for (std::size_t i = 0; i <= m; ++i) col[i] = i;
  std::optional<Occurrence> best;
  for (std::size_t j = 0; j < std::min(hi, t.size()); ++j) {
    next[0] = 0;
    for (std::size_t i = 1; i <= m; ++i)
      next[i] = std::min({col[i - 1] + (p[i - 1] != t[j]), col[i] + 1, next[i - 1] + 1});
    std::swap(col, next);
    if (j >= lo && col[m] <= k && (!best || col[m] < best->distance)) best = Occurrence{j, col[m]};
  }
  return best;
}

// Patterns of 1 to 600 bytes (one block to more than the unrolled kernels),
// limits from 0 to past the length, texts shorter and longer than eight
// stretches, with N, lower case and bytes no pattern holds, and near-copies
// put across the borders between stretches, where an occurrence starts in one
// lane's stretch and ends in the next one's, some as long as an occurrence
// within the limit can be; whole texts and parts of them.
TEST(MyersStretches, LanesOverStretchesMatchTheRecurrence) {
  if (!stretch_lanes_supported()) GTEST_SKIP() << "no AVX-512 byte permutes";
  std::mt19937_64 rng(11);
  const std::vector<std::size_t> lengths = {1, 3, 20, 63, 64, 65, 128, 150, 300, 520, 600};
  for (int round = 0; round < 300; ++round) {
    const std::size_t m = lengths[rng() % lengths.size()];
    const std::string p = random_text(rng, m, round % 4 == 0 ? "ACGTN" : "ACGT");
    const std::size_t choice = rng() % 6;
    const std::size_t k = choice == 0 ? 0 : choice == 1 ? m - 1 : choice == 2 ? m + 3 : rng() % (m / 3 + 2);
    const std::size_t n = std::vector<std::size_t>{5, 200, 1000, 4000, 20000}[rng() % 5];
    std::string text = random_text(rng, n, round % 3 == 0 ? "ACGTacgtNRY" : "ACGT");
    const bool whole = rng() % 2 == 0;
    const std::size_t lo = whole ? 0 : rng() % n;
    const std::size_t hi = whole ? n : lo + rng() % (n - lo + 1);
    const std::size_t stretch = (hi - lo + 7) / 8;
    for (std::size_t l = 1; l < 8 && stretch > 0; ++l) {
      if (rng() % 2) continue;
      const std::string copy = mutate(rng, p, rng() % 4);
      const std::size_t border = lo + l * stretch;
      const std::size_t at = border > copy.size() / 2 ? border - copy.size() / 2 + rng() % 3 : 0;
      if (at + copy.size() <= text.size()) text.replace(at, copy.size(), copy);
    }
    if (stretch > 0 && m > 1 && k > 0 && k < 60 && round % 2 == 0) {
      // As long as an occurrence within k can be (k insertions), ending
      // just past a border: its lane reads it only from the overlap.
      std::string longest = p;
      for (std::size_t e = 0; e < k; ++e)
        longest.insert(longest.begin() + static_cast<std::ptrdiff_t>(1 + rng() % (longest.size() - 1)), 'T');
      const std::size_t border = lo + (1 + rng() % 7) * stretch;
      if (border + 2 > longest.size() && border + 2 <= text.size())
        text.replace(border + 2 - longest.size(), longest.size(), longest);
    }
    const MyersPattern built(p);
    const std::string_view views[] = {p};
    const auto codes = StretchCodes::of(views);
    ASSERT_TRUE(codes);
    const StretchPattern sp(built, *codes);
    EXPECT_EQ(first_best_in_stretches(sp, *codes, text, lo, hi, k), plain_first_best(p, text, k, lo, hi))
        << "round " << round << " m " << m << " k " << k << " n " << n << " [" << lo << ", " << hi << ")";
    if (whole) {
      EXPECT_EQ(first_best_in_stretches(sp, *codes, text, lo, hi, k), first_best_occurrence(built, text, k));
    }
  }
}

TEST(MyersStretches, CodesRefuseMoreThanFifteenBytesOrNonAscii) {
  const std::string_view fifteen[] = {"ACGTNRYKMSWBDHV"};
  const std::string_view sixteen[] = {"ACGTNRYKMSWBDH", "VX"};
  const std::string_view high[] = {"AC\xc3\xa9"};
  EXPECT_TRUE(StretchCodes::of(fifteen));
  EXPECT_FALSE(StretchCodes::of(sixteen));
  EXPECT_FALSE(StretchCodes::of(high));
}

}  // namespace
}  // namespace qv
