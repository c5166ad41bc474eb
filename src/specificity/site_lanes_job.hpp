#pragma once
// What the per-instruction-set site kernels share with their dispatcher:
// plain arrays only, so that the kernels' files need no library code.

#include <cstddef>
#include <cstdint>

namespace qv {

// An end position within the limit of the pattern in `lane`.
struct SiteHit {
  std::uint32_t lane;
  std::uint32_t distance;
  std::uint64_t end;  // index into the job's text
};

// One scan of up to `lanes` oligo patterns, one per lane of 32 or 64 bits,
// reporting every end within each lane's limit. A pattern sits in the top
// rows of its lane, so that its last letter is always the top bit; the rows
// beneath it match every byte and so stay at distance 0, as the row above an
// occurrence's first letter must. The column state lives in `state` between
// calls, so that a call that fills `hits` is continued by the next one from
// `next`.
struct SiteLaneJob {
  const void* masks;              // c * lanes + lane, lane-sized words, 64-byte aligned
  const std::int64_t* limit;      // per lane; -1 for a spare lane
  void* state;                    // Pv, Mv, score: 3 * lanes lane-sized words, 64-byte aligned
  const unsigned char* text;
  std::size_t begin;              // first text index of this call
  std::size_t n;                  // text length
  std::size_t report_from;        // ends before it are read past, not reported
  SiteHit* hits;
  std::size_t capacity;           // at least `lanes`
  std::size_t count;              // out: hits written
  std::size_t next;               // out: where the next call starts; n when done
};

// Lanes of each kernel: 32-bit lanes take oligos of up to 32 letters, 64-bit
// lanes up to 64.
inline constexpr std::size_t kSiteLanes512x32 = 16, kSiteLanes512x64 = 8;
inline constexpr std::size_t kSiteLanes256x32 = 8, kSiteLanes256x64 = 4;

void scan_sites_avx512_32(SiteLaneJob& job);
void scan_sites_avx512_64(SiteLaneJob& job);
void scan_sites_avx2_32(SiteLaneJob& job);
void scan_sites_avx2_64(SiteLaneJob& job);
void scan_sites_scalar(SiteLaneJob& job);  // one 64-bit lane

}  // namespace qv
