/*
 * Turns the similarity threshold into an edit-distance limit and a best distance back into a
 * percent, and drives a batch of CandidateState objects over the targets. For each target it
 * queues two lane queries per candidate, forward pattern then reverse pattern, runs
 * first_best_in_lanes once over that sequence, keeps at most one occurrence per candidate, and
 * hands it to that candidate's take with the target's index. The partials are read from the states
 * only after the last target.
 */
#include "specificity/candidate_evaluation.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <memory>

#include "specificity/candidate_partial.hpp"
#include "specificity/candidate_state.hpp"
#include "specificity/letter_case.hpp"
#include "specificity/myers_lanes.hpp"
#include "specificity/myers_search.hpp"
#include "specificity/primer_site_walk.hpp"
#include "specificity/reverse_complement.hpp"
#include "specificity/semiglobal_aligner.hpp"

namespace qv {


// Worked example: threshold 75 and length 20 give 75 / -100 = -0.75, then 0.25, then 5.0, so 5
// edits are accepted. A threshold above 100 makes t negative and a NaN threshold makes t NaN; both
// clamp to 0.
std::size_t distance_limit(double similarity_threshold, std::size_t length) {
  double t = similarity_threshold / -100.0;
  t = t + 1.0;
  t = t * static_cast<double>(length);
  if (std::isnan(t) || t < 0.0) t = 0.0;
  // 2^64 is the first double past the largest size_t.
  if (t >= 18446744073709551616.0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(t);
}

// Example: distance 5 over length 20 gives 100 * (1 - 0.25) = 75.
double similarity_percent(std::size_t distance, std::size_t length) {
  const double d = static_cast<double>(distance) / static_cast<double>(length);
  const double s = 1.0 - d;
  return 100.0 * s;
}


std::vector<CandidatePartial> evaluate_partials(std::span<const PrimerCandidate> batch,
                                               const std::vector<SeqRecord>& targets,
                                               double similarity_threshold, std::size_t local_mismatch_threshold,
                                               const PenaltyWeights& weights, LaneIsa isa,
                                               const StopSource* stop) {
  // Held through unique_ptr because CandidateState cannot be copied and the queries keep pointers
  // to its patterns, which must not move.
  std::vector<std::unique_ptr<CandidateState>> states;
  states.reserve(batch.size());
  for (const PrimerCandidate& c : batch)
    states.push_back(std::make_unique<CandidateState>(c, similarity_threshold, local_mismatch_threshold, weights));

  // One slot per candidate, reused for every target.
  std::vector<std::optional<HeldOccurrence>> held(batch.size());
  std::vector<LaneQuery> queries;
  std::vector<std::size_t> scanned;  // candidates of the queries, two lanes each
  std::vector<std::optional<Occurrence>> found;
  for (std::size_t t = 0; t < targets.size(); ++t) {
    // One target is the unit of work a stop waits for.
    if (stop_requested(stop)) break;
    const std::string_view seq = targets[t].sequence;
    queries.clear();
    scanned.clear();
    for (std::size_t c = 0; c < states.size(); ++c) {
      queries.push_back({&states[c]->forward(), states[c]->k()});
      queries.push_back({&states[c]->reverse(), states[c]->k()});
      scanned.push_back(c);
    }
    // Reset for each target so that no result from the previous target is read again.
    found.assign(queries.size(), std::nullopt);
    first_best_in_lanes(queries, seq, found, isa);
    for (std::size_t i = 0; i < scanned.size(); ++i) {
      // Forward first; the reverse strand only with a strictly smaller distance.
      const auto& fwd = found[2 * i];
      const auto& rev = found[2 * i + 1];
      auto& h = held[scanned[i]];
      // Cleared first so that a candidate with no occurrence in this target passes nullopt to take
      // instead of the previous target's occurrence.
      h.reset();
      if (fwd) h = HeldOccurrence{*fwd, false};
      if (rev && (!fwd || rev->distance < fwd->distance)) h = HeldOccurrence{*rev, true};
    }
    // Called for every candidate, matched or not, in target order; take itself ignores an empty
    // slot.
    for (std::size_t c = 0; c < states.size(); ++c) states[c]->take(t, targets[t], held[c]);
  }

  std::vector<CandidatePartial> partials;
  partials.reserve(batch.size());
  for (const auto& s : states) partials.push_back(s->partial());
  return partials;
}

}  // namespace qv
