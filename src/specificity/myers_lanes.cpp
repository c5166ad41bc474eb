/*
 * Sends groups of Myers searches over one text to the vector lane kernels. first_best_in_lanes
 * either runs each query through the scalar first_best_occurrence, or sorts the queries by block
 * count and hands run_chunk runs that share one block count, each no wider than the kernel's
 * lanes. run_chunk lays each pattern's masks out lane by lane and fills the per-lane lengths and
 * limits. It then calls the AVX-512 or AVX2 kernel and copies each lane's held end and distance
 * back to that query's own slot in out.
 */
#include "specificity/myers_lanes.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "specificity/aligned_words.hpp"
#include "specificity/myers_lanes_job.hpp"

namespace qv {

namespace {

std::size_t lanes_of(LaneIsa isa) {
  return isa == LaneIsa::Avx512 ? kAvx512Lanes : isa == LaneIsa::Avx2 ? kAvx2Lanes : 1;
}

// Runs queries[order[first..last)], all with `blocks` blocks, in one kernel call.
void run_chunk(std::span<const LaneQuery> queries, const std::vector<std::size_t>& order,
               std::size_t first, std::size_t last, std::size_t blocks, std::string_view text,
               std::span<std::optional<Occurrence>> out, LaneIsa isa) {
  const std::size_t W = lanes_of(isa);
  AlignedWords masks(256 * blocks * W);
  AlignedWords state(3 * blocks * W);
  // These are the defaults for lanes with no query: a full 64-row final block and a limit of -1,
  // so the kernel holds nothing for them.
  std::vector<std::uint64_t> last_row(W, 63);
  std::vector<std::int64_t> length(W, static_cast<std::int64_t>(64 * blocks));
  std::vector<std::int64_t> limit(W, -1);  // spare lanes never hold anything
  std::vector<std::int64_t> end(W, -1), distance(W, 0);
  for (std::size_t l = 0; l < last - first; ++l) {
    const LaneQuery& q = queries[order[first + l]];
    const MyersPattern& p = *q.pattern;
    for (std::size_t c = 0; c < 256; ++c)
      for (std::size_t b = 0; b < blocks; ++b)
        masks.data()[(c * blocks + b) * W + l] = p.mask(b, static_cast<unsigned char>(c));
    // This is the row of the final block's bottom cell. For example, a 70-base pattern has two
    // blocks with 6 rows in the last, so this is 5.
    last_row[l] = p.rows(blocks - 1) - 1;
    length[l] = static_cast<std::int64_t>(p.length());
    // Distances never exceed the pattern length.
    limit[l] = static_cast<std::int64_t>(std::min(q.limit, p.length()));
  }
  const LaneJob job{masks.data(), last_row.data(), length.data(), limit.data(), state.data(),
                    blocks, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    end.data(), distance.data()};
  if (isa == LaneIsa::Avx512)
    scan_lanes_avx512(job);
  else
    scan_lanes_avx2(job);
  for (std::size_t l = 0; l < last - first; ++l) {
    std::optional<Occurrence>& o = out[order[first + l]];
    // An end of -1 means the lane held nothing within its limit, so any earlier value in that slot
    // of out is cleared.
    if (end[l] >= 0)
      o = Occurrence{static_cast<std::size_t>(end[l]), static_cast<std::size_t>(distance[l])};
    else
      o.reset();
  }
}

}  // namespace

bool lane_isa_supported(LaneIsa isa) {
  switch (isa) {
    case LaneIsa::Scalar: return true;
    // The check asks the running processor, not the build target, whether the kernel's
    // instructions exist.
    case LaneIsa::Avx2: return __builtin_cpu_supports("avx2");
    case LaneIsa::Avx512: return __builtin_cpu_supports("avx512f");
  }
  return false;
}

LaneIsa best_lane_isa() {
  if (lane_isa_supported(LaneIsa::Avx512)) return LaneIsa::Avx512;
  if (lane_isa_supported(LaneIsa::Avx2)) return LaneIsa::Avx2;
  return LaneIsa::Scalar;
}

void first_best_in_lanes(std::span<const LaneQuery> queries, std::string_view text,
                         std::span<std::optional<Occurrence>> out, LaneIsa isa) {
  if (isa == LaneIsa::Scalar) {
    for (std::size_t i = 0; i < queries.size(); ++i)
      out[i] = first_best_occurrence(*queries[i].pattern, text, queries[i].limit);
    return;
  }
  // Lanes of one kernel call share the block count.
  std::vector<std::size_t> order(queries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The stable sort keeps queries with equal block counts in input order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return queries[a].pattern->blocks() < queries[b].pattern->blocks();
  });
  const std::size_t W = lanes_of(isa);
  for (std::size_t first = 0; first < order.size();) {
    const std::size_t blocks = queries[order[first]].pattern->blocks();
    std::size_t last = first + 1;
    // For example, with AVX2's 4 lanes and block counts 1,1,1,1,1,2, the calls take four one-block
    // queries, then one, then the two-block query.
    while (last < order.size() && last - first < W &&
           queries[order[last]].pattern->blocks() == blocks)
      ++last;
    run_chunk(queries, order, first, last, blocks, text, out, isa);
    first = last;
  }
}

}  // namespace qv
