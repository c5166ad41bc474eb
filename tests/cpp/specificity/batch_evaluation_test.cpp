/*
 * Checks that evaluate_candidates over a batch gives every candidate the same result as a scalar
 * call made with that candidate alone, on each instruction set the machine supports. Eight seeded
 * rounds build three random targets and nine candidate regions. Three copies of each region are
 * planted in the targets: one exact, the others with up to m/10 edits, and some
 * reverse-complemented. The targets are then folded to upper case, and the threshold and limit
 * vary by round. The one-candidate results are computed first and then compared field by field
 * against each batch result through expect_same.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "random_sequences.hpp"
#include "evaluation_support.hpp"
#include "specificity/candidate_evaluation.hpp"
#include "specificity/letter_case.hpp"
#include "specificity/reverse_complement.hpp"

namespace qv {
namespace {

// Compares each reported field separately, so that a failure names the field; `where` tells which
// round, instruction set and candidate failed, since one test runs many of them.
void expect_same(const PrimerSpecificityResult& a, const PrimerSpecificityResult& b,
                 const std::string& where) {
  EXPECT_EQ(a.region_header, b.region_header) << where;
  EXPECT_EQ(a.region_start, b.region_start) << where;
  EXPECT_EQ(a.region_end, b.region_end) << where;
  EXPECT_EQ(a.tag, b.tag) << where;
  EXPECT_EQ(a.max_similarity, b.max_similarity) << where;
  EXPECT_EQ(a.most_similar_target, b.most_similar_target) << where;
  EXPECT_EQ(a.left_primer_penalty, b.left_primer_penalty) << where;
  EXPECT_EQ(a.right_primer_penalty, b.right_primer_penalty) << where;
}

// Batches, on every instruction set, give
// each candidate exactly what the one-candidate scalar scan gives: copies on
// both strands, equal distances on both strands and in several targets,
// lower-case copies in the targets (folded as loaded), regions in lower or
// mixed case, N, regions of 1 to 260 bytes, limits from exact-only to
// all-accepting.
TEST(BatchEvaluation, SameResultsAsOneCandidateScalarScans) {
  std::mt19937_64 rng(41);
  const PenaltyWeights weights = kDefaultPenaltyWeights;
  for (int round = 0; round < 8; ++round) {
    std::vector<PrimerCandidate> batch;
    std::vector<SeqRecord> targets = {{"t0", random_text(rng, 4000)},
                                      {"t1", random_text(rng, 3000, "ACGTN")},
                                      {"t2", random_text(rng, 2000)}};
    const std::vector<std::size_t> lengths = {1, 12, 40, 64, 65, 120, 200, 260};
    for (int c = 0; c < 9; ++c) {
      const std::size_t m = lengths[rng() % lengths.size()];
      // Candidate 4 is all lower case, 5 gets an N in the middle when longer than 20 bases, 6 also
      // reverse-complements its exact copy, and 7 is partly soft-masked.
      std::string region = random_text(rng, m, c == 4 ? "acgt" : "ACGT");
      if (c == 5 && m > 20) region[m / 2] = 'N';
      if (c == 7) soft_mask(rng, region, 2, m / 2 + 1);
      // For example, m = 120 gives rng() % 13, so 0 to 12 edits for copies 1 and 2. Copy 0 is
      // always exact, and copy 1 is always reverse-complemented.
      const std::size_t edits = rng() % (m / 10 + 1);
      for (int copy = 0; copy < 3; ++copy) {
        std::string& t = targets[rng() % targets.size()].sequence;
        std::string piece = mutate(rng, region, copy == 0 ? 0 : edits);
        if (copy == 1 || (c == 6 && copy == 0)) piece = reverse_complement(piece);
        // A copy may land inside an earlier copy or another region's copy, splitting it, which
        // varies the distances further.
        t.insert(rng() % t.size(), piece);
      }
      // Primers are the first and last min(20, m) bases. For m = 1 both are the single base, and
      // the offsets 0 and m - 1 coincide.
      const std::size_t primer = std::min<std::size_t>(20, m);
      batch.push_back({std::to_string(c), region, 10, 10 + m, region.substr(0, primer),
                       region.substr(m - primer), 0, m - 1});
    }
    fold_targets(targets);  // as the check does once they are loaded
    // Thresholds cycle with round % 6 and limits with round % 4, giving 1 to 4. Rounds 0 and 6
    // both use 0.0, with limits 1 and 3.
    const double threshold = std::vector<double>{0.0, 80.0, 90.0, 95.0, 99.0, 100.0}[round % 6];
    const std::size_t limit = 1 + round % 4;
    std::vector<PrimerSpecificityResult> expected;
    // Each expected result comes from the scalar path with a one-element span. The Scalar batch
    // run below therefore tests batching alone, apart from any instruction set.
    for (const auto& c : batch)
      expected.push_back(evaluate_candidates({&c, 1}, targets, threshold, limit,
                                             weights, LaneIsa::Scalar)
                             .front());
    for (LaneIsa isa : {LaneIsa::Scalar, LaneIsa::Avx2, LaneIsa::Avx512}) {
      // An instruction set this machine lacks is skipped, so only the supported ones are compared.
      if (!lane_isa_supported(isa)) continue;
      const auto got = evaluate_candidates(batch, targets, threshold, limit, weights, isa);
      ASSERT_EQ(got.size(), batch.size());
      for (std::size_t i = 0; i < batch.size(); ++i) {
        std::string where = "round ";
        where += std::to_string(round);
        where += " isa ";
        where += std::to_string(static_cast<int>(isa));
        where += ", candidate ";
        where += std::to_string(i);
        expect_same(got[i], expected[i], where);
      }
    }
    // The one-candidate entry point is checked only on max_similarity, and only for the first
    // candidate of each round.
    EXPECT_EQ(evaluate_candidate(batch[0], targets, threshold, limit, weights).max_similarity,
              expected[0].max_similarity);
  }
}

}  // namespace
}  // namespace qv
