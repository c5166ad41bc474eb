#pragma once
// The specificity check's pieces, shared by the single-machine check and a
// check whose targets are read in groups elsewhere, so that both evaluate with
// the same code and print the same lines.

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/io_error.hpp"
#include "runtime/progress.hpp"
#include "specificity/check_messages.hpp"
#include "runtime/stop.hpp"
#include "seqio/seq_record.hpp"
#include "specificity/candidate_partial.hpp"
#include "specificity/check_specificity.hpp"
#include "specificity/primer_types.hpp"

namespace qv {

// Six weights as given; anything else means the defaults.
PenaltyWeights resolve_penalty_weights(const std::vector<double>& penalty_array);

// Every candidate's partial over `targets` (their sequences folded as
// fold_targets leaves them), batches of candidates spread over the pool. When
// `stop` is stopped part-way the partials are incomplete.
std::vector<CandidatePartial> evaluate_all_partials(const std::vector<PrimerCandidate>& candidates,
                                                    const std::vector<SeqRecord>& targets,
                                                    double similarity_threshold,
                                                    std::size_t local_mismatch_threshold,
                                                    const PenaltyWeights& weights, StopSource* stop);

// Every candidate's partial over the records of `paths`, read file by file
// (stream_partials; the first read error fails it).
IoResult<TargetGroupPartials> check_target_group(const std::vector<PrimerCandidate>& candidates,
                                                 const std::vector<std::string>& paths, const CheckSettings& settings,
                                                 StopSource* stop = nullptr, GzipInput gzip = GzipInput::AsText);


}  // namespace qv
