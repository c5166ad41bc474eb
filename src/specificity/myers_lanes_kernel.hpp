#pragma once
// The lane kernel body, compiled once per instruction set by the file that
// includes it after its target pragma. `Isa` gives the vector types (U:
// unsigned 64-bit lanes, S: signed) and le_mask(a, b), the lanes with a <= b.
// Every lane runs Myers' column step (myers_step.hpp) over the blocks that
// some lane's limit needs (Ukkonen's cut-off); the limit also decides what is
// held.

#include "specificity/myers_lanes_job.hpp"
#include "specificity/myers_cutoff.hpp"
#include "specificity/myers_step.hpp"

namespace qv {
namespace {

template <class Isa, std::size_t kBlocks>
void scan_lanes(const LaneJob& job) {
  using U = typename Isa::U;
  using S = typename Isa::S;
  constexpr std::size_t W = Isa::kLanes;
  const std::size_t nb = kBlocks ? kBlocks : job.blocks;

  U local[kBlocks ? 3 * kBlocks : 1];
  U* pv = kBlocks ? local : reinterpret_cast<U*>(job.state);
  U* mv = pv + nb;
  S* score = reinterpret_cast<S*>(mv + nb);  // bottom cell of each block in use
  U last_row;
  S limit, final_rows;
  std::int64_t widest = 0;
  for (std::size_t l = 0; l < W; ++l) {
    last_row[l] = job.last_row[l];
    final_rows[l] = static_cast<std::int64_t>(job.last_row[l]) + 1;
    limit[l] = job.limit[l];
    if (job.limit[l] > widest) widest = job.limit[l];
  }
  const auto rows = [&](std::size_t b) -> S { return b + 1 < nb ? S{} + 64 : final_rows; };
  const U* masks = reinterpret_cast<const U*>(job.masks);
  const U one = U{} + 1;

  // Blocks in use at the start: enough rows for the widest limit.
  std::size_t last = static_cast<std::size_t>((widest + 63) / 64);
  last = last > 0 ? last - 1 : 0;
  if (last >= nb) last = nb - 1;
  for (std::size_t b = 0; b <= last; ++b) {
    pv[b] = ~U{};
    mv[b] = U{};
    score[b] = (b > 0 ? score[b - 1] : S{}) + rows(b);
  }
  // Ukkonen's cut-off, planned per kPlanColumns columns (myers_cutoff.hpp).
  const auto plan = [&] {
    plan_blocks<kBlocks>(pv, mv, score, nb, last, limit,
                         [](S a, S bound) { return Isa::le_mask(a, bound - 1) != 0; }, rows);
  };

  for (std::size_t pos = 0; pos < job.n; ++pos) {
    if (pos % kPlanColumns == 0) plan();
    const U* eqs = masks + static_cast<std::size_t>(job.text[pos]) * nb;
    U hp{}, hn{};  // every text position may start an occurrence
#pragma GCC unroll 8
    for (std::size_t b = 0; b < (kBlocks ? kBlocks : nb); ++b) {
      if (b > last) break;
      U ph, mh;
      myers_step<U>(pv[b], mv[b], eqs[b], hp, hn, ph, mh);
      if (b + 1 < nb) {
        hp = ph >> 63;
        hn = mh >> 63;
      } else {
        hp = (ph >> last_row) & one;
        hn = (mh >> last_row) & one;
      }
      score[b] += reinterpret_cast<S&>(hp) - reinterpret_cast<S&>(hn);
    }
    if (last + 1 < nb) continue;
    const S bottom = score[nb - 1];
    unsigned hits = Isa::le_mask(bottom, limit);
    if (hits == 0) [[likely]] continue;
    for (std::size_t l = 0; l < W; ++l) {
      if (!((hits >> l) & 1u)) continue;
      job.end[l] = static_cast<std::int64_t>(pos);
      job.distance[l] = bottom[l];
      limit[l] = bottom[l] - 1;  // only a strictly smaller distance replaces it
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
