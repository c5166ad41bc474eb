#include "specificity/candidate_evaluation.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "evaluation_support.hpp"
#include "runtime/panic.hpp"
#include "specificity/primer_site_walk.hpp"
#include "specificity/letter_case.hpp"
#include "specificity/reverse_complement.hpp"

namespace qv {
namespace {

constexpr PenaltyWeights kDefault = kDefaultPenaltyWeights;
// Distinct weights, so that each test can tell which one was applied.
constexpr PenaltyWeights kRamp{1.0, 2.0, 3.0, 4.0, 5.0, 6.0};

std::string random_bases(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, 'A');
  for (auto& c : s) c = "ACGT"[rng() % 4];
  return s;
}

// A 60-base region with 20-base primers at both ends.
PrimerCandidate make_candidate(const std::string& region) {
  PrimerCandidate c;
  c.header = "cand";
  c.region_sequence = region;
  c.start = 1000;
  c.end = 1000 + region.size();
  c.left_primer_seq = region.substr(0, 20);
  c.right_primer_seq = region.substr(region.size() - 20);
  c.left_primer_offset = 0;
  c.right_primer_offset = region.size() - 1;
  return c;
}

// The region set between flanks that match nothing, so the alignment is unique.
SeqRecord holding(std::string header, const std::string& inner) {
  const std::string flank(80, 'x');
  return {std::move(header), flank + inner + flank};
}

std::string substituted(std::string s, const std::vector<std::size_t>& at) {
  for (std::size_t i : at) s[i] = s[i] == 'A' ? 'C' : 'A';
  return s;
}

const std::string kRegion = random_bases(60, 11);

TEST(DistanceLimit, RoundsInTheStatedOrder) {
  EXPECT_EQ(distance_limit(90.0, 10), 0u);
  EXPECT_EQ(distance_limit(80.0, 20), 3u);
  EXPECT_EQ(distance_limit(100.0, 300), 0u);
  EXPECT_EQ(distance_limit(150.0, 300), 0u);
  EXPECT_EQ(distance_limit(std::nan(""), 300), 0u);
  EXPECT_EQ(distance_limit(0.0, 300), 300u);
  EXPECT_EQ(distance_limit(-100.0, 300), 600u);
  EXPECT_EQ(distance_limit(-1e300, 300), std::numeric_limits<std::size_t>::max());
}

TEST(ReverseComplement, ComplementsOnlyAcgtAndReadsUtf8) {
  EXPECT_EQ(reverse_complement("AACGTt"), "AACGTT");
  EXPECT_EQ(reverse_complement("acgtN"), "NACGT");
  EXPECT_EQ(reverse_complement("RYKMnx"), "xnMKYR");
  EXPECT_EQ(reverse_complement(""), "");
  // A multi-byte character is one character: reversed as a unit.
  EXPECT_EQ(reverse_complement("A\xC3\xA9G"), "C\xC3\xA9T");
  // An invalid byte, and a sequence cut off at the end, each become U+FFFD.
  EXPECT_EQ(reverse_complement("A\xFFG"), "C\xEF\xBF\xBDT");
  EXPECT_EQ(reverse_complement("AG\xE2\x82"), "\xEF\xBF\xBD" "CT");
  EXPECT_EQ(reverse_complement("\xE2\x82" "A"), "T\xEF\xBF\xBD");
}

TEST(SiteWalk, CountsRegionBasesAndStopsAtTheLimit) {
  using Op = AlignOp;
  const Op M = Op::Match, X = Op::Mismatch, R = Op::GapInRegion, W = Op::GapInWindow;
  const LeftSiteWeights left4{kRamp, 4};
  struct Case {
    std::vector<Op> ops;
    std::size_t s0, s1;
    double limit;
    bool binding;
    double penalty;
  };
  const std::vector<Case> cases = {
      {{M, M, X, M}, 0, 4, 10, true, 5.0},  // j=2 of 4 -> W[4]
      {{M, M, M, X}, 0, 4, 10, true, 6.0},  // 3'-terminal -> W[5]
      {{X, R, M, M}, 0, 4, 5, false, 7.0},  // 3 + 4 reaches 5 at the gap: stop there
      {{M, M}, 2, 2, 1, true, 0.0},         // empty site
      {{M, M}, 2, 2, 0, false, 0.0},
      {{M, M, M, M}, 0, 4, 0, false, 0.0},  // nothing binds with limit 0
      // A GapInWindow before the site consumes a region base: the mismatch
      // is the site's second base (j=1 -> W[3]).
      {{W, M, X, M, M}, 1, 5, 10, true, 4.0},
      // A GapInRegion before the site consumes none: the mismatch is the
      // site's first base (j=0 -> W[2]).
      {{R, M, X, M, M}, 1, 5, 10, true, 3.0},
      // A site base the window lacks costs that base's weight and moves on.
      {{M, W, M, M, M}, 1, 5, 10, true, 3.0},
      {{M, M, W, M, M}, 1, 5, 10, true, 4.0},
      // A window base inserted as p reaches s0 is inside the site; one after
      // its last base is not.
      {{M, R, M, M, M, M}, 1, 5, 10, true, 3.0},
      {{M, M, M, M, M, R}, 1, 5, 10, true, 0.0},
      // Three inserted bases before the site leave it where the region has
      // it: the mismatch three bases before it is outside.
      {{M, R, R, R, X, M, M, M, M}, 2, 6, 1, true, 0.0},
      // Operations beyond the alignment add nothing.
      {{M, M}, 5, 9, 1, true, 0.0},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const auto& c = cases[n];
    const SiteWalk w = walk_site(c.ops, c.s0, c.s1, c.limit, left4);
    EXPECT_EQ(w.binding, c.binding) << "case " << n;
    EXPECT_DOUBLE_EQ(w.penalty, c.penalty) << "case " << n;
  }
  // Right site: its first positions carry the 3' end.
  const RightSiteWeights right{kRamp, 20};
  EXPECT_EQ(right(0), 6.0);
  EXPECT_EQ(right(4), 2.0);
  EXPECT_EQ(right(5), 1.0);
  const RightSiteWeights short_right{kRamp, 2};
  EXPECT_EQ(short_right(1), 5.0);
  EXPECT_EQ(short_right(2), 1.0);
  // A short left primer uses only the top of the 3'-end weights.
  const LeftSiteWeights left3{kRamp, 3};
  EXPECT_EQ(left3(0), 4.0);
  EXPECT_EQ(left3(2), 6.0);
}

TEST(EvaluateCandidate, ExactHitBindsUnlessTheLimitIsZero) {
  const auto c = make_candidate(kRegion);
  const std::vector<SeqRecord> targets = {holding("t1", kRegion)};
  const auto r = evaluate_candidate(c, targets, 90.0, 1, kDefault);
  EXPECT_EQ(r.region_header, "cand");
  EXPECT_EQ(r.region_start, 1000u);
  EXPECT_EQ(r.region_end, 1060u);
  EXPECT_EQ(r.tag, SpecificityTag::NonSpecific_Amplification);
  EXPECT_EQ(r.max_similarity, 100.0);
  EXPECT_EQ(r.most_similar_target, "t1");
  EXPECT_EQ(r.left_primer_penalty, 0.0);
  EXPECT_EQ(r.right_primer_penalty, 0.0);

  const auto none = evaluate_candidate(c, targets, 90.0, 0, kDefault);
  EXPECT_EQ(none.tag, SpecificityTag::Specific_PositionalMismatches);
  EXPECT_EQ(none.max_similarity, 100.0);
}

TEST(EvaluateCandidate, ReverseStrandHitIsReadOnTheRegionStrand) {
  const auto c = make_candidate(kRegion);
  // A substitution at the left primer's 3'-terminal base, then flipped.
  const std::string mutated = substituted(kRegion, {19});
  const auto r = evaluate_candidate(c, {holding("rev", reverse_complement(mutated))}, 90.0, 100,
                                    kRamp);
  EXPECT_EQ(r.most_similar_target, "rev");
  EXPECT_DOUBLE_EQ(r.max_similarity, 100.0 * (1.0 - 1.0 / 60.0));
  EXPECT_EQ(r.left_primer_penalty, 6.0);
  EXPECT_EQ(r.right_primer_penalty, 0.0);
}

TEST(EvaluateCandidate, PositionalWeights) {
  const auto c = make_candidate(kRegion);
  struct Case {
    std::vector<std::size_t> at;
    PenaltyWeights w;
    double left, right;
  };
  const std::vector<Case> cases = {
      {{19}, kDefault, 3.0, 0.0},   // 3'-terminal base of the left primer: W[5]
      {{9}, kDefault, 1.0, 0.0},    // ten bases further: W[0]
      {{19}, kRamp, 6.0, 0.0},
      {{15}, kRamp, 0.0 + 2.0, 0.0},  // first of the five 3'-end bases: W[1]
      {{40}, kRamp, 0.0, 6.0},      // right primer's 3'-terminal base: W[5]
      {{44}, kRamp, 0.0, 2.0},
      {{50}, kRamp, 0.0, 1.0},
      {{30}, kRamp, 0.0, 0.0},      // between the primers
  };
  for (const auto& cs : cases) {
    std::vector<SeqRecord> targets = {holding("t", substituted(kRegion, cs.at))};
    const auto r = evaluate_candidate(c, targets, 90.0, 100, cs.w);
    EXPECT_EQ(r.left_primer_penalty, cs.left) << cs.at[0];
    EXPECT_EQ(r.right_primer_penalty, cs.right) << cs.at[0];
    EXPECT_EQ(r.tag, SpecificityTag::NonSpecific_Amplification);
  }
}

TEST(EvaluateCandidate, WalkStopsWhenThePenaltyReachesTheLimit) {
  const auto c = make_candidate(kRegion);
  const auto r = evaluate_candidate(c, {holding("t", substituted(kRegion, {17, 19}))}, 90.0, 3,
                                    kDefault);
  EXPECT_EQ(r.left_primer_penalty, 3.0);
  EXPECT_EQ(r.right_primer_penalty, 0.0);
  EXPECT_EQ(r.tag, SpecificityTag::Specific_PositionalMismatches);
}

TEST(EvaluateCandidate, ShortRegionAtNinetyPercentNeedsAnExactCopy) {
  auto c = make_candidate(kRegion);
  c.region_sequence = kRegion.substr(0, 10);
  c.left_primer_seq = "ACG";
  c.right_primer_seq = "ACG";
  c.right_primer_offset = 9;
  const auto miss = evaluate_candidate(c, {holding("t", substituted(c.region_sequence, {4}))},
                                       90.0, 1, kDefault);
  EXPECT_EQ(miss.tag, SpecificityTag::Specific_LowGlobalSim);
  EXPECT_EQ(miss.most_similar_target, "");
  EXPECT_EQ(miss.left_primer_penalty, -1.0);
  const auto hit = evaluate_candidate(c, {holding("t", c.region_sequence)}, 90.0, 1, kDefault);
  EXPECT_EQ(hit.max_similarity, 100.0);
}

TEST(EvaluateCandidate, TargetsCompeteInLoadOrder) {
  const auto c = make_candidate(kRegion);
  // Equal distances: the first loaded wins.
  auto r = evaluate_candidate(c, {holding("a", kRegion), holding("b", kRegion)}, 90.0, 1,
                              kDefault);
  EXPECT_EQ(r.most_similar_target, "a");
  // A later, closer target wins.
  r = evaluate_candidate(c, {holding("a", substituted(kRegion, {30})), holding("b", kRegion)},
                         90.0, 1, kDefault);
  EXPECT_EQ(r.most_similar_target, "b");
  // The penalty pair comes from the smallest sum, whichever target holds the
  // best distance: "a" is closer but its left site is hit; "b" has two
  // substitutions between the primers and both primers bind there.
  r = evaluate_candidate(
      c, {holding("a", substituted(kRegion, {19})), holding("b", substituted(kRegion, {30, 33}))},
      90.0, 1, kDefault);
  EXPECT_EQ(r.most_similar_target, "a");
  EXPECT_DOUBLE_EQ(r.max_similarity, 100.0 * (1.0 - 1.0 / 60.0));
  EXPECT_EQ(r.left_primer_penalty, 0.0);
  EXPECT_EQ(r.tag, SpecificityTag::NonSpecific_Amplification);
}

TEST(EvaluateCandidate, NoOccurrenceAnywhere) {
  const auto c = make_candidate(kRegion);
  const double sentinel =
      100.0 * (1.0 - static_cast<double>(std::numeric_limits<std::size_t>::max()) / 60.0);
  struct Case {
    std::vector<SeqRecord> targets;
    double threshold;
  };
  const std::vector<Case> cases = {{{}, 0.0}, {{holding("t", random_bases(500, 3))}, 90.0}};
  for (const auto& [targets, threshold] : cases) {
    const auto r = evaluate_candidate(c, targets, threshold, 5, kDefault);
    EXPECT_EQ(r.tag, SpecificityTag::Specific_LowGlobalSim);
    EXPECT_EQ(r.max_similarity, sentinel);
    EXPECT_LT(r.max_similarity, -1e17);
    EXPECT_EQ(r.most_similar_target, "");
    EXPECT_EQ(r.left_primer_penalty, -1.0);
    EXPECT_EQ(r.right_primer_penalty, -1.0);
  }
  // A threshold that is not a number never reads as low similarity.
  EXPECT_EQ(evaluate_candidate(c, {}, std::nan(""), 5, kDefault).tag,
            SpecificityTag::Specific_PositionalMismatches);
}

std::string lower(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::string with(std::string s, std::size_t at, char c) {
  s[at] = c;
  return s;
}

TEST(LetterCase, FoldsAsciiLettersOnly) {
  EXPECT_EQ(folded("acgtnACGTN"), "ACGTNACGTN");
  EXPECT_EQ(folded("ryKmswbdhvxz"), "RYKMSWBDHVXZ");
  // Digits, punctuation, bytes past ASCII and UTF-8 stay as they are.
  EXPECT_EQ(folded("-*.09@[`{\xE1\xFF a\xC3\xA9g"), "-*.09@[`{\xE1\xFF A\xC3\xA9G");
  EXPECT_EQ(folded(""), "");
  std::vector<SeqRecord> targets = {{"chr1 soft-masked", "acgtNNnnACGT"}, {"empty", ""}};
  fold_targets(targets);
  EXPECT_EQ(targets[0].header, "chr1 soft-masked");
  EXPECT_EQ(targets[0].sequence, "ACGTNNNNACGT");
  EXPECT_EQ(targets[1].sequence, "");
}

// Region and target in any case, on either strand, read as the same bases; N
// matches only N and an IUPAC code only itself, whatever their case. The
// targets are folded as the loader's caller folds them. Position 19 is the
// left primer's 3'-terminal base: a mismatch there costs W[5] = 3 and, with
// limit 1, stops the left primer from binding.
TEST(EvaluateCandidate, LettersCompareWithoutRegardToCase) {
  const double one_off = 100.0 * (1.0 - 1.0 / 60.0);
  const std::string mixed = lower(kRegion.substr(0, 25)) + kRegion.substr(25, 20) + lower(kRegion.substr(45));
  const std::string rc = reverse_complement(kRegion);
  struct Case {
    const char* what;
    std::string region, target;
    double similarity, left;
    SpecificityTag tag;
  };
  const auto A = SpecificityTag::NonSpecific_Amplification;
  const auto P = SpecificityTag::Specific_PositionalMismatches;
  const std::vector<Case> cases = {
      {"upper region, soft-masked target", kRegion, lower(kRegion), 100.0, 0.0, A},
      {"upper region, soft-masked reverse target", kRegion, lower(rc), 100.0, 0.0, A},
      {"lower region, upper target", lower(kRegion), kRegion, 100.0, 0.0, A},
      {"lower region, upper reverse target", lower(kRegion), rc, 100.0, 0.0, A},
      {"lower region, soft-masked reverse target", lower(kRegion), lower(rc), 100.0, 0.0, A},
      {"mixed region, mixed target", mixed, lower(kRegion.substr(0, 40)) + kRegion.substr(40), 100.0, 0.0, A},
      {"mixed region, reverse mixed target", mixed, rc.substr(0, 30) + lower(rc.substr(30)), 100.0, 0.0, A},
      {"n against N", with(kRegion, 19, 'n'), with(kRegion, 19, 'N'), 100.0, 0.0, A},
      {"N against n", with(kRegion, 19, 'N'), lower(with(kRegion, 19, 'N')), 100.0, 0.0, A},
      {"n against A", with(kRegion, 19, 'n'), with(kRegion, 19, 'A'), one_off, 3.0, P},
      {"A against n", with(kRegion, 19, 'A'), with(kRegion, 19, 'n'), one_off, 3.0, P},
      {"r against R", with(kRegion, 19, 'r'), with(kRegion, 19, 'R'), 100.0, 0.0, A},
      {"r against A", with(kRegion, 19, 'r'), with(kRegion, 19, 'A'), one_off, 3.0, P},
      {"R against g", with(kRegion, 19, 'R'), lower(with(kRegion, 19, 'G')), one_off, 3.0, P},
      {"r against N", with(kRegion, 19, 'r'), with(kRegion, 19, 'N'), one_off, 3.0, P},
  };
  for (const Case& cs : cases) {
    std::vector<SeqRecord> targets = {holding("t", cs.target)};
    fold_targets(targets);
    const auto r = evaluate_candidate(make_candidate(cs.region), targets, 90.0, 1, kDefault);
    EXPECT_EQ(r.most_similar_target, "t") << cs.what;
    EXPECT_DOUBLE_EQ(r.max_similarity, cs.similarity) << cs.what;
    EXPECT_EQ(r.left_primer_penalty, cs.left) << cs.what;
    EXPECT_EQ(r.right_primer_penalty, 0.0) << cs.what;
    EXPECT_EQ(r.tag, cs.tag) << cs.what;
  }
}

TEST(EvaluateCandidate, EmptyRegionPanics) {
  auto c = make_candidate(kRegion);
  c.region_sequence.clear();
  try {
    evaluate_candidate(c, {holding("t", kRegion)}, 90.0, 1, kDefault);
    FAIL() << "no panic";
  } catch (const Panic& e) {
    EXPECT_STREQ(e.what(), "Pattern is empty");
  }
}

}  // namespace
}  // namespace qv
