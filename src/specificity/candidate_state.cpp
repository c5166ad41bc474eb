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

std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max()
                                                         : a + b;
}

}  // namespace

CandidateState::CandidateState(const PrimerCandidate& candidate, double similarity_threshold,
               std::size_t local_mismatch_threshold, const PenaltyWeights& weights,
               const TargetIndex* index)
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
      right_weight_{weights, right_s1_ - right_s0_} {
  if (index == nullptr) return;
  // Seeds exist for limits up to about L / word length; occurrences above
  // that are left to the full scan.
  const std::size_t seed_k =
      std::min(k_, length_ / TargetIndex::kWord > 0 ? length_ / TargetIndex::kWord - 1 : 0);
  if (length_ < TargetIndex::kWord) return;
  forward_seeds_ = SeedFilter::plan(region_, seed_k, *index);
  if (forward_seeds_) reverse_seeds_ = SeedFilter::plan(reverse_text_, seed_k, *index);
  if (!reverse_seeds_) forward_seeds_.reset();
}

bool CandidateState::settle_by_seeds(const TargetIndex& index, std::size_t target, std::string_view text,
                     std::vector<TextSpan>& spans, std::optional<HeldOccurrence>& held) const {
  held.reset();
  if (!forward_seeds_) return false;
  const std::size_t seed_k = forward_seeds_->limit();
  forward_seeds_->spans(index, target, text, spans);
  const auto fwd = first_best_in_spans(forward_, text, spans, seed_k);
  if (fwd) held = HeldOccurrence{*fwd, false};
  if (!fwd || fwd->distance > 0) {
    // Only a strictly smaller distance can replace the forward one.
    const std::size_t limit = fwd ? fwd->distance - 1 : seed_k;
    reverse_seeds_->spans(index, target, text, spans);
    if (const auto rev = first_best_in_spans(reverse_, text, spans, limit))
      held = HeldOccurrence{*rev, true};
  }
  return held.has_value() || seed_k == k_;
}

void CandidateState::take(std::size_t t, const SeqRecord& target, const std::optional<HeldOccurrence>& held) {
  if (!held) return;
  partial_.take_distance(held->at.distance, t, target.header);
  const std::string_view seq = target.sequence;
  const std::size_t e = held->at.end;
  const std::size_t before = saturating_add(length_, kFlankBefore);
  const std::size_t lo = e > before ? e - before : 0;
  const std::size_t hi = std::min(saturating_add(e, kFlankAfter), seq.size());
  std::string_view window = seq.substr(lo, hi - lo);
  std::string flipped;
  if (held->reverse) {
    flipped = reverse_complement(window);
    window = flipped;
  }

  const Alignment aln = thread_aligner().align(region_, window);
  const SiteWalk left = walk_site(aln.ops, left_s0_, left_s1_, limit_, left_weight_);
  const SiteWalk right = walk_site(aln.ops, right_s0_, right_s1_, limit_, right_weight_);
  if (left.binding && right.binding) partial_.amplified = true;
  partial_.take_penalties(left.penalty, right.penalty);
}

}  // namespace qv
