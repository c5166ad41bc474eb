/*
 * Finds the sites of many oligo patterns in one text by packing the patterns into the lanes of a
 * scan kernel, streaming the text through each group of patterns once, and folding the
 * per-position hits into runs. site_runs picks the kernels from the instruction set and splits the
 * patterns by whether they fit the narrow lanes. run_all cuts each list into groups of one
 * kernel's lane count. run_group lays each pattern into its lane with fill_lane, calls the kernel
 * repeatedly through a fixed hit buffer, and hands each hit to OpenRuns, which keeps one run per
 * lane open across calls.
 */
#include "specificity/site_lanes.hpp"

#include <algorithm>

#include "specificity/aligned_words.hpp"
#include "specificity/site_lanes_job.hpp"
#include "specificity/site_lanes_kernel.hpp"

namespace qv {

namespace {

// One 64-bit lane: the portable kernel, for processors without AVX2, and the
// tests' cross-check of the vector ones.
struct Scalar {
  static constexpr std::size_t kLanes = 1;
  static constexpr int kBits = 64;
  using E = std::uint64_t;
  using SE = std::int64_t;
  typedef std::uint64_t U __attribute__((vector_size(8)));
  typedef std::int64_t S __attribute__((vector_size(8)));
  static unsigned le_mask(S a, S b) { return a[0] <= b[0] ? 1u : 0u; }
};

// A kernel with its lane count and width.
struct Kernel {
  void (*scan)(SiteLaneJob&);
  std::size_t lanes;
  std::size_t bits;
};

// Hits taken per kernel call. The kernel ends a call once fewer than its lane count of slots is
// left, and run_group resumes it from job.next.
constexpr std::size_t kHitBuffer = 4096;

// The runs being extended, one per lane, closed into `out` when a hit does
// not follow on.
class OpenRuns {
 public:
  OpenRuns(const std::vector<std::size_t>& patterns, std::vector<SiteRun>& out)
      : patterns_(patterns), open_(patterns.size(), false), runs_(patterns.size()), out_(out) {}

  // Within each lane, hits arrive in increasing end order, so a hit one past the lane's last end
  // extends its run. Only a strictly smaller distance moves best_end, which keeps the first of
  // tied ends: ends 100, 101 and 102 at distances 2, 1 and 1 give one run with best_end 101. Any
  // other hit closes the open run into out and starts a new run at its own end.
  void add(const SiteHit& hit) {
    SiteRun& run = runs_[hit.lane];
    const std::size_t end = hit.end, distance = hit.distance;
    if (open_[hit.lane] && end == run.last_end + 1) {
      run.last_end = end;
      if (distance < run.best_distance) {
        run.best_distance = distance;
        run.best_end = end;
      }
      return;
    }
    if (open_[hit.lane]) out_.push_back(run);
    run = SiteRun{patterns_[hit.lane], end, end, end, distance};
    open_[hit.lane] = true;
  }

  // Called after the last add, it emits the runs still open at the end of the text, in lane order.
  void close() {
    for (std::size_t l = 0; l < runs_.size(); ++l)
      if (open_[l]) out_.push_back(runs_[l]);
  }

