#pragma once
// Where every short all-ACGT word occurs in the loaded targets: one table of
// positions grouped by word, built once per check and read by all workers.
// The check folds the targets' case before building it (letter_case.hpp), so
// soft-masked stretches are indexed like the rest; the words stay upper case,
// matching the folded patterns that look them up.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/stop.hpp"
#include "seqio/seq_record.hpp"

namespace qv {

class TargetIndex {
 public:
  // Words of this many upper-case A/C/G/T bytes, 2 bits a base.
  static constexpr unsigned kWord = 11;
  static constexpr std::uint32_t kNoCode = UINT32_MAX;

  // Positions are 32-bit: an index is built only when the targets fit.
  static bool fits(const std::vector<SeqRecord>& targets);
  // Built on the calling thread, which checks `stop` between targets; a
  // stopped build leaves an index that must not be used.
  explicit TargetIndex(const std::vector<SeqRecord>& targets, StopSource* stop = nullptr);

  // Code of the kWord bytes at `word`, or kNoCode when one is not upper-case ACGT.
  static std::uint32_t code(const char* word);

  // Start positions of the word in target `target`, in increasing order.
  std::span<const std::uint32_t> starts(std::uint32_t code, std::size_t target) const;
  // Joined position of the first byte of target `target` (starts() are joined positions).
  std::uint64_t base(std::size_t target) const { return base_[target]; }
  // Occurrences of the word in all targets together.
  std::size_t count(std::uint32_t code) const { return offset_[code + 1] - offset_[code]; }

 private:
  std::vector<std::uint32_t> offset_;   // per code, into pos_
  std::vector<std::uint32_t> pos_;      // per code, ascending positions in the joined targets
  std::vector<std::uint64_t> base_;     // first joined position of each target, and the total
};

}  // namespace qv
