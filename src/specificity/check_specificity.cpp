#include "specificity/check_specificity.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "runtime/panic.hpp"
#include "runtime/pool.hpp"
#include "runtime/progress.hpp"
#include "seqio/fasta_dir.hpp"
#include "specificity/check_stages.hpp"
#include "specificity/target_stream.hpp"

namespace qv {

PenaltyWeights resolve_penalty_weights(const std::vector<double>& penalty_array) {
  if (penalty_array.size() != kDefaultPenaltyWeights.size()) return kDefaultPenaltyWeights;
  PenaltyWeights w{};
  std::copy(penalty_array.begin(), penalty_array.end(), w.begin());
  return w;
}

IoResult<TargetGroupPartials> check_target_group(const std::vector<PrimerCandidate>& candidates,
                                                 const std::vector<std::string>& paths, const CheckSettings& settings,
                                                 StopSource* stop, GzipInput gzip) {
  pool::configure(settings.num_threads);
  // As in a whole check: every file is read once first, so that a bad one
  // (or, for the command, one that holds no sequence) fails the group before
  // anything is evaluated.
  auto targets = count_target_files(paths, stop, gzip);
  if (!targets) return std::unexpected(std::move(targets.error()));
  auto group = stream_partials(candidates, targets->files, settings.similarity_threshold,
                               settings.local_mismatch_threshold, resolve_penalty_weights(settings.penalty_array),
                               nullptr, stop, kTargetGroupBases, gzip);
  if (stop_requested(stop)) return std::unexpected(IoError::interrupted());
  return group;
}

IoResult<std::vector<PrimerSpecificityResult>> check_specificity(CheckSpecificityArgs args) {
  const CheckSettings& settings = args.settings;
  pool::configure(settings.num_threads);
  auto paths = list_fasta_files(args.sequences_dir, args.gzip);
  if (!paths) return std::unexpected(std::move(paths.error()));
  // Every file is read once before the search, so that the count is right
  // and a bad file fails the call before anything is evaluated.
  auto targets = count_target_files(*paths, args.stop, args.gzip);
  if (!targets) return std::unexpected(std::move(targets.error()));
  print_targets_loaded(targets->records);
  const PenaltyWeights weights = resolve_penalty_weights(settings.penalty_array);
  print_check_header(args.candidates.size(), targets->records);
  // A failure leaves the bar drawn where it stopped; only success clears it.
  Progress bar = check_bar(args.candidates.size());
  auto group = stream_partials(args.candidates, targets->files, settings.similarity_threshold,
                               settings.local_mismatch_threshold, weights, &bar, args.stop, kTargetGroupBases,
                               args.gzip);
  if (stop_requested(args.stop)) return std::unexpected(IoError::interrupted());
  if (!group) return std::unexpected(std::move(group.error()));
  std::vector<PrimerSpecificityResult> results;
  results.reserve(args.candidates.size());
  for (std::size_t i = 0; i < args.candidates.size(); ++i)
    results.push_back(classify(args.candidates[i], group->partials[i], settings.similarity_threshold));
  bar.finish_and_clear();
  print_check_summary(results);
  return results;
}

}  // namespace qv
