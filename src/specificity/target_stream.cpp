#include "specificity/target_stream.hpp"

#include "runtime/panic.hpp"
#include "seqio/fasta_dir.hpp"
#include "seqio/record_count.hpp"
#include "specificity/check_stages.hpp"
#include "specificity/letter_case.hpp"

namespace qv {

IoResult<TargetFiles> count_target_files(const std::vector<std::string>& paths, const StopSource* stop) {
  TargetFiles targets;
  targets.files.reserve(paths.size());
  for (const std::string& path : paths) {
    auto input = RereadableInput::open(path, stop);
    if (!input) return failed_on(input.error(), IoError::Access::Read, path);
    auto counted = count_records(input->path(), stop);
    if (!counted) return failed_on(counted.error(), IoError::Access::Read, path);
    targets.records += *counted;
    targets.files.push_back(std::move(*input));
  }
  return targets;
}

IoResult<TargetGroupPartials> stream_partials(const std::vector<PrimerCandidate>& candidates,
                                              const std::vector<RereadableInput>& files,
                                              double similarity_threshold, std::size_t local_mismatch_threshold,
                                              const PenaltyWeights& weights, Progress* bar, StopSource* stop) {
  TargetGroupPartials all;
  if (files.empty()) {
    all.partials = evaluate_all_partials(candidates, {}, similarity_threshold, local_mismatch_threshold, weights,
                                         stop);
    if (bar) bar->inc(candidates.size());
    return all;
  }
  std::uint64_t shown = 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (stop_requested(stop)) return all;
    auto targets = building("the target genomes in memory",
                            [&] { return load_records(files[f].path(), files[f].given(), stop); });
    if (!targets) return std::unexpected(std::move(targets.error()));
    fold_targets(*targets);
    TargetGroupPartials file;
    file.target_count = targets->size();
    file.partials = evaluate_all_partials(candidates, *targets, similarity_threshold, local_mismatch_threshold,
                                          weights, stop);
    if (stop_requested(stop)) return all;
    if (f == 0)
      all = std::move(file);
    else
      merge_groups(all, file);
    if (bar) {
      // The bar counts candidates, each of which is done with the last file.
      const std::uint64_t due = candidates.size() * (f + 1) / files.size();
      bar->inc(due - shown);
      shown = due;
    }
  }
  return all;
}

}  // namespace qv
