#include "regions/kmer_set.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace qv {
namespace {

TEST(KmerSet, EmptySetAnswersWithoutSlots) {
  KmerSet s;
  EXPECT_TRUE(s.empty());
  EXPECT_FALSE(s.contains(0));
  EXPECT_TRUE(kmer_set_of({}).empty());
  EXPECT_FALSE(kmer_set_of({}).contains(0));
}

TEST(KmerSet, ExtremeCodesAreOrdinaryKeys) {
  KmerSet s;
  const std::uint64_t top = (std::uint64_t{1} << 62) - 1;
  EXPECT_TRUE(s.insert(0));
  EXPECT_TRUE(s.insert(top));
  EXPECT_FALSE(s.insert(0));
  EXPECT_EQ(s.size(), 2u);
  EXPECT_TRUE(s.contains(0));
  EXPECT_TRUE(s.contains(top));
  EXPECT_FALSE(s.contains(1));
}

// Inserts over a small key range (long probe chains, wrap-around at the
// table's end, growth from empty and from a reservation) checked against
// std::set; the set made whole by kmer_set_of answers the same.
TEST(KmerSet, MatchesModelAcrossGrowth) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937_64 rng(seed);
    const std::uint64_t range = seed % 2 ? 64 : 5000;
    KmerSet s(seed % 3 == 0 ? 1000 : 0);
    std::set<std::uint64_t> model;
    for (int step = 0; step < 20000; ++step) {
      const std::uint64_t key = rng() % range;
      if (rng() % 2)
        ASSERT_EQ(s.insert(key), model.insert(key).second);
      else
        ASSERT_EQ(s.contains(key), model.count(key) == 1);
      ASSERT_EQ(s.size(), model.size());
    }
    const std::vector<std::uint64_t> codes(model.begin(), model.end());
    const KmerSet whole = kmer_set_of(codes);
    EXPECT_EQ(whole.size(), model.size());
    for (std::uint64_t key = 0; key < range; ++key) {
      ASSERT_EQ(s.contains(key), model.count(key) == 1) << "seed " << seed;
      ASSERT_EQ(whole.contains(key), model.count(key) == 1) << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace qv
