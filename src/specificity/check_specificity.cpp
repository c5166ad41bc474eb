#include "specificity/check_specificity.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "runtime/console.hpp"
#include "runtime/pool.hpp"
#include "runtime/progress.hpp"
#include "runtime/style.hpp"
#include "seqio/fasta_dir.hpp"
#include "specificity/candidate_evaluation.hpp"
#include "specificity/myers_lanes.hpp"
#include "specificity/target_index.hpp"

namespace qv {

namespace {

constexpr std::string_view kBarTemplate =
    "    {prefix:.bold}  [{elapsed_precise}] {bar:35.green/white} {pos:>5}/{len} primers  "
    "{eta} remaining  ({per_sec})";
constexpr std::string_view kBarChars = "#>-";

PenaltyWeights resolve_penalty_weights(const std::vector<double>& penalty_array) {
  if (penalty_array.size() != kDefaultPenaltyWeights.size()) return kDefaultPenaltyWeights;
  PenaltyWeights w{};
  std::copy(penalty_array.begin(), penalty_array.end(), w.begin());
  return w;
}

// Candidates per task: a batch shares each pass over a target, but small
// calls still spread over the workers.
constexpr std::size_t kMaxBatch = 8;

std::size_t batch_size(std::size_t candidates) {
  const std::size_t workers = std::max<std::size_t>(pool::size(), 1);
  const std::size_t even = (candidates + 4 * workers - 1) / (4 * workers);
  return std::clamp<std::size_t>(even, 1, kMaxBatch);
}

// The seed index pays off only for regions long enough to hold a seed word.
std::optional<TargetIndex> index_for(const std::vector<PrimerCandidate>& candidates,
                                     const std::vector<SeqRecord>& targets) {
  const bool seeded = std::any_of(candidates.begin(), candidates.end(), [](const auto& c) {
    return c.region_sequence.size() >= TargetIndex::kWord;
  });
  if (!seeded || targets.empty() || !TargetIndex::fits(targets)) return std::nullopt;
  return std::optional<TargetIndex>(std::in_place, targets);
}

void print_summary(const std::vector<PrimerSpecificityResult>& results) {
  std::array<std::size_t, 3> counts{};
  for (const auto& r : results) ++counts[static_cast<std::size_t>(r.tag)];
  const auto count = [&](SpecificityTag tag) {
    return styled(counts[static_cast<std::size_t>(tag)], kCount);
  };
  print_stdout("      " + styled("Done.", kDone) + " Specificity check done:\n");
  print_stdout("        Specific (low global similarity)  " +
               count(SpecificityTag::Specific_LowGlobalSim) + "\n");
  print_stdout("        Specific (positional mismatches)  " +
               count(SpecificityTag::Specific_PositionalMismatches) + "\n");
  print_stdout("        Non-Specific (amplification)      " +
               count(SpecificityTag::NonSpecific_Amplification) + "\n");
}

}  // namespace

std::vector<PrimerSpecificityResult> check_primer_specificity_candidates(
    const std::vector<PrimerCandidate>& candidates, const std::vector<SeqRecord>& targets,
    double similarity_threshold, std::size_t local_mismatch_threshold,
    const PenaltyWeights& weights, StopSource* stop) {
  std::string header = "\n";
  header += styled("[3/3]", kLabel);
  header += " Specificity check  --  ";
  header += styled(candidates.size(), kInput);
  header += " candidate(s)  x  ";
  header += styled(targets.size(), kInput);
  header += " target sequence(s)\n";
  print_stdout(header);

  std::vector<PrimerSpecificityResult> results(candidates.size());
  const std::optional<TargetIndex> index = index_for(candidates, targets);
  const TargetIndex* index_ptr = index ? &*index : nullptr;
  const LaneIsa isa = best_lane_isa();
  const std::size_t per_batch = batch_size(candidates.size());
  const std::size_t batches = (candidates.size() + per_batch - 1) / per_batch;

  // A failure leaves the bar drawn where it stopped; only success clears it.
  Progress bar = Progress::bar(candidates.size(), kBarTemplate, kBarChars);
  bar.set_prefix("Checking  ");
  const auto evaluate_batch = [&](std::size_t i) {
    // A stopped call starts no further batch.
    if (stop_requested(stop)) return;
    const std::size_t first = i * per_batch;
    const std::size_t count = std::min(per_batch, candidates.size() - first);
    auto done = evaluate_candidates(std::span(candidates).subspan(first, count), targets,
                                    index_ptr, similarity_threshold, local_mismatch_threshold,
                                    weights, isa);
    std::move(done.begin(), done.end(), results.begin() + static_cast<std::ptrdiff_t>(first));
    bar.inc(count);
  };
  pool::parallel_for(batches, evaluate_batch, stop);
  if (stop_requested(stop)) return results;
  bar.finish_and_clear();
  print_summary(results);
  return results;
}

IoResult<std::vector<PrimerSpecificityResult>> check_specificity(CheckSpecificityArgs args) {
  pool::configure(args.num_threads);
  auto targets = load_sequences_from_directory(args.sequences_dir);
  if (!targets) return std::unexpected(std::move(targets.error()));
  print_stdout("      Loaded " + styled(targets->size(), kCount) +
               " target sequence(s) from disk\n");
  const PenaltyWeights weights = resolve_penalty_weights(args.penalty_array);
  auto results = check_primer_specificity_candidates(args.candidates, *targets, args.similarity_threshold,
                                                     args.local_mismatch_threshold, weights, args.stop);
  if (stop_requested(args.stop)) return std::unexpected(IoError::interrupted());
  return results;
}

}  // namespace qv
