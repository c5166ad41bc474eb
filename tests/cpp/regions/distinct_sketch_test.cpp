#include "regions/distinct_sketch.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace qv {
namespace {

// Within a few standard errors (0.8 %) of the truth, whatever the repeats,
// across small counts (where empty registers are counted) and large ones;
// two sketches merged are the sketch of both streams.
TEST(DistinctSketch, EstimatesDistinctValuesAndMerges) {
  for (const std::uint64_t distinct : {100ull, 5000ull, 60000ull, 1000000ull}) {
    DistinctSketch all, odd, even;
    for (int round = 0; round < 3; ++round) {
      for (std::uint64_t v = 0; v < distinct; ++v) {
        // Codes close together, as a genome's k-mers are not.
        const std::uint64_t code = v * 4 + static_cast<std::uint64_t>(round == 0);
        all.add(code);
        (v % 2 ? odd : even).add(code);
      }
    }
    // Each value appears in two forms (round 0, and rounds 1 and 2).
    const double truth = 2.0 * static_cast<double>(distinct);
    EXPECT_NEAR(all.estimate(), truth, truth * 0.03) << distinct;
    odd.merge(even);
    EXPECT_EQ(odd.estimate(), all.estimate()) << distinct;
  }
  EXPECT_EQ(DistinctSketch{}.estimate(), 0.0);
}

}  // namespace
}  // namespace qv
