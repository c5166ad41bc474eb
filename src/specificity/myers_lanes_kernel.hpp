#pragma once
// The lane kernel body, compiled once per instruction set by the file that
// includes it after its target pragma. `Isa` gives the vector types (U:
// unsigned 64-bit lanes, S: signed) and le_mask(a, b), the lanes with a <= b.
// Every lane runs Myers' column step (myers_step.hpp) over all blocks; the
// limit only decides what is held.

#include "specificity/myers_lanes_job.hpp"
#include "specificity/myers_step.hpp"

namespace qv {
namespace {

template <class Isa, std::size_t kBlocks>
void scan_lanes(const LaneJob& job) {
  using U = typename Isa::U;
  using S = typename Isa::S;
  constexpr std::size_t W = Isa::kLanes;
  const std::size_t nb = kBlocks ? kBlocks : job.blocks;

  U local[kBlocks ? 2 * kBlocks : 1];
  U* pv = kBlocks ? local : reinterpret_cast<U*>(job.state);
  U* mv = pv + nb;
  for (std::size_t b = 0; b < nb; ++b) {
    pv[b] = ~U{};
    mv[b] = U{};
  }
  U last_row;
  S score, limit;
  for (std::size_t l = 0; l < W; ++l) {
    last_row[l] = job.last_row[l];
    score[l] = job.length[l];
    limit[l] = job.limit[l];
  }
  const U* masks = reinterpret_cast<const U*>(job.masks);
  const U one = U{} + 1;

  for (std::size_t pos = 0; pos < job.n; ++pos) {
    const U* eqs = masks + static_cast<std::size_t>(job.text[pos]) * nb;
    U hp{}, hn{};  // every text position may start an occurrence
    for (std::size_t b = 0; b < nb; ++b) {
      U ph, mh;
      myers_step<U>(pv[b], mv[b], eqs[b], hp, hn, ph, mh);
      if (b + 1 < nb) {
        hp = ph >> 63;
        hn = mh >> 63;
      } else {
        hp = (ph >> last_row) & one;
        hn = (mh >> last_row) & one;
      }
    }
    score += reinterpret_cast<S&>(hp) - reinterpret_cast<S&>(hn);
    unsigned hits = Isa::le_mask(score, limit);
    if (hits == 0) [[likely]] continue;
    for (std::size_t l = 0; l < W; ++l) {
      if (!((hits >> l) & 1u)) continue;
      job.end[l] = static_cast<std::int64_t>(pos);
      job.distance[l] = score[l];
      limit[l] = score[l] - 1;  // only a strictly smaller distance replaces it
    }
    bool open = false;
    for (std::size_t l = 0; l < W; ++l) open |= limit[l] >= 0;
    if (!open) break;
  }
  for (std::size_t l = 0; l < W; ++l) job.limit[l] = limit[l];
}

template <class Isa>
void scan_lanes_any(const LaneJob& job) {
  switch (job.blocks) {
    case 1: return scan_lanes<Isa, 1>(job);
    case 2: return scan_lanes<Isa, 2>(job);
    case 3: return scan_lanes<Isa, 3>(job);
    case 4: return scan_lanes<Isa, 4>(job);
    case 5: return scan_lanes<Isa, 5>(job);
    case 6: return scan_lanes<Isa, 6>(job);
    case 7: return scan_lanes<Isa, 7>(job);
    case 8: return scan_lanes<Isa, 8>(job);
    default: return scan_lanes<Isa, 0>(job);
  }
}

}  // namespace
}  // namespace qv
