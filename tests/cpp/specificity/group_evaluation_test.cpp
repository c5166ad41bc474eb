// The check's evaluation of a group of targets over the pool (seed hits,
// stretch lanes, chunks) against each candidate scanned alone by the scalar
// search: every partial must be equal in every field.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "random_sequences.hpp"
#include "runtime/pool.hpp"
#include "specificity/candidate_evaluation.hpp"
#include "specificity/check_stages.hpp"
#include "specificity/letter_case.hpp"
#include "specificity/reverse_complement.hpp"

namespace qv {
namespace {

// One target longer than two seed chunks and several scan chunks, with copies
// (exact, mutated, reverse-complemented, soft-masked) put across the chunk
// borders and the borders of their lane stretches, and small targets with
// equal distances on both strands, in several targets and in several chunks; 1 to 9 candidates
// of 12 to 300 bytes; thresholds from where seeds settle everything to where
// they settle nothing; and a candidate set with more distinct bytes than the
// stretch lanes code, which takes the lane kernels instead.
TEST(GroupEvaluation, SameAsEachCandidateScannedAloneByTheScalarSearch) {
  pool::configure(2);
  std::mt19937_64 rng(97);
  const std::size_t kChunk = std::size_t{1} << 19;
  for (int round = 0; round < 6; ++round) {
    std::vector<SeqRecord> targets = {{"long", random_text(rng, 5 * kChunk / 2 + 333)},
                                      {"t1", random_text(rng, 3000, "ACGTN")},
                                      {"t2", random_text(rng, 2000)}};
    std::vector<PrimerCandidate> candidates;
    const std::size_t count = std::vector<std::size_t>{1, 2, 9}[round % 3];
    for (std::size_t c = 0; c < count; ++c) {
      const std::size_t m = c == 0 ? 300 : std::vector<std::size_t>{12, 45, 64, 150, 300}[rng() % 5];
      std::string region = random_text(rng, m);
      if (round == 5 && c == 0) region.replace(0, 12, "RYKMSWBDHVXZ");  // 16 distinct bytes
      for (int copy = 0; copy < 4 && c > 0; ++copy) {
        std::string piece = mutate(rng, region, copy == 0 ? 0 : rng() % (m / 8 + 1));
        if (copy % 2 == 1) piece = reverse_complement(piece);
        if (copy == 3) soft_mask(rng, piece, 2, m / 2 + 1);
        if (copy < 2) {
          // Across a scan chunk border, or a stretch border inside a chunk.
          const std::size_t border = copy == 0 ? kChunk * (1 + rng() % 2) : kChunk + kChunk / 8 * (1 + rng() % 7);
          targets[0].sequence.replace(border - piece.size() / 2, piece.size(), piece);
        } else {
          std::string& t = targets[1 + rng() % 2].sequence;
          t.insert(rng() % t.size(), piece);
        }
      }
      const std::size_t primer = std::min<std::size_t>(20, m);
      if (c == 0) {
        // Its only occurrences: two at the same distance, beyond what the
        // seeds settle (every tenth base changed), in different chunks of
        // the long target. The first must win; the second would bind the
        // left primer worse (its 3' end base changed).
        std::string first = region;
        for (std::size_t i = 30; i < m; i += 10) first[i] = first[i] == 'A' ? 'C' : 'A';
        std::string second = first;
        second[30] = region[30];
        second[primer - 1] = second[primer - 1] == 'A' ? 'C' : 'A';
        targets[0].sequence.replace(kChunk / 2, first.size(), first);
        targets[0].sequence.replace(2 * kChunk + 1000, second.size(), second);
      }
      candidates.push_back({std::to_string(c), region, 0, m, region.substr(0, primer), region.substr(m - primer), 0,
                            m - 1});
    }
    fold_targets(targets);
    const double threshold = std::vector<double>{80.0, 95.0, 90.0, 100.0, 70.0, 95.0}[round];
    const auto got = evaluate_all_partials(candidates, targets, threshold, 2, kDefaultPenaltyWeights, nullptr);
    ASSERT_EQ(got.size(), candidates.size());
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      const auto alone = evaluate_partials({&candidates[c], 1}, targets, threshold, 2, kDefaultPenaltyWeights,
                                           LaneIsa::Scalar);
      EXPECT_EQ(got[c], alone.front()) << "round " << round << ", candidate " << c;
    }
  }
}

}  // namespace
}  // namespace qv
