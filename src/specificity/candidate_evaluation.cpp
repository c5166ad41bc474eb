#include "specificity/candidate_evaluation.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <memory>

#include "specificity/candidate_partial.hpp"
#include "specificity/letter_case.hpp"
#include "specificity/myers_lanes.hpp"
#include "specificity/myers_search.hpp"
#include "specificity/seed_filter.hpp"
#include "specificity/primer_site_walk.hpp"
#include "specificity/reverse_complement.hpp"
#include "specificity/semiglobal_aligner.hpp"

namespace qv {

namespace {

constexpr std::size_t kFlankBefore = 50;  // bases kept before the occurrence
constexpr std::size_t kFlankAfter = 50;   // window end, past the last base

struct HeldOccurrence {
  Occurrence at;
  bool reverse = false;
};

std::size_t saturating_add(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max()
                                                         : a + b;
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

namespace {

// One candidate's evaluation in progress.
class CandidateState {
 public:
  CandidateState(const PrimerCandidate& candidate, double similarity_threshold,
                 std::size_t local_mismatch_threshold, const PenaltyWeights& weights,
                 const TargetIndex* index)
      : region_(folded(candidate.region_sequence)),
        forward_(region_),
        reverse_text_(reverse_complement(region_)),
        reverse_(reverse_text_),
        length_(region_.size()),
        k_(distance_limit(similarity_threshold, length_)),
        limit_(static_cast<double>(local_mismatch_threshold)),
        left_s0_(candidate.left_primer_offset),
        left_s1_(saturating_add(left_s0_, candidate.left_primer_seq.size())),
        right_s1_(saturating_add(candidate.right_primer_offset, 1)),
        right_s0_(right_s1_ >= candidate.right_primer_seq.size()
                      ? right_s1_ - candidate.right_primer_seq.size()
                      : 0),
        left_weight_{weights, candidate.left_primer_seq.size()},
        right_weight_{weights, right_s1_ - right_s0_} {
    if (index == nullptr) return;
    // Seeds exist for limits up to about L / word length; occurrences above
    // that are left to the full scan.
    const std::size_t seed_k =
        std::min(k_, length_ / TargetIndex::kWord > 0 ? length_ / TargetIndex::kWord - 1 : 0);
    if (length_ < TargetIndex::kWord) return;
    forward_seeds_ = SeedFilter::plan(region_, seed_k, *index);
    if (forward_seeds_) reverse_seeds_ = SeedFilter::plan(reverse_text_, seed_k, *index);
    if (!reverse_seeds_) forward_seeds_.reset();
  }
  CandidateState(const CandidateState&) = delete;
  CandidateState& operator=(const CandidateState&) = delete;

  const MyersPattern& forward() const { return forward_; }
  const MyersPattern& reverse() const { return reverse_; }
  std::size_t k() const { return k_; }

  // Settles the target from the seed hits when they can: either an
  // occurrence within the seed limit exists (then it is the held one) or the
  // seeds cover the whole limit. Fills `held` and returns true when settled.
  bool settle_by_seeds(const TargetIndex& index, std::size_t target, std::string_view text,
                       std::vector<TextSpan>& spans, std::optional<HeldOccurrence>& held) const {
    held.reset();
    if (!forward_seeds_) return false;
    const std::size_t seed_k = forward_seeds_->limit();
    forward_seeds_->spans(index, target, text, spans);
    const auto fwd = first_best_in_spans(forward_, text, spans, seed_k);
    if (fwd) held = HeldOccurrence{*fwd, false};
    if (!fwd || fwd->distance > 0) {
      // Only a strictly smaller distance can replace the forward one.
      const std::size_t limit = fwd ? fwd->distance - 1 : seed_k;
      reverse_seeds_->spans(index, target, text, spans);
      if (const auto rev = first_best_in_spans(reverse_, text, spans, limit))
        held = HeldOccurrence{*rev, true};
    }
    return held.has_value() || seed_k == k_;
  }

  // Steps 3.3 to 3.9 for one target with its held occurrence.
  void take(std::size_t t, const SeqRecord& target, const std::optional<HeldOccurrence>& held) {
    if (!held) return;
    partial_.take_distance(held->at.distance, t, target.header);
    const std::string_view seq = target.sequence;
    const std::size_t e = held->at.end;
    const std::size_t before = saturating_add(length_, kFlankBefore);
    const std::size_t lo = e > before ? e - before : 0;
    const std::size_t hi = std::min(saturating_add(e, kFlankAfter), seq.size());
    std::string_view window = seq.substr(lo, hi - lo);
    std::string flipped;
    if (held->reverse) {
      flipped = reverse_complement(window);
      window = flipped;
    }

    const Alignment aln = thread_aligner().align(region_, window);
    const SiteWalk left = walk_site(aln.ops, left_s0_, left_s1_, limit_, left_weight_);
    const SiteWalk right = walk_site(aln.ops, right_s0_, right_s1_, limit_, right_weight_);
    if (left.binding && right.binding) partial_.amplified = true;
    partial_.take_penalties(left.penalty, right.penalty);
  }

  const CandidatePartial& partial() const { return partial_; }

 private:
  // The region folded to upper case: the patterns, the seed filter (which
  // keeps a view of it) and the aligner all read this copy.
  const std::string region_;
  const MyersPattern forward_;
  const std::string reverse_text_;
  const MyersPattern reverse_;
  const std::size_t length_;
  const std::size_t k_;
  const double limit_;
  const std::size_t left_s0_, left_s1_, right_s1_, right_s0_;
  const LeftSiteWeights left_weight_;
  const RightSiteWeights right_weight_;
  std::optional<SeedFilter> forward_seeds_, reverse_seeds_;

  CandidatePartial partial_;
};

}  // namespace

std::vector<CandidatePartial> evaluate_partials(std::span<const PrimerCandidate> batch,
                                               const std::vector<SeqRecord>& targets, const TargetIndex* index,
                                               double similarity_threshold, std::size_t local_mismatch_threshold,
                                               const PenaltyWeights& weights, LaneIsa isa,
                                               const StopSource* stop) {
  std::vector<std::unique_ptr<CandidateState>> states;
  states.reserve(batch.size());
  for (const PrimerCandidate& c : batch)
    states.push_back(std::make_unique<CandidateState>(c, similarity_threshold,
                                                      local_mismatch_threshold, weights, index));

  std::vector<std::optional<HeldOccurrence>> held(batch.size());
  std::vector<TextSpan> spans;
  std::vector<LaneQuery> queries;
  std::vector<std::size_t> scanned;  // candidates of the queries, two lanes each
  std::vector<std::optional<Occurrence>> found;
  for (std::size_t t = 0; t < targets.size(); ++t) {
    // One target is the unit of work a stop waits for.
    if (stop_requested(stop)) break;
    const std::string_view seq = targets[t].sequence;
    queries.clear();
    scanned.clear();
    for (std::size_t c = 0; c < states.size(); ++c) {
      if (index && states[c]->settle_by_seeds(*index, t, seq, spans, held[c])) continue;
      queries.push_back({&states[c]->forward(), states[c]->k()});
      queries.push_back({&states[c]->reverse(), states[c]->k()});
      scanned.push_back(c);
    }
    found.assign(queries.size(), std::nullopt);
    first_best_in_lanes(queries, seq, found, isa);
    for (std::size_t i = 0; i < scanned.size(); ++i) {
      // Forward first; the reverse strand only with a strictly smaller distance.
      const auto& fwd = found[2 * i];
      const auto& rev = found[2 * i + 1];
      auto& h = held[scanned[i]];
      h.reset();
      if (fwd) h = HeldOccurrence{*fwd, false};
      if (rev && (!fwd || rev->distance < fwd->distance)) h = HeldOccurrence{*rev, true};
    }
    for (std::size_t c = 0; c < states.size(); ++c) states[c]->take(t, targets[t], held[c]);
  }

  std::vector<CandidatePartial> partials;
  partials.reserve(batch.size());
  for (const auto& s : states) partials.push_back(s->partial());
  return partials;
}

}  // namespace qv
