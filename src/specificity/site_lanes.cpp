#include "specificity/site_lanes.hpp"

#include <algorithm>

#include "specificity/aligned_words.hpp"
#include "specificity/site_lanes_job.hpp"
#include "specificity/site_lanes_kernel.hpp"

namespace qv {

namespace {

// One lane in a 64-bit "vector": the portable kernel, for processors without
// AVX2 and for the tests' cross-check.
struct Scalar {
  static constexpr std::size_t kLanes = 1;
  typedef std::uint64_t U __attribute__((vector_size(8)));
  typedef std::int64_t S __attribute__((vector_size(8)));
  static unsigned le_mask(S a, S b) { return a[0] <= b[0] ? 1u : 0u; }
};

std::size_t lanes_of(LaneIsa isa) { return isa == LaneIsa::Avx512 ? 8 : isa == LaneIsa::Avx2 ? 4 : 1; }

constexpr std::size_t kHitBuffer = 4096;

// The runs being extended, one per lane, closed into `out` when a hit does
// not follow on.
class OpenRuns {
 public:
  OpenRuns(std::size_t first_pattern, std::size_t lanes, std::vector<SiteRun>& out)
      : first_(first_pattern), open_(lanes, false), runs_(lanes), out_(out) {}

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
    run = SiteRun{first_ + hit.lane, end, end, end, distance};
    open_[hit.lane] = true;
  }

  void close() {
    for (std::size_t l = 0; l < runs_.size(); ++l)
      if (open_[l]) out_.push_back(runs_[l]);
  }

 private:
  std::size_t first_;
  std::vector<bool> open_;
  std::vector<SiteRun> runs_;
  std::vector<SiteRun>& out_;
};

void run_group(std::span<const SitePattern> group, std::size_t first_pattern, std::string_view text,
               std::size_t report_from, LaneIsa isa, std::vector<SiteRun>& out) {
  const std::size_t W = lanes_of(isa);
  AlignedWords masks(256 * W);
  AlignedWords state(3 * W);
  std::vector<std::uint64_t> last_row(W, 63);
  std::vector<std::int64_t> limit(W, -1);
  for (std::size_t l = 0; l < group.size(); ++l) {
    const SitePattern& p = group[l];
    for (std::size_t c = 0; c < 256; ++c) masks.data()[c * W + l] = p.masks[c];
    last_row[l] = p.length - 1;
    // A distance never exceeds the pattern length; a limit that reaches it
    // would call every position a site.
    limit[l] = static_cast<std::int64_t>(std::min(p.limit, p.length - 1));
    state.data()[l] = ~std::uint64_t{0};
    state.data()[2 * W + l] = p.length;
  }
  std::vector<SiteHit> hits(kHitBuffer);
  SiteLaneJob job{masks.data(), last_row.data(), limit.data(), state.data(),
                  reinterpret_cast<const unsigned char*>(text.data()), 0, text.size(), report_from,
                  hits.data(), hits.size(), 0, 0};
  OpenRuns runs(first_pattern, group.size(), out);
  while (true) {
    if (isa == LaneIsa::Avx512)
      scan_sites_avx512(job);
    else if (isa == LaneIsa::Avx2)
      scan_sites_avx2(job);
    else
      scan_sites_scalar(job);
    for (std::size_t h = 0; h < job.count; ++h) runs.add(hits[h]);
    if (job.next >= job.n) break;
    job.begin = job.next;
  }
  runs.close();
}

}  // namespace

void scan_sites_scalar(SiteLaneJob& job) { scan_sites<Scalar>(job); }

void site_runs(std::span<const SitePattern> patterns, std::string_view text, std::size_t report_from,
               LaneIsa isa, std::vector<SiteRun>& out) {
  const std::size_t W = lanes_of(isa);
  for (std::size_t first = 0; first < patterns.size(); first += W) {
    const std::size_t n = std::min(W, patterns.size() - first);
    run_group(patterns.subspan(first, n), first, text, report_from, isa, out);
  }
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
