// The evaluation set against a plain model on soft-masked data. The model
// reads regions and targets as written and compares letters without regard to
// case (std::toupper, which in the C locale changes a-z only); the check folds
// both sides once and then compares bytes. The model's search is the defining
// recurrence and its alignment the full matrices, on both strands, target by
// target in load order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../../fuzz/semiglobal_aligner_check.hpp"
#include "random_sequences.hpp"
#include "evaluation_support.hpp"
#include "specificity/candidate_evaluation.hpp"
#include "specificity/letter_case.hpp"
#include "specificity/primer_site_walk.hpp"
#include "runtime/pool.hpp"
#include "specificity/check_stages.hpp"

namespace qv {
namespace {

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool same_letter(char a, char b) { return upper(a) == upper(b); }

std::string model_reverse_complement(const std::string& s) {
  std::string out;
  for (auto it = s.rbegin(); it != s.rend(); ++it) {
    const std::size_t at = std::string_view("ACGT").find(upper(*it));
    out.push_back(at == std::string_view::npos ? *it : "TGCA"[at]);
  }
  return out;
}

struct Hit {
  std::size_t end, distance;
};

// The first end with the smallest D(j) <= k.
std::optional<Hit> first_best(const std::string& p, const std::string& t, std::size_t k) {
  const std::size_t m = p.size();
  std::vector<std::size_t> col(m + 1), next(m + 1);
  for (std::size_t i = 0; i <= m; ++i) col[i] = i;
  std::optional<Hit> best;
  for (std::size_t j = 0; j < t.size(); ++j) {
    next[0] = 0;
    for (std::size_t i = 1; i <= m; ++i)
      next[i] = std::min({col[i - 1] + !same_letter(p[i - 1], t[j]), col[i] + 1, next[i - 1] + 1});
    std::swap(col, next);
    if (col[m] <= k && (!best || col[m] < best->distance)) best = Hit{j, col[m]};
  }
  return best;
}

PrimerSpecificityResult model(const PrimerCandidate& c, const std::vector<SeqRecord>& targets,
                              double threshold, std::size_t limit, const PenaltyWeights& w) {
  const std::string& region = c.region_sequence;
  const std::string reverse = model_reverse_complement(region);
  const std::size_t m = region.size();
  const std::size_t k = distance_limit(threshold, m);
  const std::size_t left0 = c.left_primer_offset, left1 = left0 + c.left_primer_seq.size();
  const std::size_t right1 = c.right_primer_offset + 1, right0 = right1 - c.right_primer_seq.size();
  std::size_t distance = SIZE_MAX;
  std::string best_target;
  bool amplified = false;
  std::optional<std::pair<double, double>> penalties;
  for (const SeqRecord& t : targets) {
    // Forward first; the reverse strand only with a strictly smaller distance.
    const auto fwd = first_best(region, t.sequence, k);
    const auto rev = first_best(reverse, t.sequence, k);
    const bool on_reverse = rev && (!fwd || rev->distance < fwd->distance);
    const auto hit = on_reverse ? rev : fwd;
    if (!hit) continue;
    if (hit->distance < distance) {
      distance = hit->distance;
      best_target = t.header;
    }
    // 50 bases of flank before the occurrence's span and after its end.
    const std::size_t lo = hit->end > m + 50 ? hit->end - (m + 50) : 0;
    const std::size_t hi = std::min(hit->end + 50, t.sequence.size());
    std::string window = t.sequence.substr(lo, hi - lo);
    if (on_reverse) window = model_reverse_complement(window);
    const Alignment aln = fuzz::full_matrix_gotoh(region, window, same_letter);
    const auto cap = static_cast<double>(limit);
    const SiteWalk left = walk_site(aln.ops, left0, left1, cap, LeftSiteWeights{w, left1 - left0});
    const SiteWalk right = walk_site(aln.ops, right0, right1, cap, RightSiteWeights{w, right1 - right0});
    amplified = amplified || (left.binding && right.binding);
    if (!penalties || left.penalty + right.penalty < penalties->first + penalties->second)
      penalties = {left.penalty, right.penalty};
  }
  PrimerSpecificityResult r;
  r.region_header = c.header;
  r.region_start = c.start;
  r.region_end = c.end;
  r.max_similarity = similarity_percent(distance, m);
  r.most_similar_target = best_target;
  r.left_primer_penalty = penalties ? penalties->first : -1.0;
  r.right_primer_penalty = penalties ? penalties->second : -1.0;
  r.tag = threshold > r.max_similarity ? SpecificityTag::Specific_LowGlobalSim
          : amplified                  ? SpecificityTag::NonSpecific_Amplification
                                       : SpecificityTag::Specific_PositionalMismatches;
  return r;
}

// Lower case all over, in stretches or nowhere.
void mask_some(std::mt19937_64& rng, std::string& s) {
  switch (rng() % 3) {
    case 0: for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c))); break;
    case 1: soft_mask(rng, s, 3, s.size() / 3 + 1); break;
    default: break;
  }
}

