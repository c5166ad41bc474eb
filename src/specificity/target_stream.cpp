#include "specificity/target_stream.hpp"

#include <chrono>
#include <future>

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

IoResult<std::optional<TargetGroup>> TargetGroups::next() {
  TargetGroup group;
  std::size_t bases = 0;
  const std::size_t first = file_;
  while (file_ < files_.size() && !stop_requested(stop_)) {
    const RereadableInput& file = files_[file_];
    auto records = building("the target genomes in memory",
                            [&] { return load_records(file.path(), file.given(), stop_, gzip_); });
    if (!records) return std::unexpected(std::move(records.error()));
    fold_targets(*records);
    for (SeqRecord& record : *records) {
      bases += record.sequence.size();
      group.records.push_back(std::move(record));
      group.file_of.push_back(file_);
    }
    ++file_;
    // Small files are searched together: each search pays a fixed cost
    // (its tasks over the pool), and a group stays small next to memory.
    if (bases >= limit_) break;
  }
  group.files_done = file_;
  if (file_ == first) return std::optional<TargetGroup>{};
  return group;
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
  std::uint64_t shown = 0;
  // The group being evaluated on the pool while the next one is read, and
  // the number of files done once it is.
  std::future<TargetGroupPartials> pending;
  std::size_t pending_files = 0;
  // Waits for the group being evaluated (the stop polled meanwhile; a
  // failure of its evaluation is thrown here, before anything read later
  // can fail the call) and merges it after the earlier ones.
  const auto finish_pending = [&] {
    if (!pending.valid()) return;
    while (pending.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) stop_check(stop);
    TargetGroupPartials done = pending.get();
    if (!evaluated)
      all = std::move(done);
    else
      merge_groups(all, done);
    evaluated = true;
    if (bar && !stop_requested(stop)) {
      // The bar counts candidates, each of which is done with the last file.
      const std::uint64_t due = files.empty() ? candidates.size() : candidates.size() * pending_files / files.size();
      bar->inc(due - shown);
      shown = due;
    }
  };
  // Starts evaluating the records gathered so far, once the group before is done.
  const auto evaluate_group = [&](std::size_t files_done) {
    finish_pending();
    pending = std::async(std::launch::async, [&, records = std::move(group)] {
      TargetGroupPartials done;
      done.target_count = records.size();
      done.partials =
          evaluate_all_partials(candidates, records, similarity_threshold, local_mismatch_threshold, weights, stop);
      return done;
    });
    pending_files = files_done;
    group.clear();
  };
  TargetGroups groups(files, group_limit, gzip, stop);
  while (true) {
    auto next = groups.next();
    if (!next) {
      finish_pending();
      return std::unexpected(std::move(next.error()));
    }
    if (!*next) break;
    group = std::move((*next)->records);
    evaluate_group((*next)->files_done);
  }
  // With no file at all the candidates are still evaluated, against nothing.
  if (files.empty()) evaluate_group(0);
  finish_pending();
  return all;
}

}  // namespace qv
