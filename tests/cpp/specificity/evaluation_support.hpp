#pragma once
// Whole results for a batch of candidates or one candidate, for the tests:
// the check itself works on partials (evaluate_partials) and classifies them
// once every target is done.

#include <span>
#include <vector>

#include "specificity/candidate_evaluation.hpp"
#include "specificity/candidate_partial.hpp"

namespace qv {

// Each candidate of `batch`, scanned together as evaluate_partials scans them.
inline std::vector<PrimerSpecificityResult> evaluate_candidates(std::span<const PrimerCandidate> batch,
                                                                const std::vector<SeqRecord>& targets,
                                                                double similarity_threshold,
                                                                std::size_t local_mismatch_threshold,
                                                                const PenaltyWeights& weights, LaneIsa isa) {
  const auto partials =
      evaluate_partials(batch, targets, similarity_threshold, local_mismatch_threshold, weights, isa);
  std::vector<PrimerSpecificityResult> results;
  for (std::size_t i = 0; i < batch.size(); ++i) results.push_back(classify(batch[i], partials[i], similarity_threshold));
  return results;
}

// One candidate alone, on the best lanes of the machine.
inline PrimerSpecificityResult evaluate_candidate(const PrimerCandidate& candidate,
                                                  const std::vector<SeqRecord>& targets, double similarity_threshold,
                                                  std::size_t local_mismatch_threshold, const PenaltyWeights& weights) {
  return evaluate_candidates({&candidate, 1}, targets, similarity_threshold, local_mismatch_threshold,
                             weights, best_lane_isa())
      .front();
}

}  // namespace qv
