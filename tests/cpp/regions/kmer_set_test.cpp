#include "regions/kmer_set.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <unordered_map>
#include <vector>

namespace qv {
namespace {

std::set<std::uint64_t> contents(const KmerSet& s) {
  std::set<std::uint64_t> out;
  s.for_each([&](std::uint64_t c) { out.insert(c); });
  return out;
}

TEST(KmerSet, EmptySetAnswersWithoutSlots) {
  KmerSet s;
  EXPECT_TRUE(s.empty());
  EXPECT_FALSE(s.contains(0));
  EXPECT_FALSE(s.erase(0));
  EXPECT_TRUE(contents(s).empty());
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
  EXPECT_TRUE(s.erase(0));
  EXPECT_FALSE(s.contains(0));
  EXPECT_TRUE(s.contains(top));
}

// Random inserts and heavy erasing over a small key range (long probe chains,
// wrap-around at the table's end) checked against std::set after every step.
TEST(KmerSet, MatchesModelUnderMixedInsertEraseAndShrink) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937_64 rng(seed);
    const std::uint64_t range = seed % 2 ? 64 : 5000;
    KmerSet s(seed % 3 == 0 ? 1000 : 0);
    std::set<std::uint64_t> model;
    for (int step = 0; step < 20000; ++step) {
      const std::uint64_t key = rng() % range;
      switch (rng() % 4) {
        case 0:
        case 1:
          ASSERT_EQ(s.insert(key), model.insert(key).second);
          break;
        case 2:
          ASSERT_EQ(s.erase(key), model.erase(key) == 1);
          break;
        default:
          ASSERT_EQ(s.contains(key), model.count(key) == 1);
      }
      if (step % 5000 == 4999) s.shrink_to_fit();
      ASSERT_EQ(s.size(), model.size());
    }
    ASSERT_EQ(contents(s), model) << "seed " << seed;
    for (std::uint64_t key = 0; key < range; ++key) ASSERT_EQ(s.contains(key), model.count(key) == 1);
  }
}

TEST(KmerSet, ShrinkToFitKeepsEveryKeyInAFittingTable) {
  KmerSet s(100000);
  for (std::uint64_t c = 0; c < 1000; ++c) s.insert(c * 7919);
  const std::size_t before = s.slot_count();
  s.shrink_to_fit();
  EXPECT_LT(s.slot_count(), before);
  EXPECT_GE(s.slot_count() * 3, s.size() * 4);
  for (std::uint64_t c = 0; c < 1000; ++c) ASSERT_TRUE(s.contains(c * 7919));
}

TEST(KmerCounts, CountsMatchModelAcrossGrowth) {
  std::mt19937_64 rng(7);
  KmerCounts counts;
  std::unordered_map<std::uint64_t, std::uint32_t> model;
  for (int i = 0; i < 50000; ++i) {
    const std::uint64_t key = rng() % 3000;
    counts.add(key);
    ++model[key];
  }
  EXPECT_EQ(counts.size(), model.size());
  std::size_t seen = 0;
  counts.for_each([&](std::uint64_t code, std::uint32_t n) {
    ++seen;
    EXPECT_EQ(n, model.at(code));
  });
  EXPECT_EQ(seen, model.size());
  EXPECT_EQ(counts.count(999999), 0u);
}

}  // namespace
}  // namespace qv
