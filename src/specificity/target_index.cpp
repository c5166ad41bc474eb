/*
 * Builds a table of the start of every 11-base all-ACGT word in the targets, using a counting sort
 * over 2-bit word codes. One pass counts each code's occurrences, a prefix sum turns the counts
 * into bucket offsets, and a second pass writes each word's joined start position into its bucket.
 * starts() narrows a bucket to one target by a binary search over the targets' joined base
 * positions.
 */
#include "specificity/target_index.hpp"

#include <algorithm>
#include <array>

namespace qv {

namespace {

// There are 4^11 codes, and the mask keeps the low 22 bits of the rolling code, which is one word.
constexpr std::uint32_t kCodes = std::uint32_t{1} << (2 * TargetIndex::kWord);
constexpr std::uint32_t kCodeMask = kCodes - 1;
constexpr std::uint8_t kNotBase = 4;

constexpr std::array<std::uint8_t, 256> make_base_table() {
  std::array<std::uint8_t, 256> t{};
  t.fill(kNotBase);
  t['A'] = 0; t['C'] = 1; t['G'] = 2; t['T'] = 3;
  return t;
}
constexpr std::array<std::uint8_t, 256> kBase = make_base_table();

// Calls on_word(code, start) for every all-ACGT word of `seq`, left to right.
template <class OnWord>
void for_each_word(const std::string& seq, OnWord&& on_word) {
  const auto* s = reinterpret_cast<const unsigned char*>(seq.data());
  std::uint32_t code = 0;
  unsigned run = 0;  // bases since the last byte that is not upper-case ACGT
  for (std::size_t i = 0; i < seq.size(); ++i) {
    const std::uint8_t b = kBase[s[i]];
    // A byte other than upper-case ACGT resets the run, so no word spans it. The old bits of code
    // are shifted out before the next word is reported.
    if (b == kNotBase) {
      run = 0;
      continue;
    }
    code = ((code << 2) | b) & kCodeMask;
    // The eleventh base in a row, at i = 10, reports the word that starts at 0.
    if (++run >= TargetIndex::kWord) on_word(code, i + 1 - TargetIndex::kWord);
  }
}

}  // namespace

bool TargetIndex::fits(const std::vector<SeqRecord>& targets) {
  std::uint64_t total = 0;
  for (const SeqRecord& t : targets) total += t.sequence.size();
  return total < UINT32_MAX;
}

TargetIndex::TargetIndex(const std::vector<SeqRecord>& targets, StopSource* stop) : offset_(kCodes + 1, 0) {
  base_.reserve(targets.size() + 1);
  std::uint64_t total = 0;
  for (const SeqRecord& t : targets) {
    base_.push_back(total);
    total += t.sequence.size();
  }
  base_.push_back(total);

  // Counting sort by word: count, then place in text order, so that each
  // word's positions come out ascending and grouped by target.
  for (const SeqRecord& t : targets) {
    if (stop_check(stop)) return;
    for_each_word(t.sequence, [&](std::uint32_t c, std::size_t) { ++offset_[c + 1]; });
  }
  // After the counting pass, offset_[c + 1] holds the count for code c. The prefix sum makes
  // offset_[c] the start of c's bucket and offset_[kCodes] the total number of words.
  for (std::uint32_t c = 0; c < kCodes; ++c) offset_[c + 1] += offset_[c];
  pos_.resize(offset_[kCodes]);
  std::vector<std::uint32_t> next(offset_.begin(), offset_.end() - 1);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (stop_check(stop)) return;
    const auto base = static_cast<std::uint32_t>(base_[i]);
    for_each_word(targets[i].sequence, [&](std::uint32_t c, std::size_t start) {
      pos_[next[c]++] = base + static_cast<std::uint32_t>(start);
    });
  }
}

std::uint32_t TargetIndex::code(const char* word) {
  std::uint32_t c = 0;
  for (unsigned i = 0; i < kWord; ++i) {
    const std::uint8_t b = kBase[static_cast<unsigned char>(word[i])];
    if (b == kNotBase) return kNoCode;
    c = (c << 2) | b;
  }
  return c;
}

std::span<const std::uint32_t> TargetIndex::starts(std::uint32_t code, std::size_t target) const {
  const std::uint32_t* first = pos_.data() + offset_[code];
  const std::uint32_t* last = pos_.data() + offset_[code + 1];
  // Each bucket is ascending in joined positions, so the positions in [base_[target], base_[target
  // + 1]) form one contiguous range.
  const std::uint32_t* lo = std::lower_bound(first, last, base_[target]);
  const std::uint32_t* hi = std::lower_bound(lo, last, base_[target + 1]);
  return {lo, hi};
}


}  // namespace qv
