#pragma once
// What the check knows about one candidate after a run of targets, in a form
// that merges: the check over many targets is the merge, in target order, of
// its checks over consecutive groups of them. The single-machine check folds
// one target at a time through the same rules.

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "specificity/primer_types.hpp"

namespace qv {

// A penalty never taken; any real pair of penalties sums to less.
inline constexpr double kNoPenalty = std::numeric_limits<double>::max();
inline constexpr std::size_t kNoTarget = std::numeric_limits<std::size_t>::max();

struct CandidatePartial {
  std::size_t distance = kNoTarget;  // best edit distance seen; kNoTarget for none
  std::size_t target = kNoTarget;    // its target, counted from the group's first
  std::string target_header;
  bool amplified = false;            // both primers bind at some target
  double left_penalty = kNoPenalty;  // the pair with the smallest sum, earliest on ties
  double right_penalty = kNoPenalty;

  // A strictly smaller distance replaces the best: the earliest target wins ties.
  void take_distance(std::size_t d, std::size_t at, const std::string& header) {
    if (d < distance) {
      distance = d;
      target = at;
      target_header = header;
    }
  }

  // A strictly smaller sum replaces the pair: the earliest wins ties.
  void take_penalties(double left, double right) {
    const double held = left_penalty + right_penalty;
    if (left + right < (held < kNoPenalty ? held : kNoPenalty)) {
      left_penalty = left;
      right_penalty = right;
    }
  }

  // Folds in the partial of the targets that follow this one's, the first of
  // which is target `offset` of this partial's numbering.
  void merge_later(const CandidatePartial& later, std::size_t offset) {
    if (later.distance != kNoTarget) take_distance(later.distance, later.target + offset, later.target_header);
    amplified = amplified || later.amplified;
    take_penalties(later.left_penalty, later.right_penalty);
  }

  friend bool operator==(const CandidatePartial&, const CandidatePartial&) = default;
};

// Every candidate's partial over one run of consecutive targets.
struct TargetGroupPartials {
  std::size_t target_count = 0;
  std::vector<CandidatePartial> partials;  // in candidate order
};

// Folds in the group of targets right after `earlier`'s. Throws Panic when
// the two do not cover the same candidates.
void merge_groups(TargetGroupPartials& earlier, const TargetGroupPartials& later);

// The final result of a candidate from its partial over all targets.
PrimerSpecificityResult classify(const PrimerCandidate& candidate, const CandidatePartial& partial,
                                 double similarity_threshold);

}  // namespace qv
