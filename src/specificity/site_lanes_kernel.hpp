#pragma once
// The site kernel body, compiled once per instruction set and lane width by
// the file that includes it after its target pragma. `Isa` gives the vector
// types (U: unsigned lanes of kBits bits, S: signed), kLanes and
// le_mask(a, b), the lanes with a <= b. Every lane holds one oligo pattern
// and runs Myers' column step (myers_step.hpp) with nothing entering its
// bottom row: an occurrence may start at any text position. Unlike the
// first-best kernel it keeps every end within the limit, since every binding
// site counts. Oligos are short: 32-bit lanes give twice the patterns per
// vector of 64-bit ones, and the addition of the step carries within a lane.
//
// The kernel's variables, per lane:
//   pv, mv   vertical deltas +1 / -1 of the rows (myers_step.hpp);
//   score    the distance at the top row (the pattern's last letter) in the
//            current column, moved by that row's horizontal delta.

#include "specificity/myers_step.hpp"
#include "specificity/site_lanes_job.hpp"

namespace qv {
namespace {

template <class Isa>
void scan_sites(SiteLaneJob& job) {
  using U = typename Isa::U;
  using S = typename Isa::S;
  using E = typename Isa::E;
  constexpr std::size_t W = Isa::kLanes;
  constexpr int kTop = Isa::kBits - 1;
  E* state = static_cast<E*>(job.state);
  U pv, mv;
  S score, limit;
  for (std::size_t l = 0; l < W; ++l) {
    pv[l] = state[l];
    mv[l] = state[W + l];
    score[l] = static_cast<typename Isa::SE>(state[2 * W + l]);
    limit[l] = static_cast<typename Isa::SE>(job.limit[l]);
  }
  const U* masks = static_cast<const U*>(job.masks);
  const U none{};
  std::size_t count = 0;
  std::size_t pos = job.begin;
  for (; pos < job.n; ++pos) {
    if (job.capacity - count < W) break;  // room for one column's hits
    U ph, mh;
    myers_step<U>(pv, mv, masks[job.text[pos]], none, none, ph, mh);
    U up = ph >> kTop, down = mh >> kTop;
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
    state[l] = pv[l];
    state[W + l] = mv[l];
    state[2 * W + l] = static_cast<E>(score[l]);
  }
}

}  // namespace
}  // namespace qv
