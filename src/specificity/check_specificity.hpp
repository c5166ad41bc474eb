#pragma once
// The primer specificity check, end to end.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "runtime/io_error.hpp"
#include "runtime/stop.hpp"
#include "seqio/gzip_input.hpp"
#include "seqio/seq_record.hpp"
#include "specificity/check_settings.hpp"
#include "specificity/primer_types.hpp"

namespace qv {

using PenaltyWeights = std::array<double, 6>;
inline constexpr PenaltyWeights kDefaultPenaltyWeights{1.0, 3.0, 3.0, 3.0, 3.0, 3.0};

struct CheckSpecificityArgs {
  std::vector<PrimerCandidate> candidates;
  std::string sequences_dir;
  CheckSettings settings;
  // Checked now and then; once stopped the call ends early with
  // IoError::interrupted().
  StopSource* stop = nullptr;
  // Whether gzip targets are listed and read (the command's stage) or every
  // file is text (quorvex.check_specificity).
  GzipInput gzip = GzipInput::AsText;
};

// Lists the targets and counts their records (a bad file fails the call
// here, before anything is printed or evaluated), then evaluates every
// candidate against the targets read file by file (target_stream.hpp), with
// the candidates spread over the pool, and prints the summary. A loading error
// is returned; a failed evaluation is thrown as Panic.
IoResult<std::vector<PrimerSpecificityResult>> check_specificity(CheckSpecificityArgs args);

}  // namespace qv
