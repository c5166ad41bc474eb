#pragma once
// The primer specificity check, end to end.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "runtime/io_error.hpp"
#include "runtime/stop.hpp"
#include "seqio/seq_record.hpp"
#include "specificity/primer_types.hpp"

namespace qv {

using PenaltyWeights = std::array<double, 6>;
inline constexpr PenaltyWeights kDefaultPenaltyWeights{1.0, 3.0, 3.0, 3.0, 3.0, 3.0};

struct CheckSpecificityArgs {
  std::vector<PrimerCandidate> candidates;
  std::string sequences_dir;
  double similarity_threshold = 0.0;
  std::size_t local_mismatch_threshold = 0;
  std::size_t num_threads = 0;
  std::vector<double> penalty_array;
  // Checked now and then; once stopped the call ends early with
  // IoError::interrupted().
  StopSource* stop = nullptr;
};

// Loads the targets, folds their case (letter_case.hpp), evaluates every
// candidate in parallel and prints the summary. A loading error is returned;
// a failed evaluation is thrown as Panic.
IoResult<std::vector<PrimerSpecificityResult>> check_specificity(CheckSpecificityArgs args);

// The evaluation of all candidates against loaded targets, in candidate order.
// The targets' sequences must be folded as fold_targets leaves them.
// When `stop` is stopped part-way, no further candidate is started and the
// summary is not printed; the caller must not use the results.
std::vector<PrimerSpecificityResult> check_primer_specificity_candidates(
    const std::vector<PrimerCandidate>& candidates, const std::vector<SeqRecord>& targets,
    double similarity_threshold, std::size_t local_mismatch_threshold,
    const PenaltyWeights& weights, StopSource* stop = nullptr);

}  // namespace qv
