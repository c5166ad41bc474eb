/*
 * Tests the k-mer region scan. find_regions takes a contig and a KmerSet of encoded k-mers, and
 * group_positions merges k-mer start positions into intervals. K-mers are encoded through
 * rolling_codes, so set membership is checked against the same codes that function yields. The
 * cases cover overlapping and abutting hits, lowercase contigs, the minimum-length filter, a k of
 * 0 and a k above the limit.
 */
#include "regions/contig_scan.hpp"
#include "regions/kmer_codes.hpp"
#include "regions/region_grouping.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// Passes the whole string as the window size and keeps the last code the callback reports, which
// for a full-length window is the code of the string itself.
std::uint64_t code_of(std::string_view kmer) {
  std::uint64_t out = 0;
  rolling_codes(kmer, kmer.size(), [&](std::uint64_t c, std::size_t) { out = c; });
  return out;
}

KmerSet set_of(const std::vector<std::string_view>& kmers) {
  KmerSet s;
  for (auto kmer : kmers) s.insert(code_of(kmer));
  return s;
}

struct Expected {
  std::size_t start, end;
  std::string subsequence;
};

struct Case {
  const char* contig;
  std::vector<std::string_view> set;  // owned: an initializer_list member would dangle
  std::size_t k;
  std::size_t min_length;
  std::vector<Expected> want;
};

TEST(FindRegions, JoinsOverlappingAndAbuttingKmers) {
  // Each case lists the contig, the k-mer set, k, the minimum length and the expected half-open
  // regions. ACG at 0 and GTA at 2 overlap, giving 0 to 5, while ACG at 0 and at 4 leave base 3
  // uncovered, giving two regions. A minimum of 3 keeps length-3 regions, and 4 drops them.
  const std::vector<Case> cases = {
      {"ACGTAC", {"ACG", "GTA"}, 3, 0, {{0, 5, "ACGTA"}}},
      {"ACGACG", {"ACG"}, 3, 0, {{0, 6, "ACGACG"}}},
      {"ACGTACG", {"ACG"}, 3, 0, {{0, 3, "ACG"}, {4, 7, "ACG"}}},
      {"ACGTACG", {"ACG"}, 3, 3, {{0, 3, "ACG"}, {4, 7, "ACG"}}},
      {"ACGTACG", {"ACG"}, 3, 4, {}},
      {"acgNacg", {"ACG"}, 3, 0, {{0, 3, "acg"}, {4, 7, "acg"}}},
      {"AC", {"ACG"}, 3, 0, {}},
      {"ACGTACG", {}, 3, 0, {}},
      // A long run of overlapping k-mers and a later, separate one.
      {"GGACGTACGTTTTTGGG", {"ACG", "CGT", "GTA", "TAC", "GGG"}, 3, 0, {{2, 10, "ACGTACGT"}, {14, 17, "GGG"}}},
      // Only the long region survives the length filter.
      {"GGACGTACGTTTTTGGG", {"ACG", "CGT", "GTA", "TAC", "GGG"}, 3, 5, {{2, 10, "ACGTACGT"}}},
  };
  for (const Case& c : cases) {
    const auto got = find_regions(c.contig, set_of(c.set), c.k, c.min_length);
    // ASSERT ends the case on a size mismatch, so the index loop below never reads past want.
    ASSERT_EQ(got.size(), c.want.size()) << c.contig << " min=" << c.min_length;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].start, c.want[i].start) << c.contig;
      EXPECT_EQ(got[i].end, c.want[i].end) << c.contig;
      EXPECT_EQ(got[i].subsequence, c.want[i].subsequence) << c.contig;
    }
  }
}

TEST(FindRegions, KZeroGivesEmptyRegionsOnePastEachBase) {
  KmerSet zero;
  zero.insert(0);
  // With k of 0 and code 0 in the set, the scan reports empty regions at 1 and 3, after A and
  // after C but not after N. A minimum length of 1 then drops them all.
  const auto got = find_regions("ANC", zero, 0, 0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].start, 1u);
  EXPECT_EQ(got[0].end, 1u);
  EXPECT_EQ(got[1].start, 3u);
  EXPECT_EQ(got[1].end, 3u);
  EXPECT_EQ(got[1].subsequence, "");
  EXPECT_TRUE(find_regions("ANC", zero, 0, 1).empty());
}

TEST(FindRegions, KAboveLimitPanicsEvenWithEmptySet) {
  // A k of 32 throws Panic before the set or the contig matters: neither an empty set nor an empty
  // contig avoids it.
  EXPECT_THROW(find_regions("ACGT", KmerSet{}, 32, 0), Panic);
  EXPECT_THROW(find_regions("", set_of({"ACG"}), 32, 0), Panic);
}

TEST(GroupPositions, MaximalCoveredStretches) {
  const std::vector<std::size_t> positions = {0, 1, 2, 7, 10, 12, 20};
  // With k of 3 each position covers p to p+3. So 0, 1 and 2 merge into 0-5, and 7, 10 and 12
  // merge into 7-15 because 10 abuts the end of 7's k-mer. 20 stands alone. A minimum of 6 keeps
  // only 7-15 (length 8), since 0-5 has length 5.
  EXPECT_EQ(group_positions(positions, 3, 0), (std::vector<Interval>{{0, 5}, {7, 15}, {20, 23}}));
  EXPECT_EQ(group_positions(positions, 3, 6), (std::vector<Interval>{{7, 15}}));
  EXPECT_TRUE(group_positions({}, 3, 0).empty());
}

}  // namespace
}  // namespace qv
