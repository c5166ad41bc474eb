#include "specificity/piece_seeds.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace qv {

namespace {

constexpr std::uint32_t kCodeMask = (std::uint32_t{1} << (2 * PieceSeeds::kWord)) - 1;
constexpr std::uint8_t kNotBase = 4;

constexpr std::array<std::uint8_t, 256> make_base_table() {
  std::array<std::uint8_t, 256> t{};
  t.fill(kNotBase);
  // Bits 1-2 of the ASCII letter: what text_code computes for every byte.
  t['A'] = 0; t['C'] = 1; t['G'] = 3; t['T'] = 2;
  return t;
}
constexpr std::array<std::uint8_t, 256> kBase = make_base_table();

// Two bits for any byte, kBase's for A, C, G and T.
inline std::uint32_t text_code(unsigned char c) { return (c >> 1) & 3u; }

// The codes of p[0..8), p[0] in the highest two bits of 16, eight bytes at
// once.
inline std::uint32_t text_codes8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  w = __builtin_bswap64(w);  // p[0] in the highest byte
  w = (w >> 1) & 0x0303030303030303ull;
  w = (w | (w >> 6)) & 0x000F000F000F000Full;
  w = (w | (w >> 12)) & 0x000000FF000000FFull;
  w = (w | (w >> 24)) & 0xFFFFull;
  return static_cast<std::uint32_t>(w);
}

// Code of the kWord bytes at `word`, or false when one is not upper-case ACGT.
bool word_code(const char* word, std::uint32_t& code) {
  code = 0;
  for (unsigned i = 0; i < PieceSeeds::kWord; ++i) {
    const std::uint8_t b = kBase[static_cast<unsigned char>(word[i])];
    if (b == kNotBase) return false;
    code = (code << 2) | b;
  }
  return true;
}

inline std::uint32_t hashed(std::uint32_t code, unsigned shift) {
  return static_cast<std::uint32_t>((code * 0x9E3779B97F4A7C15ull) >> shift);
}

}  // namespace

PieceSeeds::PieceSeeds(const std::vector<std::string_view>& patterns, const std::vector<std::size_t>& limits)
    : patterns_(patterns), limits_(limits), seeded_(patterns.size(), false) {
  // Words are looked up only where they start at a multiple of the stride:
  // a piece then needs `stride` words in a row, one of which starts there.
  std::size_t shortest = kWord + kMaxStride - 1;
  for (std::size_t p = 0; p < patterns.size(); ++p)
    if (limits[p] < patterns[p].size() && patterns[p].size() / (limits[p] + 1) >= kWord)
      shortest = std::min(shortest, patterns[p].size() / (limits[p] + 1));
  stride_ = shortest - kWord + 1;
  const std::size_t window = kWord + stride_ - 1;
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    const std::string_view pat = patterns[p];
    const std::size_t k = limits[p];
    const std::size_t m = pat.size();
    if (k >= m || m / (k + 1) < window) continue;
    const std::size_t n_pieces = k + 1;
    const std::size_t base_len = m / n_pieces;
    const std::size_t longer = m % n_pieces;  // the first ones get one more byte
    std::vector<Piece> planned;
    std::size_t offset = 0;
    bool lossless = true;
    for (std::size_t i = 0; i < n_pieces && lossless; ++i) {
      const std::size_t len = base_len + (i < longer ? 1 : 0);
      // The first stretch of `stride` all-ACGT words in the piece.
      std::size_t a = 0;
      std::vector<std::uint32_t> codes;
      for (; a + window <= len; ++a) {
        codes.clear();
        for (std::size_t j = 0; j < stride_; ++j) {
          std::uint32_t code;
          if (!word_code(pat.data() + offset + a + j, code)) break;
          codes.push_back(code);
        }
        if (codes.size() == stride_) break;
      }
      lossless = codes.size() == stride_ && a + window <= len;
      for (std::size_t j = 0; lossless && j < stride_; ++j)
        planned.push_back({codes[j], static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(offset),
                           static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(a + j)});
      offset += len;
    }
    if (!lossless) continue;
    seeded_[p] = true;
    pieces_.insert(pieces_.end(), planned.begin(), planned.end());
  }
  std::sort(pieces_.begin(), pieces_.end(), [](const Piece& a, const Piece& b) { return a.code < b.code; });
  // About 64 filter bits a word: a miss, which almost every text position
  // is, costs one bit test in a table that stays in the cache.
  unsigned bits = 12;
  while (bits < 24 && (std::size_t{1} << bits) < pieces_.size() * 64) ++bits;
  filter_shift_ = 64 - bits;
  filter_.assign((std::size_t{1} << bits) / 64, 0);
  for (const Piece& piece : pieces_) {
    const std::uint32_t h = hashed(piece.code, filter_shift_);
    filter_[h / 64] |= std::uint64_t{1} << (h % 64);
  }
}

