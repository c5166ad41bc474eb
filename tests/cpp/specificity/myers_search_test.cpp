/*
 * Checks the pattern search against a plain edit-distance recurrence. `plain_dp` computes one
 * column of distances per text byte and reports each end whose distance is within `k`;
 * `search_all` collects every occurrence the search reports. The tests cover fixed cases, limits
 * at or above the pattern length, the panic on an empty pattern, a 65-byte pattern, tightening the
 * limit during a search, and random patterns over several alphabets.
 */
#include "specificity/myers_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "runtime/panic.hpp"

namespace qv {
namespace {

// The defining recurrence, one text column at a time.
std::vector<Occurrence> plain_dp(const std::string& p, const std::string& t, std::size_t k) {
  const std::size_t m = p.size();
  std::vector<std::size_t> col(m + 1), next(m + 1);
  // Before any text is read, row i holds i, the cost of deleting the pattern's first i bytes.
  for (std::size_t i = 0; i <= m; ++i) col[i] = i;
  std::vector<Occurrence> out;
  for (std::size_t j = 0; j < t.size(); ++j) {
    // Row 0 stays zero in every column, so an occurrence may start at any text position for free.
    next[0] = 0;
    for (std::size_t i = 1; i <= m; ++i)
      next[i] = std::min({col[i - 1] + (p[i - 1] != t[j]), col[i] + 1, next[i - 1] + 1});
    std::swap(col, next);
    // `col[m]` is the best distance of the whole pattern ending at j; for "ACGT" in "TTACGTTT" it
    // reaches 0 at j=5.
    if (col[m] <= k) out.push_back({j, col[m]});
  }
  return out;
}

std::vector<Occurrence> search_all(const std::string& p, const std::string& t, std::size_t k) {
  const MyersPattern pattern(p);
  std::vector<Occurrence> out;
  // Returning true asks the search to go on to the next end.
  for_each_occurrence(pattern, t, k, [&](Occurrence o) {
    out.push_back(o);
    return true;
  });
  return out;
}

TEST(MyersSearch, EdgeCases) {
  EXPECT_EQ(search_all("ACGT", "TTACGTTT", 0), (std::vector<Occurrence>{{5, 0}}));
  // Dropping the X costs one edit, so the only end within 1 is at index 4.
  EXPECT_EQ(search_all("ACGT", "ACXGT", 1), (std::vector<Occurrence>{{4, 1}}));
  // Case matters: lower-case pattern bytes never match upper-case text bytes.
  EXPECT_TRUE(search_all("acgt", "ACGT", 0).empty());
  // N in the pattern is a plain byte here: it meets only N, not A.
  EXPECT_TRUE(search_all("ANGT", "AAGT", 0).empty());
  EXPECT_EQ(search_all("ANGT", "ANGT", 0), (std::vector<Occurrence>{{3, 0}}));
  EXPECT_TRUE(search_all("ACGT", "", 4).empty());
}

TEST(MyersSearch, LimitAtLeastPatternLengthReportsEveryPosition) {
  // With k at least m=5, every end qualifies, since `col[m]` can never exceed m.
  for (std::size_t k : {std::size_t{5}, std::size_t{6}, SIZE_MAX}) {
    const auto hits = search_all("ACGTA", "NNNNNNNNNNNN", k);
    ASSERT_EQ(hits.size(), 12u) << k;
    // The pattern holds no N, so each end costs exactly 5.
    for (std::size_t j = 0; j < hits.size(); ++j) EXPECT_EQ(hits[j], (Occurrence{j, 5}));
  }
}

TEST(MyersSearch, EmptyPatternPanics) {
  try {
    MyersPattern p("");
    // Reached only if construction returns without throwing.
    FAIL() << "no panic";
  } catch (const Panic& e) {
    EXPECT_STREQ(e.what(), "Pattern is empty");
  }
}

TEST(MyersSearch, TwoBlockPatternAgreesWithDp) {
  std::mt19937_64 rng(7);
  std::string p(65, 'A');
  for (auto& c : p) c = "ACGT"[rng() % 4];
  // The text holds the pattern split by an inserted T, then a whole copy.
  std::string t = "GATTACA" + p.substr(0, 30) + "T" + p.substr(30) + "CC" + p + "TT";
  for (std::size_t k : {0, 1, 2, 10, 64, 65})
    EXPECT_EQ(search_all(p, t, k), plain_dp(p, t, k)) << "k=" << k;
}

TEST(MyersSearch, TightenedLimitKeepsOnlySmallerDistances) {
  const std::string p = "ACGTACGTAA";
  const std::string t = "ACGTACGTTAxxACGTACGTAAyyACGTACGAA";
  const MyersPattern pattern(p);
  // The search is stepped by hand, so its limit can change between hits.
  MyersSearch s(pattern, t, 3);
  std::vector<Occurrence> got;
  while (auto o = s.next()) {
    got.push_back(*o);
    if (o->distance == 0) break;
    // Each hit has distance at least 1 here, so lowering the limit to one below it cannot
    // underflow.
    s.tighten(o->distance - 1);
  }
  ASSERT_FALSE(got.empty());
  for (std::size_t i = 1; i < got.size(); ++i) EXPECT_LT(got[i].distance, got[i - 1].distance);
  // The exact copy occupies bytes 12 to 21 of the text, so it ends at 21.
  EXPECT_EQ(got.back(), (Occurrence{21, 0}));
}

// Random patterns of 1..200 bytes against texts seeded with mutated copies,
// every limit from 0 to m in a few steps, over several alphabets.
TEST(MyersSearch, RandomizedAgainstDp) {
  const std::vector<std::string> alphabets = {"ACGT", "ACGTN", "acgtACGT", "AC", "ACGTRYKMn"};
  std::mt19937_64 rng(2024);
  for (int round = 0; round < 300; ++round) {
    const std::string& abc = alphabets[round % alphabets.size()];
    const auto pick = [&] { return abc[rng() % abc.size()]; };
    // One round in three allows patterns of up to 200 bytes; the others allow up to 70.
    const std::size_t m = 1 + rng() % (round % 3 == 0 ? 200 : 70);
    std::string p(m, 'A');
    for (auto& c : p) c = pick();
    std::string t;
    for (int piece = 0; piece < 4; ++piece) {
      for (std::size_t n = rng() % 80; n > 0; --n) t.push_back(pick());
      std::string copy = p;
      for (std::size_t edits = rng() % (m / 4 + 2); edits > 0; --edits) {
        // `at` may equal the size, so an insertion can go at the end; substitutions and deletions
        // skip that case.
        const std::size_t at = rng() % (copy.size() + 1);
        switch (rng() % 3) {
          case 0: if (at < copy.size()) copy[at] = pick(); break;
          case 1: copy.insert(copy.begin() + static_cast<long>(at), pick()); break;
          default: if (at < copy.size()) copy.erase(copy.begin() + static_cast<long>(at)); break;
        }
      }
      t += copy;
    }
    for (std::size_t k : {std::size_t{0}, std::size_t{1}, m / 10, m / 4, m / 2, m}) {
      ASSERT_EQ(search_all(p, t, k), plain_dp(p, t, k))
          << "round " << round << " m=" << m << " k=" << k << "\np=" << p << "\nt=" << t;
    }
  }
}

}  // namespace
}  // namespace qv
