// The stretch kernel: one pattern in eight 64-bit lanes, each lane over its
// own stretch of the text. Only this file is compiled for AVX-512 with byte
// permutes (VBMI); it is called only when the processor has them.
//
// Every eight columns (kPlanColumns) each lane's next eight text bytes are
// loaded into its lane and turned into codes with one byte permute; column i
// then shifts its byte down, and each block's masks come from one permute of
// the block's 16-entry table. Ukkonen's cut-off runs per eight columns: the
// vector runs the blocks that any lane can need in them, planned from the
// bottom cells of the blocks (see plan below), so the loop over blocks keeps
// one trip count for eight columns. Running a block that a lane does not need
// only computes cells of that lane known to exceed its limit, exactly or
// overstated, which changes no cell within the limit: what each lane holds is
// what its own scalar search would hold.
#include "specificity/myers_stretch_job.hpp"

#include <cstdint>
#include <cstring>
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi")

#include "specificity/myers_cutoff.hpp"
#include "specificity/myers_step.hpp"

namespace qv {

namespace {

typedef std::uint64_t U __attribute__((vector_size(64)));
typedef std::int64_t S __attribute__((vector_size(64)));

inline __m512i as_m(U v) { return reinterpret_cast<__m512i>(v); }
inline __m512i as_m(S v) { return reinterpret_cast<__m512i>(v); }
inline U as_u(__m512i v) { return reinterpret_cast<U>(v); }

template <std::size_t kBlocks>
void scan_stretches(const StretchJob& job) {
  constexpr std::size_t W = kStretchLanes;
  const std::size_t nb = kBlocks ? kBlocks : job.blocks;
  U local[kBlocks ? 3 * kBlocks : 1];
  U* pv = kBlocks ? local : reinterpret_cast<U*>(job.state);
  U* mv = pv + nb;
  S* score = reinterpret_cast<S*>(mv + nb);
  const std::uint64_t* tab = job.tables;
  const __m512i code_lo = _mm512_loadu_si512(job.code_of);
  const __m512i code_hi = _mm512_loadu_si512(job.code_of + 64);
  const U one = U{} + 1;
  const auto rows = [&](std::size_t b) -> std::int64_t { return b + 1 < nb ? 64 : job.last_row + 1; };

  S limit = S{} + job.limit;
  // Blocks in use at the start: enough rows for the limit.
  std::size_t last = static_cast<std::size_t>((job.limit + 63) / 64);
  last = last > 0 ? last - 1 : 0;
  if (last >= nb) last = nb - 1;
  for (std::size_t b = 0; b <= last; ++b) {
    pv[b] = ~U{};
    mv[b] = U{};
    score[b] = S{} + static_cast<std::int64_t>(64 * b) + rows(b);
  }
  const unsigned char* lane_text[W];
  for (std::size_t l = 0; l < W; ++l) lane_text[l] = job.text + job.start[l];
  const auto load8 = [&](std::size_t l, std::size_t pos) {
    std::int64_t w;
    std::memcpy(&w, lane_text[l] + pos, sizeof w);
    return w;
  };
  static_assert(kPlanColumns == sizeof(std::int64_t), "a plan's columns are one word of each lane's text");

  // One column: every lane's next text byte, as codes in the low bits of
  // its lane. Returns false once every lane holds an exact occurrence.
  const auto column = [&](__m512i codes, std::size_t pos) [[gnu::always_inline]] {
    U hp{}, hn{};  // every text position may start an occurrence
    // Unrolled over the blocks of a fixed count, so that the state stays in
    // registers; the blocks past `last` are skipped.
#pragma GCC unroll 8
    for (std::size_t b = 0; b < (kBlocks ? kBlocks : nb); ++b) {
      if (b > last) break;
      const U eq = as_u(_mm512_permutex2var_epi64(_mm512_loadu_si512(tab + 16 * b), codes,
                                                  _mm512_loadu_si512(tab + 16 * b + 8)));
      U ph, mh;
      myers_step<U>(pv[b], mv[b], eq, hp, hn, ph, mh);
      if (b + 1 < nb) {
        hp = ph >> 63;
        hn = mh >> 63;
      } else {
        hp = (ph >> job.last_row) & one;
        hn = (mh >> job.last_row) & one;
      }
      score[b] += reinterpret_cast<S&>(hp) - reinterpret_cast<S&>(hn);
    }

    if (last + 1 < nb) return true;
    const S bottom = score[nb - 1];
    const __mmask8 hits = _mm512_cmple_epi64_mask(as_m(bottom), as_m(limit));
    if (hits == 0) [[likely]] return true;
    for (std::size_t l = 0; l < W; ++l) {
      if (!((hits >> l) & 1u) || pos < job.from[l] || pos >= job.until[l]) continue;
      job.end[l] = static_cast<std::int64_t>(pos);
      job.distance[l] = bottom[l];
      limit[l] = bottom[l] - 1;  // only a strictly smaller distance replaces it
    }
    return _mm512_cmpge_epi64_mask(as_m(limit), _mm512_setzero_si512()) != 0;
  };
  // Eight bytes of each lane's stretch, as codes: byte i of a lane is column i.
  const auto to_codes = [&](__m512i raw) {
    return _mm512_maskz_permutex2var_epi8(~_mm512_movepi8_mask(raw), code_lo, raw, code_hi);
  };

  // Ukkonen's cut-off, planned per kPlanColumns columns (myers_cutoff.hpp,
  // which says why it is exact).
  const auto plan = [&] {
    plan_blocks<kBlocks>(pv, mv, score, nb, last, limit,
                         [](S a, S bound) { return _mm512_cmplt_epi64_mask(as_m(a), as_m(bound)) != 0; }, rows);
  };

  std::size_t pos = 0;
  for (; pos + kPlanColumns <= job.columns; pos += kPlanColumns) {
    plan();
    const __m512i codes8 = to_codes(_mm512_set_epi64(load8(7, pos), load8(6, pos), load8(5, pos), load8(4, pos),
                                                     load8(3, pos), load8(2, pos), load8(1, pos), load8(0, pos)));
    for (unsigned i = 0; i < kPlanColumns; ++i)
      if (!column(as_m(as_u(codes8) >> (8 * i)), pos + i)) return;
  }
  if (pos < job.columns) {
    plan();
    std::uint64_t word[W];
    for (std::size_t l = 0; l < W; ++l) {
      word[l] = 0;
      std::memcpy(&word[l], lane_text[l] + pos, job.columns - pos);
    }
    const __m512i codes8 = to_codes(_mm512_loadu_si512(word));
    for (unsigned i = 0; pos + i < job.columns; ++i)
      if (!column(as_m(as_u(codes8) >> (8 * i)), pos + i)) return;
  }
}

}  // namespace

void scan_stretches_avx512(const StretchJob& job) {
  switch (job.blocks) {
    case 1: return scan_stretches<1>(job);
    case 2: return scan_stretches<2>(job);
    case 3: return scan_stretches<3>(job);
    case 4: return scan_stretches<4>(job);
    case 5: return scan_stretches<5>(job);
    case 6: return scan_stretches<6>(job);
    case 7: return scan_stretches<7>(job);
    case 8: return scan_stretches<8>(job);
    default: return scan_stretches<0>(job);
  }
}

}  // namespace qv

#pragma GCC pop_options
