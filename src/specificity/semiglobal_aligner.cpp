#include "specificity/semiglobal_aligner.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace qv {

namespace {

// Traceback flags, one byte per cell.
constexpr std::uint8_t kFromDiagonal = 0;  // S: the diagonal won
constexpr std::uint8_t kFromP = 1;         // S: P won
constexpr std::uint8_t kFromQ = 2;         // S: Q won
constexpr std::uint8_t kWinnerMask = 3;
constexpr std::uint8_t kPExtends = 4;  // P came from P above, not from S
constexpr std::uint8_t kQExtends = 8;  // Q came from Q on the left, not from S

// Far enough below any reachable score that adding a few gaps cannot wrap.
constexpr std::int32_t kMinusInfinity = std::numeric_limits<std::int32_t>::min() / 2;

constexpr std::size_t kInitialRegion = 200;
constexpr std::size_t kInitialWindow = 300;

}  // namespace

SemiglobalAligner::SemiglobalAligner() {
  for (auto* row : {&s_prev_, &s_cur_, &p_prev_, &p_cur_, &q_prev_, &q_cur_})
    row->resize(kInitialRegion + 1);
  trace_.resize((kInitialRegion + 1) * (kInitialWindow + 1));
}

Alignment SemiglobalAligner::align(std::string_view region, std::string_view window) {
  const std::size_t m = region.size();
  const std::size_t n = window.size();
  const std::size_t rows = m + 1;
  if (s_prev_.size() < rows)
    for (auto* row : {&s_prev_, &s_cur_, &p_prev_, &p_cur_, &q_prev_, &q_cur_}) row->resize(rows);
  if (trace_.size() < rows * (n + 1)) trace_.resize(rows * (n + 1));

  const auto* x = reinterpret_cast<const unsigned char*>(region.data());
  const auto* y = reinterpret_cast<const unsigned char*>(window.data());
  std::int32_t* s_prev = s_prev_.data();
  std::int32_t* s_cur = s_cur_.data();
  std::int32_t* p_prev = p_prev_.data();
  std::int32_t* p_cur = p_cur_.data();
  std::int32_t* q_prev = q_prev_.data();
  std::int32_t* q_cur = q_cur_.data();
  std::uint8_t* trace = trace_.data();  // column-major: cell (i, j) at j * rows + i

  // Column 0: the first i region bases against gaps before the window.
  s_prev[0] = 0;
  p_prev[0] = kMinusInfinity;
  q_prev[0] = kMinusInfinity;
  trace[0] = 0;
  for (std::size_t i = 1; i <= m; ++i) {
    p_prev[i] = kGapOpen + static_cast<std::int32_t>(i) * kGapExtend;
    s_prev[i] = p_prev[i];
    q_prev[i] = kMinusInfinity;
    trace[i] = kFromP | (i >= 2 ? kPExtends : 0);
  }

  std::int32_t best = s_prev[m];
  std::size_t best_col = 0;

  for (std::size_t j = 1; j <= n; ++j) {
    std::uint8_t* col = trace + j * rows;
    const unsigned char yj = y[j - 1];
    s_cur[0] = 0;  // any window position may start the alignment
    p_cur[0] = kMinusInfinity;
    q_cur[0] = kMinusInfinity;
    col[0] = 0;
    for (std::size_t i = 1; i <= m; ++i) {
      std::uint8_t flags = 0;

      std::int32_t p = s_cur[i - 1] + kGapOpen + kGapExtend;
      const std::int32_t p_ext = p_cur[i - 1] + kGapExtend;
      if (p_ext > p) { p = p_ext; flags |= kPExtends; }

      std::int32_t q = s_prev[i] + kGapOpen + kGapExtend;
      const std::int32_t q_ext = q_prev[i] + kGapExtend;
      if (q_ext > q) { q = q_ext; flags |= kQExtends; }

      std::int32_t s = s_prev[i - 1] + dna_score(x[i - 1], yj);
      std::uint8_t winner = kFromDiagonal;
      if (p > s) { s = p; winner = kFromP; }
      if (q > s) { s = q; winner = kFromQ; }

      p_cur[i] = p;
      q_cur[i] = q;
      s_cur[i] = s;
      col[i] = flags | winner;
    }
    // The last column wins any tie; otherwise the leftmost best column.
    if (s_cur[m] > best || (j == n && s_cur[m] == best)) {
      best = s_cur[m];
      best_col = j;
    }
    std::swap(s_prev, s_cur);
    std::swap(p_prev, p_cur);
    std::swap(q_prev, q_cur);
  }

  Alignment out;
  out.score = best;
  out.window_end = best_col;
  out.ops.reserve(m + 8);
  enum class Layer { S, P, Q } layer = Layer::S;
  std::size_t i = m;
  std::size_t j = best_col;
  while (i > 0) {
    const std::uint8_t flags = trace[j * rows + i];
    switch (layer) {
      case Layer::S:
        switch (flags & kWinnerMask) {
          case kFromDiagonal:
            out.ops.push_back(x[i - 1] == y[j - 1] ? AlignOp::Match : AlignOp::Mismatch);
            --i;
            --j;
            break;
          case kFromP: layer = Layer::P; break;
          default: layer = Layer::Q; break;
        }
        break;
      case Layer::P:
        out.ops.push_back(AlignOp::GapInWindow);
        if (!(flags & kPExtends)) layer = Layer::S;
        --i;
        break;
      case Layer::Q:
        out.ops.push_back(AlignOp::GapInRegion);
        if (!(flags & kQExtends)) layer = Layer::S;
        --j;
        break;
    }
  }
  std::reverse(out.ops.begin(), out.ops.end());
  out.window_start = j;
  return out;
}

SemiglobalAligner& thread_aligner() {
  thread_local SemiglobalAligner aligner;
  return aligner;
}

}  // namespace qv
