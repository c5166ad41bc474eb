#include "specificity/candidate_evaluation.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "specificity/myers_search.hpp"
#include "specificity/primer_site_walk.hpp"
#include "specificity/reverse_complement.hpp"
#include "specificity/semiglobal_aligner.hpp"

namespace qv {

namespace {

constexpr std::size_t kFlankBefore = 50;  // bases kept before the occurrence
constexpr std::size_t kFlankAfter = 50;   // window end, past the last base
constexpr double kNoPenalty = std::numeric_limits<double>::max();

struct HeldOccurrence {
  Occurrence at;
  bool reverse = false;
};

std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max()
                                                         : a + b;
}

// The first occurrence with the smallest distance, forward strand first; the
// reverse strand replaces it only with a strictly smaller distance.
std::optional<HeldOccurrence> best_occurrence(const MyersPattern& forward,
                                              const MyersPattern& reverse,
                                              std::string_view target, std::size_t k) {
  std::optional<HeldOccurrence> held;
  for (const bool is_reverse : {false, true}) {
    if (held && held->at.distance == 0) break;
    // Only a strictly smaller distance can replace the held one.
    const std::size_t limit = held ? held->at.distance - 1 : k;
    MyersSearch search(is_reverse ? reverse : forward, target, limit);
    while (auto hit = search.next()) {
      held = HeldOccurrence{*hit, is_reverse};
      if (hit->distance == 0) break;
      search.tighten(hit->distance - 1);
    }
  }
  return held;
}

}  // namespace

std::size_t distance_limit(double similarity_threshold, std::size_t length) {
  double t = similarity_threshold / -100.0;
  t = t + 1.0;
  t = t * static_cast<double>(length);
  if (std::isnan(t) || t < 0.0) t = 0.0;
  // 2^64 is the first double past the largest size_t.
  if (t >= 18446744073709551616.0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(t);
}

double similarity_percent(std::size_t distance, std::size_t length) {
  const double d = static_cast<double>(distance) / static_cast<double>(length);
  const double s = 1.0 - d;
  return 100.0 * s;
}

PrimerSpecificityResult evaluate_candidate(const PrimerCandidate& candidate,
                                           const std::vector<SeqRecord>& targets,
                                           double similarity_threshold,
                                           std::size_t local_mismatch_threshold,
                                           const PenaltyWeights& weights) {
  const std::string& region = candidate.region_sequence;
  const MyersPattern forward(region);
  const MyersPattern reverse(reverse_complement(region));
  const std::size_t length = region.size();
  const std::size_t k = distance_limit(similarity_threshold, length);
  const double limit = static_cast<double>(local_mismatch_threshold);

  const std::size_t left_s0 = candidate.left_primer_offset;
  const std::size_t left_s1 = saturating_add(left_s0, candidate.left_primer_seq.size());
  const std::size_t right_s1 = saturating_add(candidate.right_primer_offset, 1);
  const std::size_t right_len = candidate.right_primer_seq.size();
  const std::size_t right_s0 = right_s1 >= right_len ? right_s1 - right_len : 0;
  const LeftSiteWeights left_weight{weights, candidate.left_primer_seq.size()};
  const RightSiteWeights right_weight{weights, right_s1 - right_s0};

  std::size_t best_distance = std::numeric_limits<std::size_t>::max();
  const std::string* most_similar = nullptr;
  bool amplified = false;
  double best_left = kNoPenalty;
  double best_right = kNoPenalty;

  for (const SeqRecord& target : targets) {
    const std::string_view seq = target.sequence;
    const auto held = best_occurrence(forward, reverse, seq, k);
    if (!held) continue;
    if (held->at.distance < best_distance) {
      best_distance = held->at.distance;
      most_similar = &target.header;
    }

    const std::size_t e = held->at.end;
    const std::size_t before = saturating_add(length, kFlankBefore);
    const std::size_t lo = e > before ? e - before : 0;
    const std::size_t hi = std::min(saturating_add(e, kFlankAfter), seq.size());
    std::string_view window = seq.substr(lo, hi - lo);
    std::string flipped;
    if (held->reverse) {
      flipped = reverse_complement(window);
      window = flipped;
    }

    const Alignment aln = thread_aligner().align(region, window);
    const SiteWalk left = walk_site(aln.ops, left_s0, left_s1, limit, left_weight);
    const SiteWalk right = walk_site(aln.ops, right_s0, right_s1, limit, right_weight);
    if (left.binding && right.binding) amplified = true;
    if (left.penalty + right.penalty < std::min(best_left + best_right, kNoPenalty)) {
      best_left = left.penalty;
      best_right = right.penalty;
    }
  }
  if (best_left == kNoPenalty) best_left = -1.0;
  if (best_right == kNoPenalty) best_right = -1.0;

  PrimerSpecificityResult result;
  result.region_header = candidate.header;
  result.region_start = candidate.start;
  result.region_end = candidate.end;
  result.max_similarity = similarity_percent(best_distance, length);
  result.most_similar_target = most_similar ? *most_similar : std::string();
  result.left_primer_penalty = best_left;
  result.right_primer_penalty = best_right;
  if (similarity_threshold > result.max_similarity)
    result.tag = SpecificityTag::Specific_LowGlobalSim;
  else if (amplified)
    result.tag = SpecificityTag::NonSpecific_Amplification;
  else
    result.tag = SpecificityTag::Specific_PositionalMismatches;
  return result;
}

}  // namespace qv
