#pragma once
// The targets of a check, read file by file past the candidates: only a
// group of files of a few million bases (or one larger file) is in memory at
// a time, so memory does not grow with the folder.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "runtime/io_error.hpp"
#include "runtime/progress.hpp"
#include "runtime/stop.hpp"
#include "seqio/rereadable_input.hpp"
#include "specificity/candidate_partial.hpp"
#include "specificity/check_specificity.hpp"
#include "specificity/primer_types.hpp"

namespace qv {

// The target files of a check, each one that a second pass can read again (a
// FIFO's bytes are kept from the first), with the records of all of them.
struct TargetFiles {
  std::vector<RereadableInput> files;
  std::size_t records = 0;
};

// Opens `paths` in order, each so that it can be read again (a FIFO's bytes
// are kept from this one pass), and counts their records without keeping
// them; the first error, naming its file, fails it. A check runs it before it
// evaluates anything, so that a bad file fails the call before any search.
IoResult<TargetFiles> count_target_files(const std::vector<std::string>& paths, const StopSource* stop,
                                         GzipInput gzip = GzipInput::AsText);

// Bases of target records searched together: a group is evaluated once it
// holds this many, or a file is larger. Memory follows this or the largest
// file, never the folder.
inline constexpr std::size_t kTargetGroupBases = std::size_t{8} << 20;

// The records of target files, read in groups of consecutive files, their
// case folded: a group is complete once it holds group_limit bases or a file
// is larger, so memory follows that or the largest file, never the folder.
struct TargetGroup {
  std::vector<SeqRecord> records;
  std::vector<std::size_t> file_of;  // per record: its file's index in the list
  std::size_t files_done = 0;        // files read once this group is done
};

class TargetGroups {
 public:
  TargetGroups(const std::vector<RereadableInput>& files, std::size_t group_limit, GzipInput gzip,
               const StopSource* stop)
      : files_(files), limit_(group_limit), gzip_(gzip), stop_(stop) {}

  // The next group; nothing once every file is read or a stop is requested.
  // The first read error fails it, naming its file.
  IoResult<std::optional<TargetGroup>> next();

 private:
  const std::vector<RereadableInput>& files_;
  std::size_t limit_;
  GzipInput gzip_;
  const StopSource* stop_;
  std::size_t file_ = 0;
};

// Every candidate's partial over the records of `files`, in file order: files
// are loaded, their case folded, and their records evaluated in groups of
// consecutive files, each group's partials merged after those of the groups
// before it, which gives exactly what one evaluation of all the records
// together gives. The first read error fails
// it, naming its file. `bar` (may be null) advances through the candidates'
// count as the files are done. With no file at all the candidates are still
// evaluated (against nothing), so that a bad candidate fails the same way.
// When `stop` is stopped part-way the partials are incomplete. `gzip` says
// whether a gzip file is decoded.

IoResult<TargetGroupPartials> stream_partials(const std::vector<PrimerCandidate>& candidates,
                                              const std::vector<RereadableInput>& files,
                                              double similarity_threshold, std::size_t local_mismatch_threshold,
                                              const PenaltyWeights& weights, Progress* bar, StopSource* stop,
                                              std::size_t group_limit = kTargetGroupBases,
                                              GzipInput gzip = GzipInput::AsText);

}  // namespace qv
