/*
 * Checks rolling_codes against hand-worked cases. Each whole k-mer gives a code of two bits per
 * base (A=0, C=1, G=2, T=3, either case) and the index of its last base, and any other byte breaks
 * the run. codes_of collects the callback's pairs so that a sequence's output compares as one
 * vector.
 */
#include "regions/kmer_codes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

using Items = std::vector<std::pair<std::uint64_t, std::size_t>>;

Items codes_of(std::string_view seq, std::size_t k) {
  Items out;
  rolling_codes(seq, k, [&](std::uint64_t code, std::size_t i) { out.emplace_back(code, i); });
  return out;
}

struct Case {
  const char* seq;
  std::size_t k;
  Items want;
};

TEST(RollingCodes, ProducesCodeAndLastIndexOfEveryWholeKmer) {
  // "GT" with k=2 is 2*4+3 = 11, ending at index 1. Separators break runs but still count in the
  // indices. With k=0, each valid base yields code 0.
  const std::vector<Case> cases = {
      {"ACGT", 4, {{27, 3}}},
      {"acgt", 4, {{27, 3}}},
      {"AcGt", 4, {{27, 3}}},
      {"ACGTNACGT", 4, {{27, 3}, {27, 8}}},
      {"AAAA", 2, {{0, 1}, {0, 2}, {0, 3}}},
      {"TTT", 3, {{63, 2}}},
      {"GT", 2, {{11, 1}}},
      {"ACG", 4, {}},
      {"ACNGTNAC", 3, {}},
      {"ACGU", 4, {}},
      {"", 3, {}},
      {"ACGT", 1, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"A-C G\tT", 1, {{0, 0}, {1, 2}, {2, 4}, {3, 6}}},
      {"AxC", 0, {{0, 0}, {0, 2}}},
      // Overlapping windows, stride 1: CGT = 1*16+2*4+3 = 27, GTA = 44.
      {"ACGTA", 3, {{6, 2}, {27, 3}, {44, 4}}},
  };
  for (const Case& c : cases) EXPECT_EQ(codes_of(c.seq, c.k), c.want) << c.seq << " k=" << c.k;
}

TEST(RollingCodes, BytesOutsideAsciiAndOtherLettersBreakRuns) {
  std::string seq = "ACG";
  seq += static_cast<char>(0xC1);  // 'A' | 0x80 must not read as A
  seq += "ACGnACG";
  // ACG = 0*16+1*4+2 = 6. The byte at 3 and 'n' at 7 each restart the run, so ACG ends again at 6
  // and 10.
  EXPECT_EQ(codes_of(seq, 3), (Items{{6, 2}, {6, 6}, {6, 10}}));
}

TEST(RollingCodes, ThirtyOneBasesFitAndThirtyTwoPanic) {
  const std::string t31(31, 'T');
  // Thirty-one T's (3 each) set all 62 low bits.
  EXPECT_EQ(codes_of(t31, 31), (Items{{(std::uint64_t{1} << 62) - 1, 30}}));
  // The mask keeps exactly the last k bases of a long run.
  const std::string run = "G" + t31;
  EXPECT_EQ(codes_of(run, 31).back(), (std::pair<std::uint64_t, std::size_t>{(std::uint64_t{1} << 62) - 1, 31}));
  // A try/catch rather than EXPECT_THROW, so the panic's message can be checked too.
  try {
    codes_of("", 32);
    FAIL() << "k = 32 was accepted";
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "k must be <= 31 for u64 representation");
  }
}

}  // namespace
}  // namespace qv
