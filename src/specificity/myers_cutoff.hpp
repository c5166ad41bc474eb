#pragma once
// Ukkonen's cut-off for the lane kernels, planned once every eight columns:
// which blocks of the pattern run for the next eight text bases.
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
// The kernel's variables, as in myers_step.hpp: pv, mv and score (the bottom
// cell of each block) per block, blocks 0..last running; below(a, bound)
// says whether a < bound in some lane; rows(b) is the rows of block b.

#include <cstddef>

namespace qv {

template <std::size_t kBlocks, class U, class S, class Below, class Rows>
[[gnu::always_inline]] inline void plan_blocks(U* pv, U* mv, S* score, std::size_t nb, std::size_t& last, S limit,
                                               Below&& below, Rows&& rows) {
  std::size_t need = 0;
  S need_bottom = score[0];
#pragma GCC unroll 8
  for (std::size_t b = 1; b < (kBlocks ? kBlocks : nb); ++b)
    if (b <= last && below(score[b], limit + 72)) {
      need = b;
      need_bottom = score[b];
    }
  // The next block only when a cell within the limit can be among the last
  // eight rows of this one.
  const bool grows = below(need_bottom, limit + 8);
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
