#include "regions/partitioned_batch.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "regions/kmer_table.hpp"

namespace qv {
namespace {

// A table that only records which parts were read through: the operation
// records what is applied, which is enough to check the batch's promises.
struct RecordingTable {
  static constexpr unsigned kPartSlotsLog2 = 10;
  static constexpr unsigned kBufferLog2 = 8;

  std::size_t slots = 0;
  std::vector<std::size_t> warmed;

  std::size_t slot_count() const { return slots; }
  static std::uint64_t item_hash(std::uint64_t code) { return kmer_table::hash(code); }
  void warm_part(std::size_t part, unsigned, bool) { warmed.push_back(part); }
  void prefetch(std::uint64_t) const {}
};

std::vector<std::uint64_t> random_codes(std::size_t n, std::uint64_t range, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint64_t> codes(n);
  for (auto& c : codes) c = rng() % range;
  return codes;
}

// Every pushed item is applied once, after its part was read through; the
// items of one part keep their order. Tables of one part, of many parts, and
// with full buffers and partly filled ones at finish().
TEST(PartitionedBatch, AppliesEveryItemOncePartByPartInPushOrder) {
  for (std::size_t slots : {std::size_t{16}, std::size_t{1} << 14, std::size_t{1} << 16}) {
    RecordingTable table{slots, {}};
    const unsigned bits = partitioned::part_bits(slots, RecordingTable::kPartSlotsLog2);
    auto part_of = [bits](std::uint64_t code) {
      return bits == 0 ? std::size_t{0} : static_cast<std::size_t>(kmer_table::hash(code) >> (64 - bits));
    };
    std::size_t last_warmed = ~std::size_t{0};
    std::map<std::size_t, std::vector<std::uint64_t>> got;
    PartitionedBatch batch(table, [&](RecordingTable& t, std::uint64_t code) {
      if (bits != 0) {
        ASSERT_FALSE(t.warmed.empty());
        last_warmed = t.warmed.back();
        EXPECT_EQ(last_warmed, part_of(code));
      }
      got[part_of(code)].push_back(code);
    });
    const auto codes = random_codes(50000, 1u << 20, static_cast<unsigned>(slots));
    for (std::uint64_t c : codes) batch.push(c);
    batch.finish();
    std::map<std::size_t, std::vector<std::uint64_t>> want;
    for (std::uint64_t c : codes) want[part_of(c)].push_back(c);
    EXPECT_EQ(got, want) << slots;
    if (bits != 0) {
      EXPECT_GT(want.size(), 1u);
    }
  }
}

TEST(PartitionedBatch, ItemsNotFinishedAreDropped) {
  RecordingTable table{1u << 14, {}};
  std::size_t applied = 0;
  {
    PartitionedBatch batch(table, [&](RecordingTable&, std::uint64_t) { ++applied; });
    for (std::uint64_t c = 0; c < 100; ++c) batch.push(c);
  }
  EXPECT_EQ(applied, 0u);
}

}  // namespace
}  // namespace qv
