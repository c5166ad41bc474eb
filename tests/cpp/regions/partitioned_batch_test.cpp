#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "regions/kmer_set.hpp"
#include "regions/partitioned_batch.hpp"

namespace qv {
namespace {

// Codes spread over a range wide enough for several table parts, with
// repeats, in random order.
std::vector<std::uint64_t> random_codes(std::size_t n, std::uint64_t range, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint64_t> codes(n);
  for (auto& c : codes) c = rng() % range;
  return codes;
}

std::map<std::uint64_t, std::uint32_t> counted(const KmerCounts& counts) {
  std::map<std::uint64_t, std::uint32_t> out;
  counts.for_each([&](std::uint64_t code, std::uint32_t n) { out[code] = n; });
  return out;
}

TEST(PartitionedBatch, CountsEqualOneByOneAddsWhateverTheTableSizeAndGrowth) {
  const auto codes = random_codes(900000, 300000, 7);
  std::map<std::uint64_t, std::uint32_t> model;
  for (std::uint64_t c : codes) ++model[c];
  // Sized for many parts; too small so that it grows while codes wait in the
  // part buffers; and grown from empty, a single part at the start.
  for (std::size_t expected : {std::size_t{600000}, std::size_t{150000}, std::size_t{0}}) {
    KmerCounts counts(expected);
    PartitionedBatch batch(counts, [](KmerCounts& t, std::uint64_t c) { t.add(c); });
    for (std::uint64_t c : codes) batch.push(c);
    batch.finish();
    EXPECT_EQ(counts.size(), model.size()) << expected;
    EXPECT_EQ(counted(counts), model) << expected;
  }
}

TEST(PartitionedBatch, ProbesOfAReadOnlyTableFindEveryPresentCode) {
  KmerCounts table(0);
  for (std::uint64_t c : random_codes(400000, 1000000, 3)) table.add(c);
  ASSERT_GT(partitioned::part_bits(table.slot_count(), KmerCounts::kPartSlotsLog2), 0u);
  const KmerCounts& reference = table;
  std::set<std::size_t> got;
  PartitionedBatch batch(reference, [&](const KmerCounts& t, std::uint64_t c) {
    if (const std::size_t slot = t.find(c); slot != KmerCounts::kNoSlot) got.insert(slot);
  });
  const auto queries = random_codes(500000, 2000000, 4);
  for (std::uint64_t c : queries) batch.push(c);
  batch.finish();
  std::set<std::size_t> want;
  for (std::uint64_t c : queries)
    if (const std::size_t slot = table.find(c); slot != KmerCounts::kNoSlot) want.insert(slot);
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(got, want);
}

TEST(PartitionedBatch, CodesNotFinishedAreDropped) {
  KmerCounts counts(1000);
  {
    PartitionedBatch batch(counts, [](KmerCounts& t, std::uint64_t c) { t.add(c); });
    for (std::uint64_t c = 0; c < 100; ++c) batch.push(c);
  }
  EXPECT_EQ(counts.size(), 0u);
}

}  // namespace
}  // namespace qv