bool same_result(const PrimerSpecificityResult& a, const PrimerSpecificityResult& b) {
  return a.region_header == b.region_header && a.region_start == b.region_start &&
         a.region_end == b.region_end && a.tag == b.tag && a.max_similarity == b.max_similarity &&
         a.most_similar_target == b.most_similar_target &&
         a.left_primer_penalty == b.left_primer_penalty && a.right_primer_penalty == b.right_primer_penalty;
}

std::string show(const PrimerSpecificityResult& r) {
  return std::string(tag_name(r.tag)) + " sim " + std::to_string(r.max_similarity) + " target '" +
         r.most_similar_target + "' penalties " + std::to_string(r.left_primer_penalty) + " " +
         std::to_string(r.right_primer_penalty);
}

// Regions and their copies soft-masked independently, on both strands, with
// N and an IUPAC code in some regions (so `n` meets `N`, and `r` meets `R`
// but never A or G), through batches on every instruction set and through the
// check's own evaluation of a group (seed hits, stretch lanes, the pool).
TEST(EvaluationModel, SoftMaskedDataGivesWhatTheCaseBlindModelGives) {
  std::mt19937_64 rng(77);
  const std::vector<std::size_t> lengths = {12, 30, 64, 65, 100, 140};
  const std::vector<PenaltyWeights> weights = {kDefaultPenaltyWeights, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}};
  std::size_t found = 0, case_mattered = 0;
  for (int round = 0; round < 12; ++round) {
    std::vector<SeqRecord> targets = {{"t0", random_text(rng, 1200, "ACGT")},
                                      {"t1", random_text(rng, 900, "ACGTACGTACGTNR")},
                                      {"t2", random_text(rng, 600, "ACGT")}};
    std::vector<PrimerCandidate> batch;
    for (int c = 0; c < 8; ++c) {
      const std::size_t m = lengths[rng() % lengths.size()];
      std::string region = random_text(rng, m, "ACGT");
      if (c % 4 == 1) region[m / 2] = 'N';
      if (c % 4 == 2) region[m / 3] = 'R';
      const std::size_t edits = rng() % (m / 12 + 1);
      for (int copy = 0; copy < 3; ++copy) {
        std::string piece = mutate(rng, region, copy == 0 ? 0 : edits);
        if (copy == 1 || rng() % 3 == 0) piece = model_reverse_complement(piece);
        mask_some(rng, piece);
        std::string& t = targets[rng() % targets.size()].sequence;
        t.insert(rng() % t.size(), piece);
      }
      mask_some(rng, region);
      const std::size_t primer = std::min<std::size_t>(m, 8 + rng() % 15);
      std::string header = "c";
      header += std::to_string(c);
      batch.push_back({header, region, 5, 5 + m, region.substr(0, primer),
                       region.substr(m - primer), 0, m - 1});
    }
    for (SeqRecord& t : targets) soft_mask(rng, t.sequence, 6, 300);

    const double threshold = std::vector<double>{0.0, 70.0, 80.0, 90.0, 95.0, 100.0}[round % 6];
    const std::size_t limit = 1 + round % 4;
    const PenaltyWeights& w = weights[round % 2];
    std::vector<PrimerSpecificityResult> expected;
    for (const PrimerCandidate& c : batch) {
      expected.push_back(model(c, targets, threshold, limit, w));
      found += !expected.back().most_similar_target.empty();
    }
    // The same data unfolded, compared byte for byte, must miss something the
    // model finds, or this data would not show the fault.
    const auto bytewise = evaluate_candidates(batch, targets, threshold, limit, w, LaneIsa::Scalar);
    for (std::size_t i = 0; i < batch.size(); ++i) case_mattered += !same_result(bytewise[i], expected[i]);

    std::vector<SeqRecord> loaded = targets;
    fold_targets(loaded);
    const auto expect_model = [&](const std::vector<PrimerSpecificityResult>& got, const std::string& how) {
      ASSERT_EQ(got.size(), batch.size());
      for (std::size_t i = 0; i < batch.size(); ++i)
        EXPECT_TRUE(same_result(got[i], expected[i]))
            << "round " << round << " " << how << " candidate " << i << " " << batch[i].region_sequence
            << "\n got   " << show(got[i]) << "\n model " << show(expected[i]);
    };
    for (LaneIsa isa : {LaneIsa::Scalar, LaneIsa::Avx2, LaneIsa::Avx512})
      if (lane_isa_supported(isa))
        expect_model(evaluate_candidates(batch, loaded, threshold, limit, w, isa),
                     "isa " + std::to_string(static_cast<int>(isa)));
    // And the check's own evaluation: seed hits, stretch lanes, the pool.
    const auto partials = evaluate_all_partials(batch, loaded, threshold, limit, w, nullptr);
    std::vector<PrimerSpecificityResult> checked;
    for (std::size_t i = 0; i < batch.size(); ++i) checked.push_back(classify(batch[i], partials[i], threshold));
    expect_model(checked, "check");
  }
  EXPECT_GT(found, 40u);
  EXPECT_GT(case_mattered, 20u);
}

}  // namespace
}  // namespace qv
