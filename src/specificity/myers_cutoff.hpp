#pragma once
// Ukkonen's cut-off for the lane kernels, planned once every kPlanColumns
// (eight) columns: which blocks of the pattern run for the next eight text
// bases.
//
// The last row holding a cell within a lane's limit moves at most one row
// down per column, and a cell falls by at most one per column, so in eight
// columns such cells stay in the blocks that hold a cell within limit + 8
// now (a bottom cell below limit + 72: cells differ by at most one from row
// to row; the blocks not running hold none), and reach the next block only
// from its last eight rows (a bottom cell below limit + 8). A block taken
// into use starts from the largest values the row above allows, which only
// overstates cells known to exceed the limit. The reported distances are
// therefore those of the full scan.
//
// The scalar search (myers_search.cpp) keeps a rule of its own, decided column
// by column: it takes the next block into use in the column where the cell just
// below its last block can first come within the limit (that block's bottom
// cell was within it, and the next row's base matches or the carry out is -1),
// computes it at once, and drops trailing blocks whose bottom cell is at least
// a block's height above the limit. For one pattern that decision is a few
// compares per column and runs no block early. The lanes share one count of
// running blocks, which bounds the unrolled loop over blocks: deciding it every
// column would test every lane every column, so they plan per kPlanColumns
// columns with margins wide enough for them, and run blocks the scalar rule
// would not yet run. Both report the distances of the full scan.
//
// The kernel's variables, as in myers_step.hpp: pv, mv and score (the bottom
// cell of each block) per block, blocks 0..last running; below(a, bound)
// says whether a < bound in some lane; rows(b) is the rows of block b.

#include <cstddef>
#include <cstdint>

namespace qv {

// Columns between two plans. The stretch kernel also reads each lane's text
// this many bytes at a time, one 64-bit word.
inline constexpr std::size_t kPlanColumns = 8;

template <std::size_t kBlocks, class U, class S, class Below, class Rows>
[[gnu::always_inline]] inline void plan_blocks(U* pv, U* mv, S* score, std::size_t nb, std::size_t& last, S limit,
                                               Below&& below, Rows&& rows) {
  // The bounds of the reasoning above: limit + 8 and limit + 72 (64 + 8).
  constexpr auto kMargin = static_cast<std::int64_t>(kPlanColumns);
  constexpr std::int64_t kKeep = 64 + kMargin;
  std::size_t need = 0;
  S need_bottom = score[0];
#pragma GCC unroll 8
  for (std::size_t b = 1; b < (kBlocks ? kBlocks : nb); ++b)
    if (b <= last && below(score[b], limit + kKeep)) {
      need = b;
      need_bottom = score[b];
    }
  // The next block only when a cell within the limit can be among the last
  // kPlanColumns rows of this one.
  const bool grows = below(need_bottom, limit + kMargin);
  const std::size_t wanted = grows && need + 1 < nb ? need + 1 : need;
#pragma GCC unroll 8
  for (std::size_t b = 1; b < (kBlocks ? kBlocks : nb); ++b) {
    if (b <= last || b > wanted) continue;
    pv[b] = ~U{};
    mv[b] = U{};
    score[b] = score[b - 1] + rows(b);
  }
  last = wanted;
}

}  // namespace qv
