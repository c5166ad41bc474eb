// The group pass's pieces against plain models: the walk on both strands,
// the per-position tally, the rounding of the fraction, and the counts a
// worker returns for a group of files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "regions/conserved_counter.hpp"
#include "regions/conserved_regions.hpp"
#include "regions/conserved_rule.hpp"
#include "regions/kmer_codes.hpp"
#include "regions/kmer_set.hpp"
#include "regions/reference_kmers.hpp"
#include "fasta_fixtures.hpp"

namespace qv {
namespace {

using testing::ScratchDir;

// The string is filled with 'A' only to size it; every base is then overwritten with one of ACGT,
// chosen by rng() % 4.
std::string random_bases(std::mt19937_64& rng, std::size_t n) {
  std::string s(n, 'A');
  for (char& c : s) c = "ACGT"[rng() % 4];
  return s;
}

// Upper-case complement; anything else becomes N.
std::string reverse_complement(const std::string& s) {
  // Lower case is folded before complementing. For example, "acgN" becomes "NCGT".
  std::string out;
  for (auto it = s.rbegin(); it != s.rend(); ++it) {
    switch (std::toupper(static_cast<unsigned char>(*it))) {
      case 'A': out += 'T'; break;
      case 'C': out += 'G'; break;
      case 'G': out += 'C'; break;
      case 'T': out += 'A'; break;
      default: out += 'N';
    }
  }
  return out;
}

// Every k-mer of the records, on the forward strand or on both.
std::set<std::uint64_t> codes_of(const Records& records, std::size_t k, bool both) {
  std::set<std::uint64_t> out;
  for (const auto& [header, seq] : records) {
    // The callback's second argument, the position, is ignored. Only which codes occur matters to
    // this model.
    rolling_codes(seq, k, [&](std::uint64_t code, std::size_t) { out.insert(code); });
    // With both set, the reverse complement of each record is walked too. The set then holds the
    // k-mers of either strand.
    if (both) rolling_codes(reverse_complement(seq), k, [&](std::uint64_t code, std::size_t) { out.insert(code); });
  }
  return out;
}

// A genome of the group: the reference with substitutions, a stretch
// reverse-complemented, one record written reverse-complemented whole,
// lower case and N here and there, and foreign sequence.
Records relative(std::mt19937_64& rng, const std::string& ref) {
  std::string s = ref;
  // Each base has a 1 in 200 chance of being redrawn. The new base may equal the old one, so fewer
  // real substitutions can result.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (rng() % 200 == 0) s[i] = "ACGT"[rng() % 4];
  // The 800-base inversion requires the reference to be longer than 800 bases. The stretches that
  // follow need more than 100 and 20 bases.
  const std::size_t inv = rng() % (s.size() - 800);
  s.replace(inv, 800, reverse_complement(s.substr(inv, 800)));
  for (int i = 0; i < 3; ++i) {
    const std::size_t at = rng() % (s.size() - 100);
    for (std::size_t j = at; j < at + 100; ++j) s[j] = static_cast<char>(std::tolower(s[j]));
  }
  s.replace(rng() % (s.size() - 20), 20, std::string(20, 'N'));
  s.insert(rng() % s.size(), random_bases(rng, 500));
  // The middle third is written reverse-complemented, and the last record takes the remainder. For
  // 15500 bases, cut is 5166, and "c" gets 5168 bases.
  const std::size_t cut = s.size() / 3;
  return {{"a", s.substr(0, cut)}, {"b", reverse_complement(s.substr(cut, cut))}, {"c", s.substr(2 * cut)}};
}

TEST(ConservedWalk, BothStrandsMarkWhatEitherStrandHolds) {
  ScratchDir dir;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937_64 rng(seed);
    // The seed selects k: seed 1 gives 11, 2 gives 21, 3 gives 31, 4 gives 5, and then the cycle
    // repeats.
    const std::size_t k = std::vector<std::size_t>{5, 11, 21, 31}[seed % 4];
    std::string ref = random_bases(rng, 12000 + rng() % 8000);
    // A lower-case stretch and an N in the reference test the walk's folding of case and its
    // handling of N.
    for (std::size_t j = 3000; j < 3200; ++j) ref[j] = static_cast<char>(std::tolower(ref[j]));
    ref[5000] = 'N';
    write_fasta(dir.file("ref.fa"), {{"r", ref}}, 70);
    auto counted = ReferenceKmers::count(dir.file("ref.fa"), k);
    ASSERT_TRUE(counted);
    const Records other = relative(rng, ref);
    // Line widths of 1, 60, 61 and 100000 make k-mers cross line breaks at different points. The
    // widest puts each record on one line.
    write_fasta(dir.file("other.fa"), other, std::vector<std::size_t>{1, 60, 61, 100000}[seed % 4]);
    // A one-record reference names each k-mer by where it first ends.
    std::map<std::uint64_t, std::size_t> first;
    // emplace never overwrites an existing entry, so each code keeps the first position at which
    // it ends.
    rolling_codes(ref, k, [&](std::uint64_t code, std::size_t last) { first.emplace(code, last); });
    for (bool both : {false, true}) {
      auto hits = counted->file_hits(dir.file("other.fa"), both ? Strands::Both : Strands::Forward);
      ASSERT_TRUE(hits);
      const std::set<std::uint64_t> held = codes_of(other, k, both);
      std::size_t want = 0;
      for (const auto& [code, at] : first) {
        EXPECT_EQ(counted->code_at(at), code);
        EXPECT_EQ(hits->marked(at), held.contains(code)) << seed << (both ? " both" : " forward");
        want += held.contains(code);
      }
      // The total equals one mark per distinct held k-mer. Marks therefore sit only at the
      // first-end positions that the map holds.
      EXPECT_EQ(hits->count(), want);
      // A nonzero count keeps the comparison from passing when nothing matched at all.
      EXPECT_GT(want, 0u);
    }
    // The reverse strand looked up among wanted k-mers (every third one)
    // rather than walked: the same marks at every wanted k-mer.
    KmerSet wanted;
    std::size_t n = 0;
    // Every third entry is taken in the map's ascending code order, so the wanted set does not
    // depend on where the k-mers lie.
    for (const auto& [code, at] : first)
      if (n++ % 3 == 0) wanted.insert(code);
    auto looked_up = counted->file_hits(dir.file("other.fa"), wanted);
    ASSERT_TRUE(looked_up);
    const std::set<std::uint64_t> held = codes_of(other, k, true);
    std::size_t wanted_held = 0;
    for (const auto& [code, at] : first) {
      if (!wanted.contains(code)) continue;
      // Only wanted positions are checked. The marks at other positions are not tested for this
      // overload.
      EXPECT_EQ(looked_up->marked(at), held.contains(code)) << seed << " looked up";
      wanted_held += held.contains(code);
    }
    EXPECT_GT(wanted_held, 0u);
  }
}

TEST(ConservedCounter, CountsEachLivePositionOverManyFiles) {
  std::mt19937_64 rng(5);
  const std::size_t n = 1000;
  SlotMarks live(n);
  std::vector<int> model(n, -1);  // -1: not live
  for (std::size_t j = 0; j < n; ++j)
    if (rng() % 3 == 0 || j == 0 || j == 63 || j == 64 || j == n - 1) {
      live.mark(j);
      model[j] = 0;
    }
  ConservedCounter counter(live);
  for (int file = 0; file < 9; ++file) {
    SlotMarks marks(n);
    for (std::size_t j = 0; j < n; ++j)
      if (rng() % (file + 2) == 0) {
        marks.mark(j);
        if (model[j] >= 0) ++model[j];
      }
    counter.add(marks);
  }
  // Adding empty marks must leave every count unchanged, as the following checks show.
  counter.add(SlotMarks());  // a file of a reference too short for k-mers adds nothing
  for (std::size_t j = 0; j < n; ++j)
    if (model[j] >= 0) {
      EXPECT_EQ(counter.count_at(j), static_cast<std::uint32_t>(model[j])) << j;
    }
  for (std::size_t required : {1, 3, 9}) {
    const SlotMarks kept = counter.reaching(required);
    // A position that is not live has a model value of -1, so it must never be kept at any
    // required count.
    for (std::size_t j = 0; j < n; ++j) EXPECT_EQ(kept.marked(j), model[j] >= static_cast<int>(required)) << j;
  }
}

TEST(ConservedRule, RoundsTheFractionOfFilesUp) {
  struct Case {
    double fraction;
    std::size_t files, required;
  };
  // Each expected value is the fraction of files rounded up. For example, 0.34 of 3 is 1.02, which
  // gives 2. 1e-300 of 7 still gives 1.
  for (const Case c : {Case{1.0, 5, 5}, {0.7, 10, 7}, {0.5, 3, 2}, {1.0 / 3, 3, 1}, {0.34, 3, 2}, {0.2, 5, 1},
                       {0.21, 5, 2}, {0.999, 1000, 999}, {0.9999999999999999, 10, 10}, {1e-300, 7, 1},
                       {0.1, 30, 3}, {0.3, 10, 3}, {0.01, 100, 1}, {0.5, 1, 1}})
    EXPECT_EQ(required_files(c.fraction, c.files), c.required) << c.fraction << " of " << c.files;
  // A valid fraction lies in the range (0, 1]. 1.0000000000000002 is the first double above 1.
  for (double bad : {0.0, -0.5, 1.0000000000000002, 2.0})
    EXPECT_FALSE(valid_fraction(bad)) << bad;
}

// What the tasks of a run spread over machines return, on the reference
// rebuilt from its packed form.
TEST(ConservedStages, HitsCountsAndCodesOfGroupsOfFiles) {
  ScratchDir dir;
  std::mt19937_64 rng(11);
  const std::size_t k = 15;
  const std::string ref = random_bases(rng, 15000);
  write_fasta(dir.file("ref.fa"), {{"r", ref}}, 80);
  auto counted = ReferenceKmers::count(dir.file("ref.fa"), k);
  ASSERT_TRUE(counted);
  // The stages are run on the reference rebuilt from its packed form, as a worker that received
  // the bytes would have it.
  auto reference = ReferenceKmers::unpack(counted->packed());
  ASSERT_TRUE(reference);
  std::vector<std::string> paths;
  std::vector<Records> genomes;
  for (int i = 0; i < 4; ++i) {
    genomes.push_back(relative(rng, ref));
    paths.push_back(dir.file(std::string(1, static_cast<char>('a' + i)) + ".fa"));
    write_fasta(paths.back(), genomes.back(), 60);
  }
  // The missing file is placed between the real ones. It must be reported once, while the four
  // genomes around it still count.
  paths.insert(paths.begin() + 2, dir.file("missing.fa"));

  for (bool both : {false, true}) {
    auto hits = group_hits(*reference, paths, both ? Strands::Both : Strands::Forward);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->skipped.size(), 1u);
    EXPECT_EQ(hits->skipped[0].path, dir.file("missing.fa"));
    std::set<std::uint64_t> held;
    // Hits are the union over all genomes, so a k-mer held by any one of them is marked.
    for (const Records& g : genomes) held.merge(codes_of(g, k, both));
    std::map<std::uint64_t, std::size_t> first;
    rolling_codes(ref, k, [&](std::uint64_t code, std::size_t last) { first.emplace(code, last); });
    for (const auto& [code, at] : first) EXPECT_EQ(hits->marks.marked(at), held.contains(code)) << at;
  }

