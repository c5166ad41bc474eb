/*
 * Builds one candidate's fixed search data and folds each target's held occurrence into its
 * partial. The constructor folds the region, builds the forward and reverse-complement patterns,
 * the distance limit and both primer site spans in region coordinates. take records the distance,
 * cuts a window of the target around the occurrence's end, reverse-complements it for a reverse
 * hit, aligns the region against it with the calling thread's aligner, and walks both primer sites
 * over the alignment's ops.
 */
#include "specificity/candidate_state.hpp"

#include <algorithm>
#include <limits>

#include "specificity/candidate_evaluation.hpp"
#include "specificity/letter_case.hpp"
#include "specificity/reverse_complement.hpp"
#include "specificity/semiglobal_aligner.hpp"

namespace qv {

namespace {

constexpr std::size_t kFlankBefore = 50;  // bases kept before the occurrence
constexpr std::size_t kFlankAfter = 50;   // window end, past the last base

// Caps at the largest size_t instead of wrapping around.
std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max()
                                                         : a + b;
}

}  // namespace

// Members initialise in declaration order, so region_ is ready before forward_ and reverse_text_
// before reverse_, and right_s1_ is declared before right_s0_, which reads it. Example: right
// offset 119 and a 20-base right primer give right_s1_ = 120 and right_s0_ = 100.
CandidateState::CandidateState(const PrimerCandidate& candidate, double similarity_threshold,
                               std::size_t local_mismatch_threshold, const PenaltyWeights& weights)
    : region_(folded(candidate.region_sequence)),
      forward_(region_),
      reverse_text_(reverse_complement(region_)),
      reverse_(reverse_text_),
      length_(region_.size()),
      k_(distance_limit(similarity_threshold, length_)),
      limit_(static_cast<double>(local_mismatch_threshold)),
      left_s0_(candidate.left_primer_offset),
      left_s1_(saturating_add(left_s0_, candidate.left_primer_seq.size())),
      right_s1_(saturating_add(candidate.right_primer_offset, 1)),
      right_s0_(right_s1_ >= candidate.right_primer_seq.size()
                    ? right_s1_ - candidate.right_primer_seq.size()
                    : 0),
      left_weight_{weights, candidate.left_primer_seq.size()},
      right_weight_{weights, right_s1_ - right_s0_} {}

void CandidateState::take(std::size_t t, const SeqRecord& target, const std::optional<HeldOccurrence>& held) {
  if (!held) return;
  partial_.take_distance(held->at.distance, t, target.header);
  const std::string_view seq = target.sequence;
  const std::size_t e = held->at.end;
  // Example: end 500 and a 40-base region give before = 90, lo = 410 and hi = min(550, sequence
  // size).
  const std::size_t before = saturating_add(length_, kFlankBefore);
  const std::size_t lo = e > before ? e - before : 0;
  const std::size_t hi = std::min(saturating_add(e, kFlankAfter), seq.size());
  std::string_view window = seq.substr(lo, hi - lo);
  // Must stay alive until the alignment is done, because window then views its bytes.
  std::string flipped;
  if (held->reverse) {
    flipped = reverse_complement(window);
    window = flipped;
  }

  const Alignment aln = thread_aligner().align(region_, window);
  const SiteWalk left = walk_site(aln.ops, left_s0_, left_s1_, limit_, left_weight_);
  const SiteWalk right = walk_site(aln.ops, right_s0_, right_s1_, limit_, right_weight_);
  // Both primers must bind at the same target.
  if (left.binding && right.binding) partial_.amplified = true;
  // Penalties are offered for every held occurrence, binding or not; take_penalties keeps the
  // smallest sum.
  partial_.take_penalties(left.penalty, right.penalty);
}

}  // namespace qv
