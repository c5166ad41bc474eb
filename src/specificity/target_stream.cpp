#include "specificity/target_stream.hpp"

#include "runtime/panic.hpp"
#include "seqio/fasta_dir.hpp"
#include "seqio/record_count.hpp"
#include "specificity/check_stages.hpp"
#include "specificity/letter_case.hpp"

namespace qv {

namespace {

IoResult<RereadableInput> open_target(const std::string& path, const StopSource* stop) {
  auto input = RereadableInput::open(path, stop);
  if (!input) return failed_on(input.error(), IoError::Access::Read, path);
  return input;
}

}  // namespace

IoResult<std::vector<RereadableInput>> open_target_files(const std::vector<std::string>& paths,
                                                         const StopSource* stop) {
  std::vector<RereadableInput> files;
  files.reserve(paths.size());
  for (const std::string& path : paths) {
    auto input = open_target(path, stop);
    if (!input) return std::unexpected(input.error());
    files.push_back(std::move(*input));
  }
  return files;
}

IoResult<TargetFiles> count_target_files(const std::vector<std::string>& paths, const StopSource* stop,
                                         GzipInput gzip) {
  TargetFiles targets;
  targets.files.reserve(paths.size());
  // Each file is opened and counted before the next is opened, so that the
  // first bad file in listing order is the one reported.
  for (const std::string& path : paths) {
    auto input = open_target(path, stop);
    if (!input) return std::unexpected(input.error());
    auto counted = count_records(input->path(), stop, gzip);
    if (!counted) return failed_on(counted.error(), IoError::Access::Read, path);
    targets.records += *counted;
    targets.files.push_back(std::move(*input));
  }
  return targets;
}

IoResult<TargetGroupPartials> stream_partials(const std::vector<PrimerCandidate>& candidates,
                                              const std::vector<RereadableInput>& files,
                                              double similarity_threshold, std::size_t local_mismatch_threshold,
                                              const PenaltyWeights& weights, Progress* bar, StopSource* stop,
                                              std::size_t group_limit, GzipInput gzip) {
  TargetGroupPartials all;
  bool evaluated = false;
  std::vector<SeqRecord> group;
  std::size_t group_bases = 0;
  std::uint64_t shown = 0;
  // Evaluates the records gathered so far and merges them after the earlier ones.
  const auto evaluate_group = [&] {
    TargetGroupPartials done;
    done.target_count = group.size();
    done.partials =
        evaluate_all_partials(candidates, group, similarity_threshold, local_mismatch_threshold, weights, stop);
    if (!evaluated)
      all = std::move(done);
    else
      merge_groups(all, done);
    evaluated = true;
    group.clear();
    group_bases = 0;
  };
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (stop_requested(stop)) return all;
    auto records = building("the target genomes in memory",
                            [&] { return load_records(files[f].path(), files[f].given(), stop, gzip); });
    if (!records) return std::unexpected(std::move(records.error()));
    fold_targets(*records);
    for (SeqRecord& record : *records) {
      group_bases += record.sequence.size();
      group.push_back(std::move(record));
    }
    // Small files are searched together: each search pays a fixed cost
    // (its seed index above all), and a group stays small next to memory.
    if (group_bases >= group_limit || f + 1 == files.size()) {
      evaluate_group();
      if (stop_requested(stop)) return all;
      if (bar) {
        // The bar counts candidates, each of which is done with the last file.
        const std::uint64_t due = candidates.size() * (f + 1) / files.size();
        bar->inc(due - shown);
        shown = due;
      }
    }
  }
  // With no file at all the candidates are still evaluated, against nothing.
  if (!evaluated) {
    evaluate_group();
    if (bar) bar->inc(candidates.size());
  }
  return all;
}

}  // namespace qv
