#pragma once
// The site kernel body, compiled once per instruction set by the file that
// includes it after its target pragma. `Isa` gives the vector types (U:
// unsigned 64-bit lanes, S: signed), kLanes and le_mask(a, b), the lanes with
// a <= b. Every lane holds one oligo pattern in one 64-row block and runs
// Myers' column step (myers_step.hpp) with nothing entering its top row: an
// occurrence may start at any text position. Unlike the first-best kernel it
// keeps every end within the limit, since every binding site counts.
//
// The kernel's variables, per lane:
//   pv, mv   vertical deltas +1 / -1 of the pattern rows (myers_step.hpp);
//   score    the bottom row's distance at the current column;
//   last_row the bit of the pattern's last letter, whose horizontal delta
//            moves the score.

#include "specificity/myers_step.hpp"
#include "specificity/site_lanes_job.hpp"

namespace qv {
namespace {

template <class Isa>
void scan_sites(SiteLaneJob& job) {
  using U = typename Isa::U;
  using S = typename Isa::S;
  constexpr std::size_t W = Isa::kLanes;
  U pv, mv, last_row;
  S score, limit;
  for (std::size_t l = 0; l < W; ++l) {
    pv[l] = job.state[l];
    mv[l] = job.state[W + l];
    score[l] = static_cast<std::int64_t>(job.state[2 * W + l]);
    last_row[l] = job.last_row[l];
    limit[l] = job.limit[l];
  }
  const U* masks = reinterpret_cast<const U*>(job.masks);
  const U one = U{} + 1;
  const U none{};
  std::size_t count = 0;
  std::size_t pos = job.begin;
  for (; pos < job.n; ++pos) {
    if (job.capacity - count < W) break;  // room for one column's hits
    U ph, mh;
    myers_step<U>(pv, mv, masks[job.text[pos]], none, none, ph, mh);
    U up = (ph >> last_row) & one, down = (mh >> last_row) & one;
    score += reinterpret_cast<S&>(up) - reinterpret_cast<S&>(down);
    const unsigned hits = Isa::le_mask(score, limit);
    if (hits == 0 || pos < job.report_from) [[likely]] continue;
    for (std::size_t l = 0; l < W; ++l) {
      if (!((hits >> l) & 1u)) continue;
      job.hits[count++] = SiteHit{static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(score[l]), pos};
    }
  }
  job.count = count;
  job.next = pos;
  for (std::size_t l = 0; l < W; ++l) {
    job.state[l] = pv[l];
    job.state[W + l] = mv[l];
    job.state[2 * W + l] = static_cast<std::uint64_t>(score[l]);
  }
}

}  // namespace
}  // namespace qv
