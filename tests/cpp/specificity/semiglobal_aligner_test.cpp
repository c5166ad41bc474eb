#include "specificity/semiglobal_aligner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

using Op = AlignOp;

// Textbook Gotoh over full matrices, with the same tie rules: opening beats
// extending, diagonal beats P beats Q, the last column wins an end tie,
// otherwise the leftmost.
Alignment full_matrix_gotoh(const std::string& x, const std::string& y) {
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
      const int d = S[i - 1][j - 1] + (x[i - 1] == y[j - 1] ? 1 : -1);
      int best = d, w = 0;
      if (P[i][j] > best) { best = P[i][j]; w = 1; }
      if (Q[i][j] > best) { best = Q[i][j]; w = 2; }
      S[i][j] = best;
      Sw[i][j] = w;
    }
  // Leftmost maximum unless the last column attains it.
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
        a.ops.push_back(x[i - 1] == y[j - 1] ? Op::Match : Op::Mismatch);
        --i, --j;
      } else {
        layer = Sw[i][j];
      }
    } else if (layer == 1) {
      a.ops.push_back(Op::GapInWindow);
      if (!Pext[i][j]) layer = 0;
      --i;
    } else {
      a.ops.push_back(Op::GapInRegion);
      if (!Qext[i][j]) layer = 0;
      --j;
    }
  }
  std::reverse(a.ops.begin(), a.ops.end());
  a.window_start = static_cast<std::size_t>(j);
  return a;
}

TEST(SemiglobalAligner, EdgeCases) {
  struct Case {
    std::string x, y;
    std::vector<Op> ops;
    std::size_t window_start;
    int score;
  };
  const Op M = Op::Match, X = Op::Mismatch, R = Op::GapInRegion, W = Op::GapInWindow;
  const std::vector<Case> cases = {
      {"ACGT", "TTACGTTT", {M, M, M, M}, 2, 4},
      {"ACGT", "ACCT", {M, M, X, M}, 0, 2},
      {"ACGT", "ACXGT", {M, M, R, M, M}, 0, 2},
      {"ACXGT", "ACGT", {M, M, W, M, M}, 0, 2},
      {"", "ACGT", {}, 4, 0},
      {"ACG", "", {W, W, W}, 0, -4},
      {"acgt", "ACGT", {X, X, X, X}, 0, -4},
  };
  SemiglobalAligner aligner;
  for (const auto& c : cases) {
    const Alignment a = aligner.align(c.x, c.y);
    EXPECT_EQ(a.ops, c.ops) << c.x << " / " << c.y;
    EXPECT_EQ(a.window_start, c.window_start) << c.x << " / " << c.y;
    EXPECT_EQ(a.score, c.score) << c.x << " / " << c.y;
    EXPECT_EQ(a.region_start, 0u);
  }
}

// Random regions against mutated windows, over a small alphabet so that ties
// are frequent; one aligner reused across sizes that force its tables to grow
// and then shrink back in use.
TEST(SemiglobalAligner, RandomizedAgainstFullMatrix) {
  std::mt19937_64 rng(99);
  SemiglobalAligner aligner;
  for (int round = 0; round < 600; ++round) {
    const char* abc = round % 2 ? "AC" : "ACGT";
    const std::size_t na = round % 2 ? 2 : 4;
    const std::size_t m = rng() % (round % 50 == 0 ? 260 : 40);
    std::string x(m, 'A');
    for (auto& c : x) c = abc[rng() % na];
    std::string y;
    for (std::size_t n = rng() % 12; n > 0; --n) y.push_back(abc[rng() % na]);
    for (char c : x) {
      switch (rng() % 8) {
        case 0: y.push_back(abc[rng() % na]); break;
        case 1: break;
        case 2: y.push_back(c); y.push_back(abc[rng() % na]); break;
        default: y.push_back(c);
      }
    }
    for (std::size_t n = rng() % 12; n > 0; --n) y.push_back(abc[rng() % na]);
    const Alignment want = full_matrix_gotoh(x, y);
    const Alignment got = aligner.align(x, y);
    ASSERT_EQ(got.ops, want.ops) << "x=" << x << " y=" << y;
    ASSERT_EQ(got.window_start, want.window_start) << "x=" << x << " y=" << y;
    ASSERT_EQ(got.window_end, want.window_end) << "x=" << x << " y=" << y;
    ASSERT_EQ(got.score, want.score) << "x=" << x << " y=" << y;
  }
}

TEST(SemiglobalAligner, EachThreadHasItsOwnAligner) {
  SemiglobalAligner* mine = &thread_aligner();
  SemiglobalAligner* other = nullptr;
  std::thread([&] { other = &thread_aligner(); }).join();
  EXPECT_EQ(mine, &thread_aligner());
  EXPECT_NE(mine, other);
}

}  // namespace
}  // namespace qv
