#include "specificity/check_specificity.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "runtime/console.hpp"
#include "runtime/pool.hpp"
#include "runtime/progress.hpp"
#include "runtime/style.hpp"
#include "seqio/fasta_dir.hpp"
#include "specificity/candidate_evaluation.hpp"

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

// Clears the bar on every way out, so that a failed evaluation does not leave
// it on the terminal above the error.
class ClearedOnExit {
 public:
  explicit ClearedOnExit(Progress bar) : bar_(std::move(bar)) {}
  ~ClearedOnExit() { bar_.finish_and_clear(); }
  ClearedOnExit(const ClearedOnExit&) = delete;
  ClearedOnExit& operator=(const ClearedOnExit&) = delete;
  Progress& bar() { return bar_; }

 private:
  Progress bar_;
};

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
    const PenaltyWeights& weights) {
  std::string header = "\n";
  header += styled("[3/3]", kLabel);
  header += " Specificity check  --  ";
  header += styled(candidates.size(), kInput);
  header += " candidate(s)  x  ";
  header += styled(targets.size(), kInput);
  header += " target sequence(s)\n";
  print_stdout(header);

  std::vector<PrimerSpecificityResult> results(candidates.size());
  {
    ClearedOnExit progress(Progress::bar(candidates.size(), kBarTemplate, kBarChars));
    Progress& bar = progress.bar();
    bar.set_prefix("Checking  ");
    pool::parallel_for(candidates.size(), [&](std::size_t i) {
      results[i] = evaluate_candidate(candidates[i], targets, similarity_threshold,
                                      local_mismatch_threshold, weights);
      bar.inc(1);
    });
  }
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
  return check_primer_specificity_candidates(args.candidates, *targets, args.similarity_threshold,
                                             args.local_mismatch_threshold, weights);
}

}  // namespace qv
