#include "specificity/myers_search.hpp"

#include <algorithm>

#include "runtime/panic.hpp"
#include "specificity/myers_step.hpp"

namespace qv {

namespace {

constexpr std::size_t kWord = 64;

// One column step of one block. `hin` is the horizontal difference entering
// the block's top row (-1, 0 or +1); the return value is the one leaving its
// bottom row, read at `last_bit`.
inline int advance_block(std::uint64_t& pv, std::uint64_t& mv, std::uint64_t eq, int hin,
                         std::uint64_t last_bit) {
  std::uint64_t ph, mh;
  myers_step<std::uint64_t>(pv, mv, eq, hin > 0 ? 1 : 0, hin < 0 ? 1 : 0, ph, mh);
  return ((ph & last_bit) != 0) - ((mh & last_bit) != 0);
}

}  // namespace

MyersPattern::MyersPattern(std::string_view pattern) : length_(pattern.size()) {
  if (pattern.empty()) panic("Pattern is empty");
  const std::size_t nblocks = (pattern.size() + kWord - 1) / kWord;
  peq_.assign(nblocks * 256, 0);
  block_last_bit_.resize(nblocks);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const auto c = static_cast<unsigned char>(pattern[i]);
    peq_[(i / kWord) * 256 + c] |= std::uint64_t{1} << (i % kWord);
  }
  for (std::size_t b = 0; b < nblocks; ++b) block_last_bit_[b] = std::uint64_t{1} << (rows(b) - 1);
}

std::size_t MyersPattern::rows(std::size_t block) const {
  return std::min(kWord, length_ - block * kWord);
}

MyersSearch::MyersSearch(const MyersPattern& pattern, std::string_view text, std::size_t k)
    : pattern_(&pattern),
      text_(text),
      // D(j) never exceeds m, so a larger limit reports nothing more.
      k_(static_cast<std::int64_t>(std::min(k, pattern.length()))),
      pv_(pattern.blocks(), ~std::uint64_t{0}),
      mv_(pattern.blocks(), 0),
      score_(pattern.blocks()) {
  const std::size_t nblocks = pattern.blocks();
  for (std::size_t b = 0; b < nblocks; ++b)
    score_[b] = static_cast<std::int64_t>(b * kWord + pattern.rows(b));
  const std::size_t first = (static_cast<std::size_t>(k_) + kWord - 1) / kWord;
  last_ = std::max<std::size_t>(first, 1) - 1;
}

void MyersSearch::tighten(std::size_t k) {
  k_ = std::min(k_, static_cast<std::int64_t>(std::min(k, pattern_->length())));
}

std::optional<Occurrence> MyersSearch::next() {
  const MyersPattern& pat = *pattern_;
  const std::size_t final_block = pat.blocks() - 1;
  const std::uint64_t* peq = pat.masks();
  const std::uint64_t* last_bit = pat.last_bits();
  const auto* text = reinterpret_cast<const unsigned char*>(text_.data());
  const std::size_t n = text_.size();
  const std::int64_t k = k_;
  std::uint64_t* pv = pv_.data();
  std::uint64_t* mv = mv_.data();
  std::int64_t* score = score_.data();
  std::size_t last = last_;
  std::size_t pos = pos_;

  while (pos < n) {
    const unsigned char c = text[pos];
    const std::size_t j = pos++;

    int h = 0;  // every text position may start an occurrence
    for (std::size_t b = 0; b <= last; ++b) {
      h = advance_block(pv[b], mv[b], peq[b * 256 + c], h, last_bit[b]);
      score[b] += h;
    }

    // Ukkonen: take the next block into use while the cells below can still
    // reach k; drop trailing blocks whose cells all exceed k. Decided every
    // column, unlike the lane kernels' plan (myers_cutoff.hpp says why).
    if (last < final_block && score[last] - h <= k &&
        ((peq[(last + 1) * 256 + c] & 1) != 0 || h < 0)) {
      const std::size_t b = last + 1;
      pv[b] = ~std::uint64_t{0};
      mv[b] = 0;
      const std::int64_t above = score[last] - h + static_cast<std::int64_t>(pat.rows(b));
      score[b] = above + advance_block(pv[b], mv[b], peq[b * 256 + c], h, last_bit[b]);
      last = b;
    }
    while (last > 0 && score[last] >= k + static_cast<std::int64_t>(kWord)) --last;

    if (last == final_block && score[last] <= k) {
      last_ = last;
      pos_ = pos;
      return Occurrence{j, static_cast<std::size_t>(score[last])};
    }
  }
  last_ = last;
  pos_ = pos;
  return std::nullopt;
}

std::optional<Occurrence> first_best_occurrence(const MyersPattern& pattern, std::string_view text,
                                                std::size_t k) {
  std::optional<Occurrence> held;
  MyersSearch search(pattern, text, k);
  while (auto hit = search.next()) {
    held = *hit;
    if (hit->distance == 0) break;
    search.tighten(hit->distance - 1);
  }
  return held;
}

}  // namespace qv
