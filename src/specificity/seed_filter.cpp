#include "specificity/seed_filter.hpp"

#include <algorithm>
#include <cstring>

namespace qv {

std::optional<SeedFilter> SeedFilter::plan(std::string_view pattern, std::size_t k,
                                           const TargetIndex& index) {
  constexpr std::size_t q = TargetIndex::kWord;
  const std::size_t m = pattern.size();
  if (k >= m || m / (k + 1) < q) return std::nullopt;
  SeedFilter filter(pattern, k);
  const std::size_t n_pieces = k + 1;
  const std::size_t base_len = m / n_pieces;
  const std::size_t longer = m % n_pieces;  // the first ones get one more byte
  std::size_t offset = 0;
  for (std::size_t p = 0; p < n_pieces; ++p) {
    const std::size_t len = base_len + (p < longer ? 1 : 0);
    // The rarest word of the piece keeps the hits to check few.
    std::optional<Piece> best;
    std::size_t best_count = 0;
    for (std::size_t a = 0; a + q <= len; ++a) {
      const std::uint32_t c = TargetIndex::code(pattern.data() + offset + a);
      if (c == TargetIndex::kNoCode) continue;
      const std::size_t count = index.count(c);
      if (!best || count < best_count) {
        best = Piece{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(len),
                     static_cast<std::uint32_t>(a), c};
        best_count = count;
      }
    }
    if (!best) return std::nullopt;
    filter.pieces_.push_back(*best);
    offset += len;
  }
  return filter;
}

void SeedFilter::spans(const TargetIndex& index, std::size_t target, std::string_view text,
                       std::vector<TextSpan>& out) const {
  out.clear();
  const std::size_t n = text.size();
  const std::size_t m = pattern_.size();
  const std::uint64_t base = index.base(target);
  // Past this many hits the spans would cover about as much as the text.
  const std::size_t cap = n / (m + 2 * k_) + 64;
  for (const Piece& piece : pieces_) {
    for (const std::uint32_t joined : index.starts(piece.code, target)) {
      const std::size_t word_at = joined - base;
      if (word_at < piece.probe) continue;
      const std::size_t piece_at = word_at - piece.probe;
      if (piece_at + piece.length > n) continue;
      if (std::memcmp(text.data() + piece_at, pattern_.data() + piece.offset, piece.length) != 0)
        continue;
      // The pattern's first byte sits at piece_at - offset, give or take k.
      const std::size_t origin_plus_k = piece_at + k_;
      if (origin_plus_k + m <= piece.offset) continue;  // would end before the text
      const std::size_t begin = origin_plus_k > piece.offset + 2 * k_
                                    ? origin_plus_k - piece.offset - 2 * k_
                                    : 0;
      const std::size_t end = std::min(n, origin_plus_k - piece.offset + m);
      out.push_back({begin, end});
      if (out.size() > cap) {
        out.assign(1, TextSpan{0, n});
        return;
      }
    }
  }
  std::sort(out.begin(), out.end(),
            [](const TextSpan& a, const TextSpan& b) { return a.begin < b.begin; });
  std::size_t kept = 0;
  for (const TextSpan& s : out) {
    if (kept > 0 && s.begin <= out[kept - 1].end)
      out[kept - 1].end = std::max(out[kept - 1].end, s.end);
    else
      out[kept++] = s;
  }
  out.resize(kept);
}

std::optional<Occurrence> first_best_in_spans(const MyersPattern& pattern, std::string_view text,
                                              const std::vector<TextSpan>& spans, std::size_t k) {
  std::optional<Occurrence> held;
  for (const TextSpan& s : spans) {
    const std::optional<Occurrence> in =
        first_best_occurrence(pattern, text.substr(s.begin, s.end - s.begin), k);
    if (!in) continue;
    held = Occurrence{in->end + s.begin, in->distance};
    if (in->distance == 0) break;
    k = in->distance - 1;
  }
  return held;
}

}  // namespace qv
