/*
 * Tests SemiglobalAligner three ways. Fixed cases check the known ops, window start and score.
 * Randomized inputs are compared field by field with the fuzzer's full-matrix Gotoh. A third test
 * checks that thread_aligner() gives each thread a distinct instance.
 */
#include "specificity/semiglobal_aligner.hpp"

#include "../../fuzz/semiglobal_aligner_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

using Op = AlignOp;

// The full-matrix reference is the fuzzer's, so both check against one model.
using fuzz::full_matrix_gotoh;

TEST(SemiglobalAligner, EdgeCases) {
  struct Case {
    std::string x, y;
    std::vector<Op> ops;
    std::size_t window_start;
    int score;
  };
  // The cases imply these scores: match +1, mismatch -1, and a gap costs 2 to open and 1 per
  // extension. For example, ACG against an empty window is three window gaps, -2-1-1 = -4.
  const Op M = Op::Match, X = Op::Mismatch, R = Op::GapInRegion, W = Op::GapInWindow;
  // The empty region ties every window end at 0, and the last column wins, so window_start lands
  // on 4. Lower-case acgt scores as four mismatches because the aligner compares bytes exactly.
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
    // No case trims the start of the region, so region_start stays 0 throughout.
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
    // Every fiftieth round uses a region of up to 259 letters and the others up to 39, so the
    // reused aligner's tables grow and are then used at smaller sizes.
    const std::size_t m = rng() % (round % 50 == 0 ? 260 : 40);
    std::string x(m, 'A');
    for (auto& c : x) c = abc[rng() % na];
    std::string y;
    for (std::size_t n = rng() % 12; n > 0; --n) y.push_back(abc[rng() % na]);
    for (char c : x) {
      // For each region letter, one draw in eight substitutes (possibly with the same letter), one
      // deletes, one appends an extra letter after it, and the other five copy it; up to 11 random
      // letters flank each side.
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
    // ASSERT stops the test at the first disagreement and prints the failing pair.
    ASSERT_EQ(got.ops, want.ops) << "x=" << x << " y=" << y;
    ASSERT_EQ(got.window_start, want.window_start) << "x=" << x << " y=" << y;
    ASSERT_EQ(got.window_end, want.window_end) << "x=" << x << " y=" << y;
    ASSERT_EQ(got.score, want.score) << "x=" << x << " y=" << y;
  }
}

TEST(SemiglobalAligner, EachThreadHasItsOwnAligner) {
  SemiglobalAligner* mine = &thread_aligner();
  SemiglobalAligner* other = nullptr;
  // The other thread's pointer is only compared, never dereferenced, since that thread has ended
  // by then.
  std::thread([&] { other = &thread_aligner(); }).join();
  EXPECT_EQ(mine, &thread_aligner());
  EXPECT_NE(mine, other);
}

}  // namespace
}  // namespace qv
