#include "specificity/primer_sites.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "lane_isas.hpp"
#include "random_sequences.hpp"
#include "specificity/site_alignment.hpp"
#include "specificity/site_lanes.hpp"

namespace qv {
namespace {

bool meets(char p, char t, TargetAmbiguity ambiguity) {
  const BaseSet ts = base_set(t);
  if (ambiguity == TargetAmbiguity::Mismatch && !is_plain_base(ts)) return false;
  return (base_set(p) & ts) != 0;
}

// The plain model: the edit distance of the whole pattern to the best text
// stretch ending at every position, by the textbook recurrence, and its runs
// of ends within the limit.
std::vector<SiteRun> plain_runs(std::size_t index, const std::string& p, const std::string& t, std::size_t k,
                                TargetAmbiguity ambiguity) {
  const std::size_t m = p.size();
  const std::size_t limit = std::min(k, m - 1);
  std::vector<std::size_t> col(m + 1), next(m + 1);
  for (std::size_t i = 0; i <= m; ++i) col[i] = i;
  std::vector<SiteRun> runs;
  bool open = false;
  for (std::size_t j = 0; j < t.size(); ++j) {
    next[0] = 0;
    for (std::size_t i = 1; i <= m; ++i)
      next[i] = std::min({col[i - 1] + (meets(p[i - 1], t[j], ambiguity) ? 0 : 1), col[i] + 1, next[i - 1] + 1});
    std::swap(col, next);
    if (col[m] > limit) {
      open = false;
      continue;
    }
    if (open) {
      SiteRun& r = runs.back();
      r.last_end = j;
      if (col[m] < r.best_distance) r.best_distance = col[m], r.best_end = j;
    } else {
      runs.push_back({index, j, j, j, col[m]});
      open = true;
    }
  }
  return runs;
}

void sort_runs(std::vector<SiteRun>& runs) {
  std::sort(runs.begin(), runs.end(), [](const SiteRun& a, const SiteRun& b) {
    return std::tie(a.pattern, a.first_end) < std::tie(b.pattern, b.first_end);
  });
}

// Oligos with IUPAC codes, and texts holding mutated copies of them and of
// their reverse complements, with N and IUPAC bytes: every run of every
// pattern, on every instruction set, in both readings of an ambiguous target.
TEST(SiteLanes, EveryRunAsThePlainModelFindsIt) {
  std::mt19937_64 rng(27);
  for (int round = 0; round < 40; ++round) {
    const std::size_t count = 1 + rng() % 11;
    const std::size_t k = rng() % 4;
    std::vector<std::string> letters;
    std::string text = random_text(rng, 50 + rng() % 200, "ACGTACGTACGTNRY");
    for (std::size_t i = 0; i < count; ++i) {
      std::string oligo = random_text(rng, 8 + rng() % 57, "ACGTACGTACGTACGTRYN");
      const std::string site = mutate(rng, rng() % 2 ? oligo : reverse_complement_codes(oligo), rng() % 5);
      std::string plain = site;
      for (char& c : plain)
        if (!is_plain_base(base_set(c))) c = first_base(base_set(c));
      text += plain + random_text(rng, rng() % 40);
      letters.push_back(oligo);
      letters.push_back(reverse_complement_codes(oligo));
    }
    for (TargetAmbiguity ambiguity : {TargetAmbiguity::Match, TargetAmbiguity::Mismatch}) {
      std::vector<SitePattern> patterns;
      std::vector<SiteRun> expected;
      for (std::size_t i = 0; i < letters.size(); ++i) {
        patterns.push_back(site_pattern(letters[i], k, ambiguity));
        const auto runs = plain_runs(i, letters[i], text, k, ambiguity);
        expected.insert(expected.end(), runs.begin(), runs.end());
      }
      sort_runs(expected);
      for (LaneIsa isa : supported_isas()) {
        std::vector<SiteRun> got;
        site_runs(patterns, text, 0, isa, got);
        sort_runs(got);
        EXPECT_EQ(got, expected) << "round " << round << " isa " << static_cast<int>(isa);
      }
    }
  }
}

// A text cut into slices, each warmed up by the bases before it, gives the
// runs of the whole text once joined; the hit buffer refills on a text where
// every position is a hit.
TEST(SiteLanes, SlicesJoinAndBusyTextsRefill) {
  std::mt19937_64 rng(5);
  const std::string oligo = "ACGTTGCAAGCTTAGC";
  std::string text = random_text(rng, 3000) + std::string(9000, 'N') + random_text(rng, 3000);
  text.replace(100, oligo.size(), oligo);
  const std::vector<SitePattern> patterns(11, site_pattern(oligo, 3, TargetAmbiguity::Match));
  for (LaneIsa isa : supported_isas()) {
    std::vector<SiteRun> whole;
    site_runs(patterns, text, 0, isa, whole);
    sort_runs(whole);
    std::vector<SiteRun> pieces;
    const std::size_t warm = oligo.size() + 3 + 1;
    for (std::size_t from = 0; from < text.size(); from += 1000) {
      const std::size_t begin = from > warm ? from - warm : 0;
      const std::size_t to = std::min(text.size(), from + 1000);
      std::vector<SiteRun> runs;
      site_runs(patterns, std::string_view(text).substr(begin, to - begin), from - begin, isa, runs);
      for (SiteRun& r : runs) r.first_end += begin, r.last_end += begin, r.best_end += begin;
      pieces.insert(pieces.end(), runs.begin(), runs.end());
    }
    sort_runs(pieces);
    std::vector<SiteRun> joined;
    for (const SiteRun& r : pieces)
      if (joined.empty() || !join_runs(joined.back(), r)) joined.push_back(r);
    EXPECT_EQ(joined, whole);
    // The site at 100 and the N stretch, for each of the 11 patterns.
    EXPECT_EQ(whole.size(), 22u);
  }
}

struct AlignCase {
  const char* oligo;
  const char* target;  // the site on the oligo's strand, with flanks
  std::size_t edits;
  std::size_t matched_3prime;
  const char* oligo_bases;
  const char* site_bases;  // nullptr: either of two equal alignments
};

// Sites read through their alignment, on both strands: the edits, the 3'
// matches in a row, and the plain bases for the duplex model.
TEST(PrimerSites, SiteOfARunOnBothStrands) {
  const AlignCase cases[] = {
      {"ACGTACGGTCAAGT", "TTTACGTACGGTCAAGTTTT", 0, 14, "ACGTACGGTCAAGT", "ACGTACGGTCAAGT"},
      // A 3'-terminal change: a mismatch or a deletion, one edit either way.
      {"ACGTACGGTCAAGT", "TTTACGTACGGTCAAGACCC", 1, 0, "ACGTACGGTCAAGT", nullptr},
      {"ACGTACGGTCAAGT", "TTTACGTACGGTCTAGTTTT", 1, 3, "ACGTACGGTCAAGT", "ACGTACGGTCTAGT"},
      {"ACGTRCGGTCNAGT", "TTTACGTGCGGTCTAGTTTT", 0, 14, "ACGTGCGGTCTAGT", "ACGTGCGGTCTAGT"},
      {"ACGTACGGTCAAGT", "TTTACGTACGNTCAAGTTTT", 0, 14, "ACGTACGGTCAAGT", "ACGTACGGTCAAGT"},
      // A 3'-terminal mismatch in a run of one base stays a mismatch, not a
      // deletion anywhere in the run that would leave the 3' end matched.
      {"ACGTACGGTCAAGGG", "TTTACGTACGGTCAAGGAATT", 1, 0, "ACGTACGGTCAAGGG", "ACGTACGGTCAAGGA"},
      // An inserted and a deleted base: the 3' run stops at the gap.
      {"ACGTACGGTCAAGT", "TTTACGTACGGGTCAAGTTT", 1, 8, "ACGTACGGTCAAGT", "ACGTACGGGTCAAGT"},
      {"ACGTACGGTCAAGT", "TTTACGTAGGTCAAGTTTTT", 1, 8, "ACGTACGGTCAAGT", "ACGTAGGTCAAGT"},
  };
  for (const AlignCase& c : cases) {
    for (bool reverse : {false, true}) {
      const std::string pattern_letters = reverse ? reverse_complement_codes(c.oligo) : std::string(c.oligo);
      const std::string text = reverse ? reverse_complement_codes(c.target) : std::string(c.target);
      std::vector<BaseSet> sets;
      for (char ch : pattern_letters) sets.push_back(base_set(ch));
      std::vector<SiteRun> runs;
      site_runs(std::vector<SitePattern>{site_pattern(pattern_letters, 1, TargetAmbiguity::Match)}, text, 0,
                LaneIsa::Scalar, runs);
      ASSERT_FALSE(runs.empty()) << c.target;
      const SiteRun* best = &runs[0];
      for (const SiteRun& r : runs)
        if (r.best_distance < best->best_distance) best = &r;
      const PrimerSite site = site_of(*best, sets, reverse, text, 1, TargetAmbiguity::Match);
      SCOPED_TRACE(std::string(c.target) + (reverse ? " reverse" : " forward"));
      EXPECT_EQ(site.edits, c.edits);
      EXPECT_EQ(site.matched_3prime, c.matched_3prime);
      EXPECT_EQ(site.oligo_bases, c.oligo_bases);
      if (c.site_bases) {
        EXPECT_EQ(site.site_bases, c.site_bases);
      }
      EXPECT_EQ(site.reverse, reverse);
      const std::string read = text.substr(site.start, site.end - site.start);
      const std::string bases = reverse ? reverse_complement_codes(site.site_bases) : site.site_bases;
      ASSERT_EQ(read.size(), bases.size());
      for (std::size_t i = 0; i < read.size(); ++i)
        if (is_plain_base(base_set(read[i]))) {
          EXPECT_EQ(read[i], bases[i]) << "the target's own base at " << i;
        }
    }
  }
}

TEST(PrimerSites, SettingsDropSites) {
  PrimerSite site;
  site.matched_3prime = 2;
  site.ambiguous = 4;
  ProductSettings s;
  s.max_edits = 3;
  EXPECT_FALSE(site_counts(site, s)) << "four N bytes in a site are more than three edits";
  s.target_ambiguity = TargetAmbiguity::Mismatch;
  EXPECT_TRUE(site_counts(site, s));
  s.exact_3prime = 3;
  EXPECT_FALSE(site_counts(site, s));
}

}  // namespace
}  // namespace qv
