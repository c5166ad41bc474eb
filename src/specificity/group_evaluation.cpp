// The check's evaluation of one group of targets (evaluate_all_partials,
// check_stages.hpp): seed hits first, full scans of what they leave, then each
// candidate's primer sites, every step spread over the pool in small tasks so
// that one candidate keeps every worker and every lane as busy as many do.

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/pool.hpp"
#include "specificity/candidate_evaluation.hpp"
#include "specificity/candidate_state.hpp"
#include "specificity/check_stages.hpp"
#include "specificity/myers_lanes.hpp"
#include "specificity/myers_stretches.hpp"
#include "specificity/piece_seeds.hpp"

namespace qv {

namespace {

// Target bases a seed task streams past the piece table.
constexpr std::size_t kSeedChunk = std::size_t{1} << 20;
// Target bases a scan task splits over the eight lanes of one pattern.
constexpr std::size_t kScanChunk = std::size_t{1} << 19;

struct Chunk {
  std::size_t target, lo, hi;
};

std::vector<Chunk> chunks_of(const std::vector<SeqRecord>& targets, std::size_t size) {
  std::vector<Chunk> out;
  for (std::size_t t = 0; t < targets.size(); ++t) {
    const std::size_t n = targets[t].sequence.size();
    for (std::size_t lo = 0; lo < n; lo += size) out.push_back({t, lo, std::min(n, lo + size)});
  }
  return out;
}

bool earlier_best(const Occurrence& a, const std::optional<Occurrence>& b) {
  return !b || a.distance < b->distance || (a.distance == b->distance && a.end < b->end);
}

// Forward first; the reverse strand only with a strictly smaller distance.
std::optional<HeldOccurrence> held_of(const std::optional<Occurrence>& fwd, const std::optional<Occurrence>& rev) {
  std::optional<HeldOccurrence> h;
  if (fwd) h = HeldOccurrence{*fwd, false};
  if (rev && (!fwd || rev->distance < fwd->distance)) h = HeldOccurrence{*rev, true};
  return h;
}

}  // namespace

std::vector<CandidatePartial> evaluate_all_partials(const std::vector<PrimerCandidate>& candidates,
                                                    const std::vector<SeqRecord>& targets,
                                                    double similarity_threshold,
                                                    std::size_t local_mismatch_threshold,
                                                    const PenaltyWeights& weights, StopSource* stop) {
  const std::size_t C = candidates.size();
  const std::size_t T = targets.size();
  std::vector<CandidatePartial> partials(C);
  std::vector<std::unique_ptr<CandidateState>> states(C);
  pool::parallel_for(C, [&](std::size_t c) {
    states[c] = std::make_unique<CandidateState>(candidates[c], similarity_threshold, local_mismatch_threshold,
                                                 weights);
  }, stop);
  if (stop_requested(stop) || T == 0) return partials;

  // Patterns 2c and 2c + 1: candidate c's region and its reverse complement.
  std::vector<std::string_view> texts(2 * C);
  std::vector<std::size_t> seed_limits(2 * C);
  for (std::size_t c = 0; c < C; ++c) {
    texts[2 * c] = states[c]->forward_text();
    texts[2 * c + 1] = states[c]->reverse_text();
    seed_limits[2 * c] = seed_limits[2 * c + 1] =
        std::min(states[c]->k(), PieceSeeds::max_limit(texts[2 * c].size()));
  }
  const PieceSeeds seeds(texts, seed_limits);

  std::vector<std::optional<HeldOccurrence>> held(C * T);
  std::vector<char> settled(C * T, 0);

  // 1. Seed hits, and every candidate and target they settle: an occurrence
  // within the seed limit is the best one, and with no such occurrence a
  // seed limit equal to the whole limit leaves nothing to find.
  if (seeds.any()) {
    const std::vector<Chunk> chunks = chunks_of(targets, kSeedChunk);
    std::vector<std::vector<PatternSpan>> found(chunks.size());
    pool::parallel_for(chunks.size(), [&](std::size_t i) {
      if (stop_requested(stop)) return;
      seeds.hits(targets[chunks[i].target].sequence, chunks[i].lo, chunks[i].hi, found[i]);
    }, stop);
    if (stop_requested(stop)) return partials;
    std::vector<std::size_t> first_chunk(T + 1, chunks.size());
    for (std::size_t i = chunks.size(); i-- > 0;) first_chunk[chunks[i].target] = i;
    for (std::size_t t = T; t-- > 0;) first_chunk[t] = std::min(first_chunk[t], first_chunk[t + 1]);
    pool::parallel_for(T, [&](std::size_t t) {
      if (stop_requested(stop)) return;
      std::vector<PatternSpan> hits;
      for (std::size_t i = first_chunk[t]; i < first_chunk[t + 1]; ++i)
        hits.insert(hits.end(), found[i].begin(), found[i].end());
      std::stable_sort(hits.begin(), hits.end(),
                       [](const PatternSpan& a, const PatternSpan& b) { return a.pattern < b.pattern; });
      const std::string_view seq = targets[t].sequence;
      std::vector<TextSpan> spans;
      // The spans of pattern p; false when they would cover about as much
      // as the text, which is then scanned whole.
      const auto spans_of = [&](std::size_t p) {
        const auto lo = std::lower_bound(hits.begin(), hits.end(), p,
                                         [](const PatternSpan& a, std::size_t v) { return a.pattern < v; });
        const auto hi = std::upper_bound(lo, hits.end(), p,
                                         [](std::size_t v, const PatternSpan& a) { return v < a.pattern; });
        const std::size_t cap = seq.size() / (texts[p].size() + 2 * seed_limits[p]) + 64;
        if (static_cast<std::size_t>(hi - lo) > cap) return false;
        spans.clear();
        for (auto it = lo; it != hi; ++it) spans.push_back(it->span);
        join_spans(spans);
        return true;
      };
      for (std::size_t c = 0; c < C; ++c) {
        if (!seeds.seeded(2 * c) || !seeds.seeded(2 * c + 1)) continue;
        const std::size_t seed_k = seed_limits[2 * c];
        if (!spans_of(2 * c)) continue;
        const auto fwd = first_best_in_spans(states[c]->forward(), seq, spans, seed_k);
        std::optional<Occurrence> rev;
        if (!fwd || fwd->distance > 0) {
          if (!spans_of(2 * c + 1)) continue;
          rev = first_best_in_spans(states[c]->reverse(), seq, spans, fwd ? fwd->distance - 1 : seed_k);
        }
        held[c * T + t] = held_of(fwd, rev);
        settled[c * T + t] = held[c * T + t].has_value() || seed_k == states[c]->k();
      }
    }, stop);
    if (stop_requested(stop)) return partials;
  }

  // 2. Full scans of both strands wherever the seeds settled nothing.
  std::vector<std::size_t> open;  // c * T + t
  for (std::size_t i = 0; i < C * T; ++i)
    if (!settled[i]) open.push_back(i);
  std::optional<StretchCodes> codes;
  if (!open.empty() && stretch_lanes_supported()) codes = StretchCodes::of(texts);
  if (codes) {
    // Each task: one pattern over one chunk of a target in eight stretches.
    std::vector<StretchPattern> stretch_patterns;
    stretch_patterns.reserve(2 * C);
    for (std::size_t c = 0; c < C; ++c) {
      stretch_patterns.emplace_back(states[c]->forward(), *codes);
      stretch_patterns.emplace_back(states[c]->reverse(), *codes);
    }
    struct Task {
      std::size_t slot, pattern, lo, hi;  // slot: 2 * (c * T + t) + strand
    };
    std::vector<Task> tasks;
    for (const std::size_t i : open) {
      const std::size_t c = i / T, t = i % T;
      const std::size_t n = targets[t].sequence.size();
      for (std::size_t lo = 0; lo < n; lo += kScanChunk)
        for (std::size_t s = 0; s < 2; ++s) tasks.push_back({2 * i + s, 2 * c + s, lo, std::min(n, lo + kScanChunk)});
    }
    std::vector<std::optional<Occurrence>> found(tasks.size());
    pool::parallel_for(tasks.size(), [&](std::size_t j) {
      if (stop_requested(stop)) return;
      const Task& task = tasks[j];
      const std::size_t t = (task.slot / 2) % T;
      found[j] = first_best_in_stretches(stretch_patterns[task.pattern], *codes, targets[t].sequence, task.lo,
                                         task.hi, states[task.pattern / 2]->k());
    }, stop);
    if (stop_requested(stop)) return partials;
    std::vector<std::optional<Occurrence>> best(2 * C * T);
    for (std::size_t j = 0; j < tasks.size(); ++j)
      if (found[j] && earlier_best(*found[j], best[tasks[j].slot])) best[tasks[j].slot] = found[j];
    for (const std::size_t i : open) held[i] = held_of(best[2 * i], best[2 * i + 1]);
  } else if (!open.empty()) {
    // Each task: one target against up to a lane kernel's worth of candidates.
    const LaneIsa isa = best_lane_isa();
    const std::size_t per_task = isa == LaneIsa::Avx512 ? 4 : isa == LaneIsa::Avx2 ? 2 : 1;
    std::vector<std::pair<std::size_t, std::size_t>> tasks;  // ranges of by_target, one target each
    std::vector<std::size_t> by_target(open);
    std::stable_sort(by_target.begin(), by_target.end(), [&](std::size_t x, std::size_t y) { return x % T < y % T; });
    for (std::size_t a = 0; a < by_target.size();) {
      std::size_t b = a + 1;
      while (b < by_target.size() && b - a < per_task && by_target[b] % T == by_target[a] % T) ++b;
      tasks.push_back({a, b});
      a = b;
    }
    pool::parallel_for(tasks.size(), [&](std::size_t j) {
      if (stop_requested(stop)) return;
      const auto [a, b] = tasks[j];
      std::vector<LaneQuery> queries;
      for (std::size_t x = a; x < b; ++x) {
        const std::size_t c = by_target[x] / T;
        queries.push_back({&states[c]->forward(), states[c]->k()});
        queries.push_back({&states[c]->reverse(), states[c]->k()});
      }
      std::vector<std::optional<Occurrence>> out(queries.size());
      first_best_in_lanes(queries, targets[by_target[a] % T].sequence, out, isa);
      for (std::size_t x = a; x < b; ++x) held[by_target[x]] = held_of(out[2 * (x - a)], out[2 * (x - a) + 1]);
    }, stop);
    if (stop_requested(stop)) return partials;
  }

  // 3. Each candidate's targets in order: distances, primer sites, penalties.
  pool::parallel_for(C, [&](std::size_t c) {
    if (stop_requested(stop)) return;
    for (std::size_t t = 0; t < T; ++t) states[c]->take(t, targets[t], held[c * T + t]);
    partials[c] = states[c]->partial();
  }, stop);
  return partials;
}

}  // namespace qv
