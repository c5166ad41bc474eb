// Merging partial results of consecutive target groups: the merge of the
// groups' partials equals the partial of one run over all targets, and ties
// between groups go to the earlier one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/panic.hpp"
#include "seqio/seq_record.hpp"
#include "specificity/candidate_evaluation.hpp"
#include "specificity/candidate_partial.hpp"
#include "specificity/check_specificity.hpp"

namespace qv {
namespace {

// Builds a CandidatePartial from its fields in aggregate order, so each case below fits on one
// line.
CandidatePartial partial(std::size_t d, std::size_t t, std::string h, bool amp, double l, double r) {
  return {d, t, std::move(h), amp, l, r};
}

TEST(CandidatePartialMerge, TiesKeepTheEarlierGroupAndIndicesBecomeGlobal) {
  struct Case {
    CandidatePartial earlier, later, merged;
  };
  const CandidatePartial none;
  // Read as: the smaller first field wins and ties keep the earlier group; penalties go by the
  // smaller sum l+r, with ties again kept; amplification is ORed. Case 2: the later group wins
  // with target 2, giving 2+3=5, but keeps the earlier penalties 1+1=2 against 5+5=10. Case 4: the
  // later penalties 3+0.5=3.5 beat 2+2=4.
  const std::vector<Case> cases = {
      {partial(2, 1, "a", false, 1, 1), partial(2, 0, "b", false, 5, 5), partial(2, 1, "a", false, 1, 1)},
      {partial(2, 1, "a", false, 1, 1), partial(1, 2, "b", false, 5, 5), partial(1, 5, "b", false, 1, 1)},
      {partial(2, 1, "a", false, 2, 2), partial(2, 0, "b", true, 3, 1), partial(2, 1, "a", true, 2, 2)},
      {partial(2, 1, "a", false, 2, 2), partial(2, 0, "b", false, 3, 0.5), partial(2, 1, "a", false, 3, 0.5)},
      {none, partial(0, 0, "b", true, 0, 0), partial(0, 3, "b", true, 0, 0)},
      {partial(4, 0, "a", true, 1, 0), none, partial(4, 0, "a", true, 1, 0)},
  };
  for (const Case& c : cases) {
    // The earlier group counts 3 targets, so every index from the later group is shifted by 3.
    TargetGroupPartials first{3, {c.earlier}};
    merge_groups(first, TargetGroupPartials{2, {c.later}});
    EXPECT_EQ(first.target_count, 5u);
    EXPECT_EQ(first.partials.front(), c.merged);
  }
  TargetGroupPartials one{1, {none}};
  // Groups with different numbers of partials (1 against 0) cannot be merged and panic.
  EXPECT_THROW(merge_groups(one, TargetGroupPartials{1, {}}), Panic);
}

// Every split of the targets into two groups gives, once merged, the partial
// of the whole run: the best target, amplification and penalties included.
TEST(CandidatePartialMerge, AnySplitOfTheTargetsMergesToTheWholeRun) {
  const std::string region = "ACGTTGCAAGGCTTACCGATGCATGCCATGACGTTAGCCATG";
  // The right primer is the reverse complement of the region's last 12 bases, "ACGTTAGCCATG".
  PrimerCandidate c{"r", region, 0, region.size(), region.substr(0, 12), "CATGGCTAACGT", 0, region.size() - 1};
  std::string near = region;
  // Changes exactly one base, so near sits at distance 1; far below changes two.
  near[20] = near[20] == 'A' ? 'C' : 'A';
  std::string far = region;
  far[3] = 'T';
  far[region.size() - 2] = 'A';
  // t2 and t3 both hold exact copies, so the tie must go to t2, the earlier one; t4 is shorter
  // than the region.
  const std::vector<SeqRecord> targets = {
      {"t0", "GGGG" + far + "TTTT"}, {"t1", "CC" + near + "AA"}, {"t2", "AAAA" + region + "AA"},
      {"t3", "TT" + region + "GG"},  {"t4", "ACGTACGTACGT"},     {"t5", "GG" + near},
  };
  const auto whole = evaluate_partials({&c, 1}, targets, 70.0, 3, kDefaultPenaltyWeights, best_lane_isa());
  EXPECT_EQ(whole.front().target, 2u);
  // The cut runs from 0 to 6 inclusive, so an empty left or right group is merged as well.
  for (std::size_t cut = 0; cut <= targets.size(); ++cut) {
    const std::vector<SeqRecord> left(targets.begin(), targets.begin() + cut);
    const std::vector<SeqRecord> right(targets.begin() + cut, targets.end());
    TargetGroupPartials merged{left.size(), evaluate_partials({&c, 1}, left, 70.0, 3,
                                                              kDefaultPenaltyWeights, best_lane_isa())};
    merge_groups(merged, {right.size(), evaluate_partials({&c, 1}, right, 70.0, 3, kDefaultPenaltyWeights,
                                                          best_lane_isa())});
    EXPECT_EQ(merged.partials.front(), whole.front()) << "cut at " << cut;
    // The merged global index must still name t2 by its header.
    EXPECT_EQ(classify(c, merged.partials.front(), 70.0).most_similar_target, "t2");
  }
}

}  // namespace
}  // namespace qv
