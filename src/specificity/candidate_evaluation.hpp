#pragma once
// One candidate against all targets: global similarity on both strands, primer
// site penalties where the region occurs, and the classification.
//
// Letters compare without regard to case. The targets come folded (the check
// calls fold_targets, letter_case.hpp, right after loading); each candidate's
// region is folded here, once, before its patterns are built, so the search,
// the seed filter and the aligner compare plain bytes. The candidates
// themselves are read only.

#include <cstddef>
#include <span>
#include <vector>

#include "runtime/stop.hpp"
#include "seqio/seq_record.hpp"
#include "specificity/candidate_partial.hpp"
#include "specificity/check_specificity.hpp"
#include "specificity/myers_lanes.hpp"
#include "specificity/primer_types.hpp"

namespace qv {

// Largest accepted edit distance for a region of `length` bytes. The order of
// the double operations is fixed: it decides the rounding at the boundary.
std::size_t distance_limit(double similarity_threshold, std::size_t length);

// 100 * (1 - distance / length); an unmatched region keeps SIZE_MAX.
double similarity_percent(std::size_t distance, std::size_t length);

// The partial of each candidate of `batch` over `targets` (numbered from 0),
// scanned together: each target is read once for the whole batch, several
// patterns per pass in the lanes of `isa`, every target in full (the check
// itself evaluates its groups with evaluate_all_partials, check_stages.hpp,
// which gives the same partials).
// Throws Panic("Pattern is empty") for an empty region; uses the calling
// thread's aligner and reads its inputs only. Once `stop` is stopped no
// further target is read; the partials are then incomplete and must not be
// used.
std::vector<CandidatePartial> evaluate_partials(std::span<const PrimerCandidate> batch,
                                               const std::vector<SeqRecord>& targets,
                                               double similarity_threshold, std::size_t local_mismatch_threshold,
                                               const PenaltyWeights& weights, LaneIsa isa,
                                               const StopSource* stop = nullptr);

}  // namespace qv