 private:
  const std::vector<std::size_t>& patterns_;
  std::vector<bool> open_;
  std::vector<SiteRun> runs_;
  std::vector<SiteRun>& out_;
};

// The lane words of a pattern in a lane of B bits (elements of type E): its
// rows moved to the top, the rows beneath matching every byte.
template <class E>
void fill_lane(const SitePattern& p, std::size_t lane, std::size_t lanes, E* masks, E* state) {
  constexpr std::size_t B = sizeof(E) * 8;
  // With a 20-letter pattern in 32-bit lanes, below is 12, so the pattern's rows are bits 12 to 31
  // and filler sets bits 0 to 11.
  const std::size_t below = B - p.length;
  // The branch avoids a shift by the full width when the pattern fills the lane and there are no
  // filler rows.
  const E filler = below == 0 ? E{0} : static_cast<E>(~E{0} >> (B - below));
  for (std::size_t c = 0; c < 256; ++c) masks[c * lanes + lane] = static_cast<E>(static_cast<E>(p.masks[c] << below) | filler);
  state[lane] = static_cast<E>(~E{0} << below);  // +1 down the pattern's rows, 0 beneath
  state[lanes + lane] = 0;
  state[2 * lanes + lane] = static_cast<E>(p.length);
}

template <class E>
void run_group(std::span<const SitePattern> all, const std::vector<std::size_t>& group, std::string_view text,
               std::size_t report_from, const Kernel& kernel, std::vector<SiteRun>& out) {
  const std::size_t W = kernel.lanes;
  AlignedWords mask_words(256 * W * sizeof(E) / 8 + 1);
  AlignedWords state_words(3 * W * sizeof(E) / 8 + 1);
  E* masks = reinterpret_cast<E*>(mask_words.data());
  E* state = reinterpret_cast<E*>(state_words.data());
  // A lane left spare when the group is smaller than the kernel keeps the limit -1. A score, which
  // is never below zero, cannot reach it, so the lane never reports.
  std::vector<std::int64_t> limit(W, -1);
  for (std::size_t l = 0; l < group.size(); ++l) {
    const SitePattern& p = all[group[l]];
    fill_lane<E>(p, l, W, masks, state);
    // A distance never exceeds the pattern length; a limit that reaches it
    // would call every position a site.
    limit[l] = static_cast<std::int64_t>(std::min(p.limit, p.length - 1));
  }
  std::vector<SiteHit> hits(kHitBuffer);
  SiteLaneJob job{masks, limit.data(), state, reinterpret_cast<const unsigned char*>(text.data()), 0, text.size(),
                  report_from, hits.data(), hits.size(), 0, 0};
  OpenRuns runs(group, out);
  // The kernel keeps its columns in state between calls and OpenRuns keeps its runs, so a run
  // split across two buffer fills stays one run.
  while (true) {
    kernel.scan(job);
    for (std::size_t h = 0; h < job.count; ++h) runs.add(hits[h]);
    if (job.next >= job.n) break;
    job.begin = job.next;
  }
  runs.close();
}

void run_all(std::span<const SitePattern> patterns, const std::vector<std::size_t>& indices, std::string_view text,
             std::size_t report_from, const Kernel& kernel, std::vector<SiteRun>& out) {
  std::vector<std::size_t> group;
  // With 10 patterns on an 8-lane kernel, the groups hold 8 and 2 patterns, and each group scans
  // the whole text.
  for (std::size_t first = 0; first < indices.size(); first += kernel.lanes) {
    group.assign(indices.begin() + static_cast<std::ptrdiff_t>(first),
                 indices.begin() + static_cast<std::ptrdiff_t>(std::min(indices.size(), first + kernel.lanes)));
    if (kernel.bits == 32)
      run_group<std::uint32_t>(patterns, group, text, report_from, kernel, out);
    else
      run_group<std::uint64_t>(patterns, group, text, report_from, kernel, out);
  }
}

}  // namespace

void scan_sites_scalar(SiteLaneJob& job) { scan_sites<Scalar>(job); }

void site_runs(std::span<const SitePattern> patterns, std::string_view text, std::size_t report_from,
               LaneIsa isa, std::vector<SiteRun>& out) {
  Kernel narrow{&scan_sites_scalar, 1, 64}, wide{&scan_sites_scalar, 1, 64};
  if (isa == LaneIsa::Avx512) {
    narrow = {&scan_sites_avx512_32, kSiteLanes512x32, 32};
    wide = {&scan_sites_avx512_64, kSiteLanes512x64, 64};
  } else if (isa == LaneIsa::Avx2) {
    narrow = {&scan_sites_avx2_32, kSiteLanes256x32, 32};
    wide = {&scan_sites_avx2_64, kSiteLanes256x64, 64};
  }
  std::vector<std::size_t> short_ones, long_ones;
  for (std::size_t i = 0; i < patterns.size(); ++i)
    (patterns[i].length <= narrow.bits ? short_ones : long_ones).push_back(i);
  run_all(patterns, short_ones, text, report_from, narrow, out);
  run_all(patterns, long_ones, text, report_from, wide, out);
}

bool join_runs(SiteRun& earlier, const SiteRun& later) {
  if (earlier.pattern != later.pattern || later.first_end != earlier.last_end + 1) return false;
  earlier.last_end = later.last_end;
  if (later.best_distance < earlier.best_distance) {
    earlier.best_distance = later.best_distance;
    earlier.best_end = later.best_end;
  }
  return true;
}

}  // namespace qv