  // Live: a quarter of the candidates.
  const SlotMarks candidates = reference->unmarked_candidate_marks(1, SlotMarks(reference->position_count()));
  SlotMarks live(reference->position_count());
  std::vector<std::size_t> live_positions;
  for (std::size_t j = 0; j < reference->position_count(); ++j)
    if (candidates.marked(j) && rng() % 4 == 0) {
      live.mark(j);
      live_positions.push_back(j);
    }
  // counts[i] belongs to the i-th live position in ascending order. It is compared against a
  // both-strand model below.
  auto counts = group_counts(*reference, live, paths);
  ASSERT_TRUE(counts);
  ASSERT_EQ(counts->skipped.size(), 1u);
  ASSERT_EQ(counts->counts.size(), live_positions.size());
  std::vector<std::set<std::uint64_t>> held;
  for (const Records& g : genomes) held.push_back(codes_of(g, k, true));
  std::vector<std::uint64_t> wide;
  for (std::size_t i = 0; i < live_positions.size(); ++i) {
    const std::uint64_t code = reference->code_at(live_positions[i]);
    std::uint32_t want = 0;
    for (const auto& h : held) want += h.contains(code);
    EXPECT_EQ(counts->counts[i], want) << i;
    // The 32-bit counts are widened to the 64-bit values that conserved_codes takes.
    wide.push_back(counts->counts[i]);
  }
  for (std::size_t required : {1, 3, 4}) {
    std::vector<std::uint64_t> want;
    for (std::size_t i = 0; i < live_positions.size(); ++i)
      if (wide[i] >= required) want.push_back(reference->code_at(live_positions[i]));
    // The model codes are sorted because conserved_codes returns them in ascending order.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(conserved_codes(*reference, live, wide, required), want) << required;
    // The list must be non-empty even when all four files are required, so some k-mers survive
    // every genome's changes.
    EXPECT_FALSE(want.empty());
  }
}

}  // namespace
}  // namespace qv
