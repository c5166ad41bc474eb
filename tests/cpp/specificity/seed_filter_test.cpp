/*
 * Tests a word index over targets and the seed filter planned from it. `TargetIndex` maps each
 * upper-case ACGT word to its start positions, offset by `base(t)` for each target.
 * `SeedFilter::plan` succeeds only when the pattern's pieces each hold an indexed word. `spans`
 * then gives disjoint, ascending stretches of a target, and searching only those must find every
 * occurrence and distance that the full scan finds.
 */
#include "random_sequences.hpp"
#include "specificity/seed_filter.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "specificity/target_index.hpp"

namespace qv {
namespace {

// Redraws until the base differs, so a substitution always changes the copy.
char other_base(std::mt19937_64& rng, char c) {
  char d;
  do d = "ACGT"[rng() % 4];
  while (d == c);
  return d;
}

std::vector<Occurrence> all_occurrences(const MyersPattern& p, std::string_view text,
                                        std::size_t k) {
  std::vector<Occurrence> out;
  for_each_occurrence(p, text, k, [&](Occurrence o) {
    out.push_back(o);
    return true;
  });
  return out;
}

std::vector<Occurrence> occurrences_in_spans(const MyersPattern& p, std::string_view text,
                                             const std::vector<TextSpan>& spans, std::size_t k) {
  std::vector<Occurrence> out;
  for (const TextSpan& s : spans)
    for (Occurrence o : all_occurrences(p, text.substr(s.begin, s.end - s.begin), k))
      out.push_back({o.end + s.begin, o.distance});
  return out;
}

TEST(TargetIndex, StartsAreEveryUpperCaseOccurrencePerTarget) {
  std::mt19937_64 rng(11);
  // Includes an empty target, one shorter than a word, and one with N and lower case.
  std::vector<SeqRecord> targets = {{"a", random_text(rng, 4000, "ACGTACGTACGTNacgt")},
                                    {"empty", ""},
                                    {"short", "ACGTACGTAC"},
                                    {"b", random_text(rng, 3000, "AC")}};
  // Plants 40 bytes of b inside a, so some words occur in both targets.
  targets[0].sequence.insert(100, targets[3].sequence.substr(7, 40));
  ASSERT_TRUE(TargetIndex::fits(targets));
  const TargetIndex index(targets);
  std::vector<std::string> words = {"ACGTACGTACG", "NNNNNNNNNNN", "acgtacgtacg",
                                    targets[3].sequence.substr(9, TargetIndex::kWord)};
  for (int i = 0; i < 40; ++i) {
    const std::string& s = targets[i % 2 ? 0 : 3].sequence;
    // Needs each source target to be longer than a word for the modulus.
    words.push_back(s.substr(rng() % (s.size() - TargetIndex::kWord), TargetIndex::kWord));
  }
  for (const std::string& w : words) {
    const std::uint32_t code = TargetIndex::code(w.data());
    const bool upper_acgt = w.find_first_not_of("ACGT") == std::string::npos;
    // A word gets `kNoCode` exactly when it holds a byte other than upper-case A, C, G or T.
    ASSERT_EQ(code == TargetIndex::kNoCode, !upper_acgt) << w;
    if (!upper_acgt) continue;
    std::size_t total = 0;
    for (std::size_t t = 0; t < targets.size(); ++t) {
      std::vector<std::uint64_t> expected;
      // Searching again from at+1 also finds overlapping occurrences.
      for (std::size_t at = targets[t].sequence.find(w); at != std::string::npos;
           at = targets[t].sequence.find(w, at + 1))
        expected.push_back(index.base(t) + at);
      const auto got = index.starts(code, t);
      EXPECT_EQ(std::vector<std::uint64_t>(got.begin(), got.end()), expected) << w << " " << t;
      total += expected.size();
    }
    EXPECT_EQ(index.count(code), total) << w;
  }
}

TEST(SeedFilter, PlannedOnlyWhenEveryPieceHoldsAnIndexedWord) {
  std::mt19937_64 rng(5);
  const std::vector<SeqRecord> targets = {{"t", random_text(rng, 2000)}};
  const TargetIndex index(targets);
  const std::string p = random_text(rng, 300);
  EXPECT_TRUE(SeedFilter::plan(p, 0, index).has_value());
  // 300 / 27 gives pieces of 11; at k=27, 28 pieces leave only 10 bytes each.
  EXPECT_TRUE(SeedFilter::plan(p, 26, index).has_value());  // 27 pieces of 11
  EXPECT_FALSE(SeedFilter::plan(p, 27, index).has_value());
  EXPECT_FALSE(SeedFilter::plan("ACGTACGTAC", 0, index).has_value());  // shorter than a word
  std::string holed = p;
  for (std::size_t i = 150; i < 170; i += 5) holed[i] = 'N';  // no clean word in one piece
  EXPECT_FALSE(SeedFilter::plan(holed, 14, index).has_value());
  EXPECT_TRUE(SeedFilter::plan(holed, 1, index).has_value());
  std::string lower = p;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  // Lower-case bytes never form an indexed word.
  EXPECT_FALSE(SeedFilter::plan(lower, 0, index).has_value());
}

// Near-copies built to defeat the filter: k edits, one in each piece but the
// last, some on piece edges, copies cut by the text's ends, exact copies and
// repeats. Every end with D(j) <= k, and its distance, must come out of the
// spans exactly as from the full scan, and so must the first best.
TEST(SeedFilter, SpansLoseNothingAgainstTheFullScan) {
  std::mt19937_64 rng(23);
  for (int round = 0; round < 30; ++round) {
    const std::size_t m = std::vector<std::size_t>{11, 12, 40, 64, 65, 150, 300}[rng() % 7];
    // k+1 = m / kWord pieces keeps each piece at least one word long.
    const std::size_t max_k = m / TargetIndex::kWord - 1;
    const std::size_t k = round % 3 == 0 ? 0 : round % 3 == 1 ? max_k : rng() % (max_k + 1);
    const std::string p = random_text(rng, m);
    // Edit e goes into piece e, at its start for copy 1 or at a random offset otherwise, so the
    // last piece stays intact.
    const std::size_t piece = m / (k + 1);

    std::vector<SeqRecord> targets(2);
    for (auto& t : targets) t.sequence = random_text(rng, 3000);
    // Copies go into one target, chosen by round; the other target stays random.
    std::string& text = targets[round % 2].sequence;
    for (int copy = 0; copy < 4; ++copy) {
      std::string c = p;
      const std::size_t edits = copy == 0 ? 0 : k;
      for (std::size_t e = edits; e-- > 0;) {  // from the right, so offsets stay valid
        const std::size_t at = e * piece + (copy == 1 ? 0 : rng() % piece);
        switch ((copy + e) % 3) {
          case 0: c[at] = other_base(rng, c[at]); break;
          case 1: c.insert(c.begin() + static_cast<std::ptrdiff_t>(at), 'A'); break;
          default: c.erase(at, 1); break;
        }
      }
      if (copy == 2) c = c.substr(rng() % 4);               // cut by the text's start
      if (copy == 3) c = c.substr(0, c.size() - rng() % 4);  // and by its end
      // Copy 2 is placed at the text's start and copy 3 is appended at its end, after the cuts
      // above.
      const std::size_t at = copy == 2 ? 0 : copy == 3 ? text.size() : rng() % text.size();
      text.insert(at, c);
    }
    const TargetIndex index(targets);
    const auto filter = SeedFilter::plan(p, k, index);
    ASSERT_TRUE(filter.has_value()) << m << " " << k;
    const MyersPattern pattern(p);
    std::vector<TextSpan> spans;
    for (std::size_t t = 0; t < targets.size(); ++t) {
      const std::string_view seq = targets[t].sequence;
      filter->spans(index, t, seq, spans);
      for (std::size_t i = 0; i < spans.size(); ++i) {
        ASSERT_LT(spans[i].begin, spans[i].end);
        ASSERT_LE(spans[i].end, seq.size());
        if (i > 0) {
          ASSERT_GT(spans[i].begin, spans[i - 1].end);
        }
      }
      const auto full = all_occurrences(pattern, seq, k);
      EXPECT_EQ(occurrences_in_spans(pattern, seq, spans, k), full)
          << "round " << round << " m " << m << " k " << k << " target " << t;
      // Only the target holding the copies is sure to have an occurrence.
      if (t == static_cast<std::size_t>(round % 2)) {
        EXPECT_FALSE(full.empty());
      }
      EXPECT_EQ(first_best_in_spans(pattern, seq, spans, k), first_best_occurrence(pattern, seq, k));
    }
  }
}

TEST(SeedFilter, ManyHitsFallBackToTheWholeText) {
  std::mt19937_64 rng(2);
  std::string p;
  while (p.size() < 33) p += "ACGTTGCA";
  p.resize(33);  // pieces of 17 and 16
  std::string text;
  while (text.size() < 5000) text += p.substr(0, 17) + random_text(rng, 3);
  const std::vector<SeqRecord> targets = {{"repeats", text}};
  const TargetIndex index(targets);
  const auto filter = SeedFilter::plan(p, 1, index);
  ASSERT_TRUE(filter.has_value());
  std::vector<TextSpan> spans;
  filter->spans(index, 0, text, spans);
  // With that many hits, the filter returns a single span covering the whole text.
  EXPECT_EQ(spans, (std::vector<TextSpan>{{0, text.size()}}));
}

}  // namespace
}  // namespace qv
