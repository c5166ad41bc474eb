#pragma once
// The aligner set against a full-matrix Gotoh with the same tie rules, for the
// fuzzer and for the replay of kept inputs. The aligner sees folded text, so
// here letters match only when their bytes are equal.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "specificity/semiglobal_aligner.hpp"

namespace qv::fuzz {

// Textbook Gotoh over full matrices: opening beats extending, the diagonal
// beats P beats Q, the last column wins an end tie, otherwise the leftmost.
// Two letters match when `same` says so: byte equality for the aligner
// itself, which sees folded text; the evaluation's model passes its own
// case-blind comparison on text as it was read.
template <class Same = std::equal_to<char>>
Alignment full_matrix_gotoh(const std::string& x, const std::string& y, Same same = {}) {
  const long m = static_cast<long>(x.size()), n = static_cast<long>(y.size());
  const int inf = -1000000;
  std::vector<std::vector<int>> S(m + 1, std::vector<int>(n + 1)), P = S, Q = S;
  std::vector<std::vector<int>> Sw(m + 1, std::vector<int>(n + 1)), Pext = Sw, Qext = Sw;
  for (long j = 0; j <= n; ++j) { S[0][j] = 0; P[0][j] = inf; Q[0][j] = inf; }
  for (long i = 1; i <= m; ++i) {
    P[i][0] = -1 - static_cast<int>(i);
    S[i][0] = P[i][0];
    Q[i][0] = inf;
    Sw[i][0] = 1;
    Pext[i][0] = i >= 2;
  }
  for (long j = 1; j <= n; ++j)
    for (long i = 1; i <= m; ++i) {
      const int po = S[i - 1][j] - 2, pe = P[i - 1][j] - 1;
      P[i][j] = pe > po ? pe : po;
      Pext[i][j] = pe > po;
      const int qo = S[i][j - 1] - 2, qe = Q[i][j - 1] - 1;
      Q[i][j] = qe > qo ? qe : qo;
      Qext[i][j] = qe > qo;
      const int d = S[i - 1][j - 1] + (same(x[i - 1], y[j - 1]) ? 1 : -1);
      int best = d, w = 0;
      if (P[i][j] > best) { best = P[i][j]; w = 1; }
      if (Q[i][j] > best) { best = Q[i][j]; w = 2; }
      S[i][j] = best;
      Sw[i][j] = w;
    }
  int mx = S[m][0];
  for (long j = 0; j <= n; ++j) mx = std::max(mx, S[m][j]);
  long J = n;
  if (S[m][n] != mx)
    for (long j = 0; j <= n; ++j)
      if (S[m][j] == mx) { J = j; break; }

  Alignment a;
  a.score = S[m][J];
  a.window_end = static_cast<std::size_t>(J);
  long i = m, j = J;
  int layer = 0;
  while (i > 0) {
    if (layer == 0) {
      if (Sw[i][j] == 0) {
        a.ops.push_back(same(x[i - 1], y[j - 1]) ? AlignOp::Match : AlignOp::Mismatch);
        --i, --j;
      } else {
        layer = Sw[i][j];
      }
    } else if (layer == 1) {
      a.ops.push_back(AlignOp::GapInWindow);
      if (!Pext[i][j]) layer = 0;
      --i;
    } else {
      a.ops.push_back(AlignOp::GapInRegion);
      if (!Qext[i][j]) layer = 0;
      --j;
    }
  }
  std::reverse(a.ops.begin(), a.ops.end());
  a.window_start = static_cast<std::size_t>(j);
  return a;
}

inline std::string show(const Alignment& a) {
  std::string s = "start " + std::to_string(a.window_start) + " end " + std::to_string(a.window_end) +
                  " score " + std::to_string(a.score) + " ops ";
  for (const AlignOp op : a.ops) s += "MXRW"[static_cast<int>(op)];
  return s;
}

// Input layout: byte 0 the alphabet (bits 0-1) and whether the thread's own
// aligner or a long-lived one is used (bit 2), byte 1 the region length, then
// region and window. The long-lived aligner keeps its grown tables from one
// input to the next, as a worker's does across candidates. Empty when the
// aligner and the full matrices agree.
inline std::string check_semiglobal_aligner(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return {};
  static SemiglobalAligner kept;
  const std::uint8_t mode = bytes[0];
  const std::size_t want_m = bytes[1];
  std::string x, y;
  const auto letter = [&](std::uint8_t b) -> char {
    switch (mode & 3) {
      case 0: return "ACGT"[b & 3];
      case 1: return "AC"[b & 1];
      case 2: return "ACGTN"[b % 5];
      default: return static_cast<char>(b);
    }
  };
  std::size_t i = 2;
  for (; i < size && x.size() < want_m; ++i) x.push_back(letter(bytes[i]));
  for (; i < size; ++i) y.push_back(letter(bytes[i]));

  SemiglobalAligner& aligner = (mode & 4) ? thread_aligner() : kept;
  const Alignment got = aligner.align(x, y);
  const Alignment want = full_matrix_gotoh(x, y);
  if (got.ops != want.ops || got.window_start != want.window_start || got.window_end != want.window_end ||
      got.score != want.score || got.region_start != 0)
    return "x=" + x + " y=" + y + "\naligner: " + show(got) + "\nmatrix:  " + show(want);
  return {};
}

}  // namespace qv::fuzz
