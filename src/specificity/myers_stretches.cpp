/*
 * Finds one pattern's best occurrence end in text[lo, hi) by splitting that range into eight
 * stretches, one per SIMD lane, and running the AVX-512 kernel over them. StretchCodes maps
 * pattern bytes to small codes, and StretchPattern lays out each block's masks by code; both feed
 * the StretchJob. The lanes' held ends are then merged into a single answer.
 */
#include "specificity/myers_stretches.hpp"

#include <algorithm>

#include "specificity/myers_stretch_job.hpp"

namespace qv {

namespace {

constexpr std::size_t kAlign = 64;

template <class T>
T* aligned_in(T* p) {
  const auto addr = reinterpret_cast<std::uintptr_t>(p);
  return p + ((kAlign - addr % kAlign) % kAlign) / sizeof(T);
}

}  // namespace

bool stretch_lanes_supported() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}

std::optional<StretchCodes> StretchCodes::of(std::span<const std::string_view> patterns) {
  StretchCodes codes;
  std::uint8_t* table = codes.table_.data();
  for (const std::string_view p : patterns) {
    for (const char ch : p) {
      const auto c = static_cast<unsigned char>(ch);
      if (c >= 128) return std::nullopt;
      if (table[c] != 0) continue;
      // Code 0 is kept for unmatched bytes, so codes run 1 to 15, and the sixteenth distinct byte
      // fails.
      if (codes.bytes_.size() + 1 >= kStretchCodes) return std::nullopt;
      codes.bytes_.push_back(c);
      table[c] = static_cast<std::uint8_t>(codes.bytes_.size());
    }
  }
  return codes;
}

StretchPattern::StretchPattern(const MyersPattern& pattern, const StretchCodes& codes)
    : pattern_(&pattern), tables_(pattern.blocks() * kStretchCodes, 0) {
  std::uint64_t* t = tables_.data();
  for (std::size_t b = 0; b < pattern.blocks(); ++b)
    for (std::size_t c = 0; c < codes.bytes().size(); ++c)
      t[b * kStretchCodes + c + 1] = pattern.mask(b, codes.bytes()[c]);
}

std::optional<Occurrence> first_best_in_stretches(const StretchPattern& sp, const StretchCodes& codes,
                                                  std::string_view text, std::size_t lo, std::size_t hi,
                                                  std::size_t k) {
  constexpr std::size_t W = kStretchLanes;
  const MyersPattern& p = sp.pattern();
  const std::size_t n = text.size();
  hi = std::min(hi, n);
  if (lo >= hi) return std::nullopt;
  k = std::min(k, p.length());
  // The longest text an occurrence within k can span.
  const std::size_t context = p.length() + k;
  // The stretch length is rounded up, so 100 positions give stretches of 13, and the last lane
  // gets only 9.
  const std::size_t stretch = (hi - lo + W - 1) / W;
  const std::size_t columns = std::min(n, stretch + context);
  std::array<std::size_t, W> start{}, from{}, until{};
  for (std::size_t l = 0; l < W; ++l) {
    const std::size_t r0 = std::min(lo + l * stretch, hi);
    const std::size_t r1 = std::min(r0 + stretch, hi);
    std::size_t s = r0 > context ? r0 - context : 0;
    // Near the text's end, the window slides back so every lane reads the same column count inside
    // the text; from and until stay relative to start.
    if (s + columns > n) s = n - columns;
    start[l] = s;
    from[l] = r0 - s;
    until[l] = r1 - s;
  }
  std::array<std::int64_t, W> end, distance{};
  end.fill(-1);
  // Scratch is needed only past 8 blocks, because the kernel keeps smaller states in local arrays.
  std::vector<std::uint64_t> state(p.blocks() > 8 ? 3 * p.blocks() * W + kAlign / sizeof(std::uint64_t) : 0);
  const StretchJob job{sp.tables(), codes.table(), p.blocks(), static_cast<unsigned>(p.rows(p.blocks() - 1) - 1),
                       static_cast<std::int64_t>(p.length()), static_cast<std::int64_t>(k),
                       reinterpret_cast<const unsigned char*>(text.data()), start.data(), columns, from.data(),
                       until.data(), state.empty() ? nullptr : aligned_in(state.data()), end.data(),
                       distance.data()};
  scan_stretches_avx512(job);
  std::optional<Occurrence> best;
  for (std::size_t l = 0; l < W; ++l) {
    if (end[l] < 0) continue;
    const Occurrence o{start[l] + static_cast<std::size_t>(end[l]), static_cast<std::size_t>(distance[l])};
    // Keeps the smallest distance, then the earliest end, matching the scalar search's order.
    if (!best || o.distance < best->distance || (o.distance == best->distance && o.end < best->end)) best = o;
  }
  return best;
}

}  // namespace qv