void PieceSeeds::hits(std::string_view text, std::size_t lo, std::size_t hi, std::vector<PatternSpan>& out) const {
  if (pieces_.empty()) return;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::size_t stop = std::min(n, hi + kWord - 1);
  const std::uint64_t* filter = filter_.data();
  const unsigned shift = filter_shift_;
  // The last kWord bytes as a code. A byte that is not upper-case ACGT
  // gets some code too: a word holding one can only pass the filter by
  // chance, and then fails the comparison of its piece, as any other miss.
  std::uint32_t code = 0;
  // Words are looked up where they start at a multiple of the stride. The
  // bases since the last lookup are gathered apart and shifted in at once,
  // so the chain from one lookup to the next stays three operations long.
  std::size_t next = lo + (stride_ - lo % stride_) % stride_ + kWord - 1;
  std::size_t rolled = lo;
  for (; next < stop; next += stride_) {
    const auto count = static_cast<unsigned>(next + 1 - rolled);
    std::uint32_t add = 0;
    if (count <= 8 && next >= 7) {
      add = text_codes8(s + next - 7) & ((std::uint32_t{1} << (2 * count)) - 1);
    } else {
      for (std::size_t j = rolled; j <= next; ++j) add = (add << 2) | text_code(s[j]);
    }
    rolled = next + 1;
    code = count >= kWord ? add & kCodeMask : ((code << (2 * count)) | add) & kCodeMask;
    const std::uint32_t h = hashed(code, shift);
    if (((filter[h / 64] >> (h % 64)) & 1) == 0) [[likely]] continue;
    const std::size_t i = next;
    const std::size_t word_at = i + 1 - kWord;
    auto range = std::equal_range(pieces_.begin(), pieces_.end(), Piece{code, 0, 0, 0, 0},
                                  [](const Piece& a, const Piece& b) { return a.code < b.code; });
    for (auto it = range.first; it != range.second; ++it) {
      const Piece& piece = *it;
      if (word_at < piece.probe) continue;
      const std::size_t piece_at = word_at - piece.probe;
      const std::string_view pat = patterns_[piece.pattern];
      if (piece_at + piece.length > n ||
          std::memcmp(s + piece_at, pat.data() + piece.offset, piece.length) != 0)
        continue;
      const std::size_t k = limits_[piece.pattern];
      const std::size_t m = pat.size();
      // The pattern's first byte sits at piece_at - offset, give or take k.
      const std::size_t origin_plus_k = piece_at + k;
      if (origin_plus_k + m <= piece.offset) continue;  // would end before the text
      const std::size_t begin = origin_plus_k > piece.offset + 2 * k ? origin_plus_k - piece.offset - 2 * k : 0;
      const std::size_t end = std::min(n, origin_plus_k - piece.offset + m);
      out.push_back({piece.pattern, {begin, end}});
    }
  }
}

void join_spans(std::vector<TextSpan>& spans) {
  std::sort(spans.begin(), spans.end(), [](const TextSpan& a, const TextSpan& b) { return a.begin < b.begin; });
  std::size_t kept = 0;
  for (const TextSpan& s : spans) {
    if (kept > 0 && s.begin <= spans[kept - 1].end)
      spans[kept - 1].end = std::max(spans[kept - 1].end, s.end);
    else
      spans[kept++] = s;
  }
  spans.resize(kept);
}

}  // namespace qv
