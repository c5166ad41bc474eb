// The candidates' piece table against the full scan.

#include "specificity/piece_seeds.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "random_sequences.hpp"

namespace qv {
namespace {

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

// The stretches of one pattern's hits over `text`, the text streamed in two
// parts split at `split`, as the check streams it in chunks.
std::vector<TextSpan> spans_of(const PieceSeeds& seeds, std::string_view text, std::size_t split) {
  std::vector<PatternSpan> hits;
  seeds.hits(text, 0, split, hits);
  seeds.hits(text, split, text.size(), hits);
  std::vector<TextSpan> spans;
  for (const PatternSpan& h : hits) {
    EXPECT_EQ(h.pattern, 0u);
    spans.push_back(h.span);
  }
  join_spans(spans);
  return spans;
}

bool seeded_alone(std::string_view p, std::size_t k) { return PieceSeeds({p}, {k}).seeded(0); }

TEST(PieceSeeds, SeededOnlyWhenEveryPieceHoldsItsWords) {
  std::mt19937_64 rng(5);
  const std::string p = random_text(rng, 300);
  EXPECT_TRUE(seeded_alone(p, 0));
  EXPECT_TRUE(seeded_alone(p, 24));   // 25 pieces of 12
  EXPECT_FALSE(seeded_alone(p, 25));  // 26 pieces of 11
  EXPECT_FALSE(seeded_alone("ACGTACGTAC", 0));  // shorter than a word
  std::string holed = p;
  for (std::size_t i = 150; i < 170; i += 5) holed[i] = 'N';  // no clean word in one piece
  EXPECT_FALSE(seeded_alone(holed, 14));
  EXPECT_TRUE(seeded_alone(holed, 1));
  std::string lower = p;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  EXPECT_FALSE(seeded_alone(lower, 0));
  // The stride is set by the shortest pieces, up to 8: pieces of 15 (a
  // pattern of 30 at limit 1) give a stride of 4, where a piece needs four
  // clean words in a row, 15 bytes; alone, pieces of 19 give a stride of 8
  // and need all 19 clean.
  const std::string q = random_text(rng, 38);  // 2 pieces of 19
  std::string early = q, middle = q;
  early[3] = 'N';
  middle[9] = 'N';
  const std::string short_pieces = random_text(rng, 30);
  EXPECT_TRUE(PieceSeeds({short_pieces, early}, {1, 1}).seeded(1));
  EXPECT_FALSE(PieceSeeds({short_pieces, middle}, {1, 1}).seeded(1));
  EXPECT_FALSE(seeded_alone(early, 1));
  EXPECT_TRUE(seeded_alone(q, 1));
}

// Near-copies built to defeat the filter: k edits, one in each piece but the
// last, some on piece edges, copies cut by the text's ends, exact copies and
// repeats, the text streamed in two parts. Every end with D(j) <= k, and its
// distance, must come out of the spans exactly as from the full scan, and so
// must the first best.
TEST(PieceSeeds, SpansLoseNothingAgainstTheFullScan) {
  std::mt19937_64 rng(23);
  for (int round = 0; round < 30; ++round) {
    const std::size_t m = std::vector<std::size_t>{12, 13, 40, 64, 65, 150, 300}[rng() % 7];
    const std::size_t max_k = m / PieceSeeds::kWord - 1;
    const std::size_t k = round % 3 == 0 ? 0 : round % 3 == 1 ? max_k : rng() % (max_k + 1);
    const std::string p = random_text(rng, m);
    const std::size_t piece = m / (k + 1);

    std::string text = random_text(rng, 3000);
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
      const std::size_t at = copy == 2 ? 0 : copy == 3 ? text.size() : rng() % text.size();
      text.insert(at, c);
    }
    const PieceSeeds seeds({p}, {k});
    ASSERT_TRUE(seeds.seeded(0)) << m << " " << k;
    const MyersPattern pattern(p);
    const std::vector<TextSpan> spans = spans_of(seeds, text, rng() % text.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
      ASSERT_LT(spans[i].begin, spans[i].end);
      ASSERT_LE(spans[i].end, text.size());
      if (i > 0) {
        ASSERT_GT(spans[i].begin, spans[i - 1].end);
      }
    }
    const auto full = all_occurrences(pattern, text, k);
    EXPECT_FALSE(full.empty());
    EXPECT_EQ(occurrences_in_spans(pattern, text, spans, k), full) << "round " << round << " m " << m << " k " << k;
    EXPECT_EQ(first_best_in_spans(pattern, text, spans, k), first_best_occurrence(pattern, text, k));
  }
}

}  // namespace
}  // namespace qv
