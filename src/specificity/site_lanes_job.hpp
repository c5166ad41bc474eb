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

// One scan of up to `lanes` oligo patterns of at most 64 letters each (one
// block), reporting every end within each lane's limit. The column state
// lives in `state` between calls, so that a call that fills `hits` is
// continued by the next one from `next`.
struct SiteLaneJob {
  const std::uint64_t* masks;     // c * lanes + lane, 64-byte aligned
  const std::uint64_t* last_row;  // per lane: row of the pattern's last letter
  const std::int64_t* limit;      // per lane; -1 for a spare lane
  std::uint64_t* state;           // Pv, Mv, score: 3 * lanes words, 64-byte aligned
  const unsigned char* text;
  std::size_t begin;              // first text index of this call
  std::size_t n;                  // text length
  std::size_t report_from;        // ends before it are read past, not reported
  SiteHit* hits;
  std::size_t capacity;           // at least `lanes`
  std::size_t count;              // out: hits written
  std::size_t next;               // out: where the next call starts; n when done
};

void scan_sites_avx512(SiteLaneJob& job);
void scan_sites_avx2(SiteLaneJob& job);
void scan_sites_scalar(SiteLaneJob& job);

}  // namespace qv
