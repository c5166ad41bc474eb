/*
 * Merges the partials of consecutive target groups and turns a candidate's final partial into its
 * reported result. merge_groups requires both groups to list the same number of candidates in the
 * same order.
 */
#include "specificity/candidate_partial.hpp"

#include "runtime/panic.hpp"
#include "specificity/candidate_evaluation.hpp"

namespace qv {

void merge_groups(TargetGroupPartials& earlier, const TargetGroupPartials& later) {
  if (earlier.partials.size() != later.partials.size())
    panic("partial results of " + std::to_string(earlier.partials.size()) + " and " +
          std::to_string(later.partials.size()) + " candidates cannot be merged");
  for (std::size_t i = 0; i < later.partials.size(); ++i)
    earlier.partials[i].merge_later(later.partials[i], earlier.target_count);
  // Updated only after the loop, since the loop uses the old count as the offset.
  earlier.target_count += later.target_count;
}

PrimerSpecificityResult classify(const PrimerCandidate& candidate, const CandidatePartial& partial,
                                 double similarity_threshold) {
  PrimerSpecificityResult r;
  r.region_header = candidate.header;
  r.region_start = candidate.start;
  r.region_end = candidate.end;
  r.max_similarity = similarity_percent(partial.distance, candidate.region_sequence.size());
  r.most_similar_target = partial.target_header;
  // A penalty pair never taken is reported as -1.0.
  r.left_primer_penalty = partial.left_penalty == kNoPenalty ? -1.0 : partial.left_penalty;
  r.right_primer_penalty = partial.right_penalty == kNoPenalty ? -1.0 : partial.right_penalty;
  // A similarity exactly equal to the threshold is not low, so it falls through to the
  // amplification test.
  if (similarity_threshold > r.max_similarity)
    r.tag = SpecificityTag::Specific_LowGlobalSim;
  else if (partial.amplified)
    r.tag = SpecificityTag::NonSpecific_Amplification;
  else
    r.tag = SpecificityTag::Specific_PositionalMismatches;
  return r;
}

}  // namespace qv
