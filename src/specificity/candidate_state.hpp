#pragma once
// One candidate's evaluation in progress: its region folded to upper case,
// its patterns on both strands, its limits, and its partial over the targets
// taken so far. Both ways of scanning targets (a batch in the lane kernels,
// candidate_evaluation; the check's groups over the pool, group_evaluation)
// keep one per candidate.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seqio/seq_record.hpp"
#include "specificity/candidate_partial.hpp"
#include "specificity/check_specificity.hpp"
#include "specificity/myers_search.hpp"
#include "specificity/primer_site_walk.hpp"
#include "specificity/primer_types.hpp"

namespace qv {

// The occurrence a target contributes: the first end with the smallest
// distance, forward strand first.
struct HeldOccurrence {
  Occurrence at;
  bool reverse = false;
};

class CandidateState {
 public:
  CandidateState(const PrimerCandidate& candidate, double similarity_threshold,
                 std::size_t local_mismatch_threshold, const PenaltyWeights& weights);
  CandidateState(const CandidateState&) = delete;
  CandidateState& operator=(const CandidateState&) = delete;

  const MyersPattern& forward() const { return forward_; }
  const MyersPattern& reverse() const { return reverse_; }
  std::string_view forward_text() const { return region_; }
  std::string_view reverse_text() const { return reverse_text_; }
  std::size_t k() const { return k_; }

  // Steps 3.3 to 3.9 for one target with its held occurrence.
  void take(std::size_t t, const SeqRecord& target, const std::optional<HeldOccurrence>& held);

  const CandidatePartial& partial() const { return partial_; }

 private:
  // The region folded to upper case: the patterns, the seed table (which
  // keeps a view of it) and the aligner all read this copy.
  const std::string region_;
  const MyersPattern forward_;
  const std::string reverse_text_;
  const MyersPattern reverse_;
  const std::size_t length_;
  const std::size_t k_;
  const double limit_;
  const std::size_t left_s0_, left_s1_, right_s1_, right_s0_;
  const LeftSiteWeights left_weight_;
  const RightSiteWeights right_weight_;

  CandidatePartial partial_;
};

}  // namespace qv
