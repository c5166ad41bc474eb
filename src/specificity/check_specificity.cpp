#include "specificity/check_specificity.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "runtime/panic.hpp"
#include "runtime/pool.hpp"
#include "runtime/progress.hpp"
#include "seqio/fasta_dir.hpp"
#include "specificity/candidate_evaluation.hpp"
#include "specificity/check_stages.hpp"
#include "specificity/myers_lanes.hpp"
#include "specificity/target_stream.hpp"
#include "specificity/target_index.hpp"

namespace qv {

namespace {

// Candidates per task: a batch shares each pass over a target, but small
// calls still spread over the workers.
constexpr std::size_t kMaxBatch = 8;

std::size_t batch_size(std::size_t candidates) {
  const std::size_t workers = std::max<std::size_t>(pool::size(), 1);
  const std::size_t even = (candidates + 4 * workers - 1) / (4 * workers);
  return std::clamp<std::size_t>(even, 1, kMaxBatch);
}

// Target bases times candidates below which a full scan of every target
// costs less than building the seed index: the index's table of every word
// alone (4^11 entries) takes milliseconds to lay out, which a small check
// would pay on every call.
constexpr std::uint64_t kIndexWorthBaseCandidates = std::uint64_t{1} << 23;

// The seed index pays off only for regions long enough to hold a seed word,
// and only for enough work.
std::optional<TargetIndex> index_for(const std::vector<PrimerCandidate>& candidates,
                                     const std::vector<SeqRecord>& targets, StopSource* stop) {
  const bool seeded = std::any_of(candidates.begin(), candidates.end(), [](const auto& c) {
    return c.region_sequence.size() >= TargetIndex::kWord;
  });
  std::uint64_t bases = 0;
  for (const SeqRecord& t : targets) bases += t.sequence.size();
  if (!seeded || bases * candidates.size() < kIndexWorthBaseCandidates || !TargetIndex::fits(targets))
    return std::nullopt;
  return building("the target seed index",
                  [&] { return std::optional<TargetIndex>(std::in_place, targets, stop); });
}

}  // namespace

PenaltyWeights resolve_penalty_weights(const std::vector<double>& penalty_array) {
  if (penalty_array.size() != kDefaultPenaltyWeights.size()) return kDefaultPenaltyWeights;
  PenaltyWeights w{};
  std::copy(penalty_array.begin(), penalty_array.end(), w.begin());
  return w;
}

std::vector<CandidatePartial> evaluate_all_partials(const std::vector<PrimerCandidate>& candidates,
                                                    const std::vector<SeqRecord>& targets,
                                                    double similarity_threshold,
                                                    std::size_t local_mismatch_threshold,
                                                    const PenaltyWeights& weights, StopSource* stop) {
  std::vector<CandidatePartial> partials(candidates.size());
  const std::optional<TargetIndex> index = index_for(candidates, targets, stop);
  if (stop_requested(stop)) return partials;
  const TargetIndex* index_ptr = index ? &*index : nullptr;
  const LaneIsa isa = best_lane_isa();
  const std::size_t per_batch = batch_size(candidates.size());
  const std::size_t batches = (candidates.size() + per_batch - 1) / per_batch;

  const auto evaluate_batch = [&](std::size_t i) {
    // A stopped call starts no further batch.
    if (stop_requested(stop)) return;
    const std::size_t first = i * per_batch;
    const std::size_t count = std::min(per_batch, candidates.size() - first);
    auto done = evaluate_partials(std::span(candidates).subspan(first, count), targets, index_ptr,
                                  similarity_threshold, local_mismatch_threshold, weights, isa, stop);
    if (stop_requested(stop)) return;
    std::move(done.begin(), done.end(), partials.begin() + static_cast<std::ptrdiff_t>(first));
  };
  pool::parallel_for(batches, evaluate_batch, stop);
  return partials;
}

IoResult<TargetGroupPartials> check_target_group(const std::vector<PrimerCandidate>& candidates,
                                                 const std::vector<std::string>& paths,
                                                 double similarity_threshold,
                                                 std::size_t local_mismatch_threshold,
                                                 const PenaltyWeights& weights, std::size_t num_threads,
                                                 StopSource* stop, GzipInput gzip) {
  pool::configure(num_threads);
  auto files = open_target_files(paths, stop);
  if (!files) return std::unexpected(std::move(files.error()));
  auto group = stream_partials(candidates, *files, similarity_threshold, local_mismatch_threshold, weights,
                               nullptr, stop, kTargetGroupBases, gzip);
  if (stop_requested(stop)) return std::unexpected(IoError::interrupted());
  return group;
}

IoResult<std::vector<PrimerSpecificityResult>> check_specificity(CheckSpecificityArgs args) {
  pool::configure(args.num_threads);
  auto paths = list_fasta_files(args.sequences_dir, args.gzip);
  if (!paths) return std::unexpected(std::move(paths.error()));
  // Every file is read once before the search, so that the count is right
  // and a bad file fails the call before anything is evaluated.
  auto targets = count_target_files(*paths, args.stop, args.gzip);
  if (!targets) return std::unexpected(std::move(targets.error()));
  print_targets_loaded(targets->records);
  const PenaltyWeights weights = resolve_penalty_weights(args.penalty_array);
  print_check_header(args.candidates.size(), targets->records);
  // A failure leaves the bar drawn where it stopped; only success clears it.
  Progress bar = check_bar(args.candidates.size());
  auto group = stream_partials(args.candidates, targets->files, args.similarity_threshold,
                               args.local_mismatch_threshold, weights, &bar, args.stop, kTargetGroupBases,
                               args.gzip);
  if (stop_requested(args.stop)) return std::unexpected(IoError::interrupted());
  if (!group) return std::unexpected(std::move(group.error()));
  std::vector<PrimerSpecificityResult> results;
  results.reserve(args.candidates.size());
  for (std::size_t i = 0; i < args.candidates.size(); ++i)
    results.push_back(classify(args.candidates[i], group->partials[i], args.similarity_threshold));
  bar.finish_and_clear();
  print_check_summary(results);
  return results;
}

}  // namespace qv
