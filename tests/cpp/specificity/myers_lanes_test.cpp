#include "specificity/myers_lanes.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lane_isas.hpp"
#include "random_sequences.hpp"

namespace qv {
namespace {

// The defining recurrence: first end with the smallest D(j) <= k.
std::optional<Occurrence> plain_first_best(const std::string& p, const std::string& t,
                                           std::size_t k) {
  const std::size_t m = p.size();
  std::vector<std::size_t> col(m + 1), next(m + 1);
  for (std::size_t i = 0; i <= m; ++i) col[i] = i;
  std::optional<Occurrence> best;
  for (std::size_t j = 0; j < t.size(); ++j) {
    next[0] = 0;
    for (std::size_t i = 1; i <= m; ++i)
      next[i] = std::min({col[i - 1] + (p[i - 1] != t[j]), col[i] + 1, next[i - 1] + 1});
    std::swap(col, next);
    if (col[m] <= k && (!best || col[m] < best->distance)) best = Occurrence{j, col[m]};
  }
  return best;
}

TEST(MyersLanes, BestIsaIsSupported) {
  EXPECT_TRUE(lane_isa_supported(LaneIsa::Scalar));
  EXPECT_TRUE(lane_isa_supported(best_lane_isa()));
}

// Mixed lengths (1 to 260 bytes, so 1 to 5 blocks and both sides of each
// block edge), more queries than lanes, limits from 0 to beyond the length,
// and texts holding near-copies, N and lower case: every instruction set
// agrees with the recurrence.
TEST(MyersLanes, EveryIsaMatchesTheRecurrence) {
  std::mt19937_64 rng(7);
  const std::vector<std::size_t> lengths = {1, 2, 5, 31, 63, 64, 65, 100, 127, 128, 129, 200, 260};
  for (int round = 0; round < 12; ++round) {
    std::vector<std::string> patterns;
    std::vector<std::size_t> limits;
    for (int q = 0; q < 11; ++q) {
      const std::size_t m = lengths[rng() % lengths.size()];
      patterns.push_back(random_text(rng, m, round % 3 == 0 ? "ACGTN" : "ACGT"));
      const std::size_t choice = rng() % 5;
      limits.push_back(choice == 0   ? 0
                       : choice == 1 ? SIZE_MAX
                       : choice == 2 ? m + 1
                                     : rng() % (m / 4 + 2));
    }
    std::string text = random_text(rng, 1500, round % 2 ? "ACGTacgtN" : "ACGT");
    for (std::size_t q = 0; q < patterns.size(); q += 2) {
      const std::string copy = mutate(rng, patterns[q], rng() % 4);
      text.insert(rng() % text.size(), copy);
    }
    std::vector<MyersPattern> built;
    built.reserve(patterns.size());
    for (const auto& p : patterns) built.emplace_back(p);
    std::vector<LaneQuery> queries;
    for (std::size_t q = 0; q < patterns.size(); ++q) queries.push_back({&built[q], limits[q]});

    for (LaneIsa isa : supported_isas()) {
      std::vector<std::optional<Occurrence>> out(queries.size(), Occurrence{99, 99});
      first_best_in_lanes(queries, text, out, isa);
      for (std::size_t q = 0; q < patterns.size(); ++q)
        EXPECT_EQ(out[q], plain_first_best(patterns[q], text, limits[q]))
            << "isa " << static_cast<int>(isa) << " round " << round << " length "
            << patterns[q].size() << " limit " << limits[q];
    }
  }
}

// Ties keep the first end; a later end only with a strictly smaller distance;
// an exact hit ends the lane; nothing found resets a stale slot; long
// patterns (more blocks than the unrolled kernels) and empty texts work.
TEST(MyersLanes, TiesLongPatternsAndEmptyText) {
  std::mt19937_64 rng(3);
  const std::string p = random_text(rng, 600, "ACGT");  // 10 blocks
  const MyersPattern pattern(p);
  const MyersPattern small("ACGT");
  const std::string text = "ACGA" + std::string(50, 'T') + "ACGA" + std::string(20, 'N') +
                           mutate(rng, p, 5) + "TT" + p + std::string(40, 'N') + "ACGT";
  const std::string ties = "ACGA" + std::string(50, 'T') + "ACGA";
  const std::vector<LaneQuery> queries = {{&small, 1}, {&pattern, 40}, {&small, 0}};
  for (LaneIsa isa : supported_isas()) {
    std::vector<std::optional<Occurrence>> out(3, Occurrence{1, 1});
    first_best_in_lanes(queries, text, out, isa);
    EXPECT_EQ(out[0], plain_first_best("ACGT", text, 1));
    EXPECT_EQ(out[0]->distance, 0u);
    EXPECT_EQ(out[1], plain_first_best(p, text, 40));
    EXPECT_EQ(out[1]->distance, 0u);
    EXPECT_EQ(out[2], out[0]);
    first_best_in_lanes(queries, ties, out, isa);
    EXPECT_EQ(out[0], (Occurrence{2, 1}));  // "ACG", the first of many ends at 1
    EXPECT_FALSE(out[1].has_value());
    EXPECT_FALSE(out[2].has_value());
    std::vector<std::optional<Occurrence>> none(3, Occurrence{1, 1});
    first_best_in_lanes(queries, "", none, isa);
    for (const auto& o : none) EXPECT_FALSE(o.has_value());
    first_best_in_lanes(queries, random_text(rng, 300, "N"), none, isa);
    EXPECT_FALSE(none[1].has_value());
  }
}

}  // namespace
}  // namespace qv
