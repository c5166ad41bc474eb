#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "regions/contig_scan.hpp"
#include "regions/kmer_codes.hpp"
#include "regions/kmer_set.hpp"
#include "regions/reference_index.hpp"
#include "regions/reference_kmers.hpp"
#include "fasta_fixtures.hpp"
#include "regions/subtraction_stages.hpp"
#include "runtime/pool.hpp"

namespace qv {
namespace {

using testing::ScratchDir;

// The plain model: every k-mer of every record, counted, with the position
// of its first occurrence in the records laid end to end.
struct Model {
  std::map<std::uint64_t, std::size_t> count;
  std::map<std::uint64_t, std::size_t> first;
};

void for_each_kmer(const Records& records, std::size_t k, auto&& f) {
  std::size_t offset = 0;
  for (const auto& [header, seq] : records) {
    rolling_codes(seq, k, [&](std::uint64_t code, std::size_t last) { f(code, offset + last); });
    offset += seq.size();
  }
}

Model model_of(const Records& records, std::size_t k) {
  Model m;
  for_each_kmer(records, k, [&](std::uint64_t code, std::size_t pos) {
    if (m.count[code]++ == 0) m.first[code] = pos;
  });
  return m;
}

std::set<std::uint64_t> codes_of(const Records& records, std::size_t k) {
  std::set<std::uint64_t> out;
  for_each_kmer(records, k, [&](std::uint64_t code, std::size_t) { out.insert(code); });
  return out;
}

// Candidates (counted at most `max` times) that no comparison holds, in order
// of first position.
std::vector<std::uint64_t> model_unmarked(const Model& m, const std::set<std::uint64_t>& seen, std::size_t max) {
  std::vector<std::pair<std::size_t, std::uint64_t>> kept;
  for (const auto& [code, n] : m.count)
    if (n <= max && !seen.contains(code)) kept.push_back({m.first.at(code), code});
  std::sort(kept.begin(), kept.end());
  std::vector<std::uint64_t> out;
  for (const auto& kv : kept) out.push_back(kv.second);
  return out;
}

std::string random_bases(std::mt19937_64& rng, std::size_t n, const char* alphabet = "ACGT") {
  const std::size_t size = std::char_traits<char>::length(alphabet);
  std::string s(n, 'A');
  for (char& c : s) c = alphabet[rng() % size];
  return s;
}

std::string reverse_complement(const std::string& s) {
  std::string out(s.rbegin(), s.rend());
  for (char& c : out) {
    switch (c) {
      case 'A': c = 'T'; break;
      case 'C': c = 'G'; break;
      case 'G': c = 'C'; break;
      case 'T': c = 'A'; break;
      default: break;
    }
  }
  return out;
}

// Lower-cases `times` random stretches of `len` bases.
void soft_mask(std::mt19937_64& rng, std::string& seq, int times, std::size_t len) {
  for (int i = 0; i < times; ++i) {
    const std::size_t at = rng() % (seq.size() - len);
    for (std::size_t j = at; j < at + len; ++j) seq[j] = static_cast<char>(std::tolower(seq[j]));
  }
}

// Cuts `seq` into records named prefix0, prefix1, ...; length(r, left) gives
// record r's length, capped by what is left.
Records split(const std::string& seq, const std::string& prefix, auto&& length) {
  Records out;
  std::size_t at = 0;
  for (int r = 0; at < seq.size(); ++r) {
    const std::size_t len = std::min(seq.size() - at, static_cast<std::size_t>(length(r, seq.size() - at)));
    out.emplace_back(prefix + std::to_string(r), seq.substr(at, len));
    at += len;
  }
  return out;
}

// A reference with what genomes have: repeats, runs of N, soft-masked
// (lowercase) stretches, other IUPAC letters, and several records.
Records random_reference(std::mt19937_64& rng, std::size_t length) {
  std::string seq = random_bases(rng, length);
  for (int i = 0; i < 6; ++i) {  // repeats, some long enough to hold whole k-mers twice
    const std::size_t len = 20 + rng() % 400, from = rng() % (seq.size() - len), to = rng() % (seq.size() - len);
    seq.replace(to, len, seq.substr(from, len));
  }
  seq.replace(rng() % (seq.size() - 300), 300, std::string(300, 'A'));  // a low-complexity run
  for (int i = 0; i < 5; ++i) seq[rng() % seq.size()] = "NRYKM"[rng() % 5];
  seq.replace(rng() % (seq.size() - 50), 50, std::string(50, 'N'));
  soft_mask(rng, seq, 3, 200);
  // The fourth record takes the rest.
  return split(seq, "ref", [&](int r, std::size_t left) { return r == 3 ? left : 1 + rng() % (length / 2); });
}

// A relative of the reference: substitutions, small insertions and
// deletions, an inverted and a deleted segment, foreign sequence, N, case
// changes, and contigs split at other places.
Records relative_of(std::mt19937_64& rng, const Records& reference, double snp_rate) {
  std::string seq;
  for (const auto& [header, s] : reference) seq += s;
  std::string out;
  for (std::size_t i = 0; i < seq.size(); ++i) {
    const double roll = static_cast<double>(rng() % 1000000) / 1e6;
    if (roll < snp_rate)
      out += "ACGT"[rng() % 4];
    else if (roll < snp_rate * 1.2)
      out += random_bases(rng, 1 + rng() % 5);  // insertion
    else if (roll < snp_rate * 1.4)
      i += rng() % 5;  // deletion
    else
      out += seq[i];
  }
  const std::size_t inv = rng() % (out.size() - 500);
  out.replace(inv, 500, reverse_complement(out.substr(inv, 500)));
  out.erase(rng() % (out.size() - 300), 300);
  out.insert(rng() % out.size(), random_bases(rng, 700));
  out.insert(rng() % out.size(), "NNNNN");
  soft_mask(rng, out, 4, 100);
  return split(out, "c", [&](int, std::size_t) { return 500 + rng() % out.size(); });
}

TEST(ReferenceKmers, CountsAndUnmarkedCandidatesEqualThePlainModel) {
  ScratchDir dir;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937_64 rng(seed);
    const std::size_t k = std::vector<std::size_t>{1, 4, 11, 15, 21, 31}[seed % 6];
    const Records reference = random_reference(rng, 20000 + rng() % 30000);
    write_fasta(dir.file("ref.fa"), reference, seed % 3 == 0 ? 0 : 60 + seed);
    std::vector<Records> others;
    for (double rate : {0.001, 0.01, 0.05}) others.push_back(relative_of(rng, reference, rate));
    others.push_back({{"foreign", random_bases(rng, 5000)}});

    auto read = ReferenceKmers::count(dir.file("ref.fa"), k);
    ASSERT_TRUE(read) << seed;
    // Every other seed runs on the index rebuilt from its packed form, which
    // must answer exactly as the one read from the file.
    std::optional<ReferenceKmers> counted = std::move(*read);
    if (seed % 2 == 0) {
      const std::vector<std::uint64_t> packed = counted->packed();
      counted = ReferenceKmers::unpack(packed);
      ASSERT_TRUE(counted) << seed;
      EXPECT_EQ(counted->packed(), packed) << seed;
    }
    const Model m = model_of(reference, k);
    EXPECT_EQ(counted->distinct(), m.count.size()) << seed;
    for (std::size_t max : {1, 2, 1000}) {
      std::size_t want = 0;
      for (const auto& [code, n] : m.count) want += n <= max;
      EXPECT_EQ(counted->count_at_most(max), want) << seed << " max " << max;
    }

    SlotMarks hits(counted->position_count());
    std::set<std::uint64_t> seen;
    for (std::size_t i = 0; i < others.size(); ++i) {
      // Line widths that split k-mers across lines, and one-line records.
      const std::string path = dir.file("other" + std::to_string(i) + ".fa");
      write_fasta(path, others[i], std::vector<std::size_t>{0, 1, 61, 80}[(seed + i) % 4]);
      auto file = counted->file_hits(path);
      ASSERT_TRUE(file) << seed;
      hits.merge(*file);
      const auto theirs = codes_of(others[i], k);
      seen.insert(theirs.begin(), theirs.end());
      // One file alone, too.
      EXPECT_EQ(counted->unmarked_candidates(1000, *file), model_unmarked(m, theirs, 1000)) << seed << " file " << i;
    }
    for (std::size_t max : {1, 3})
      EXPECT_EQ(counted->unmarked_candidates(max, hits), model_unmarked(m, seen, max)) << seed << " max " << max;
  }
}

TEST(ReferenceKmers, AComparisonEqualToTheReferenceMarksEveryKmer) {
  ScratchDir dir;
  std::mt19937_64 rng(99);
  const Records reference = random_reference(rng, 40000);
  write_fasta(dir.file("ref.fa"), reference, 70);
  write_fasta(dir.file("same.fa"), reference, 0);
  auto counted = ReferenceKmers::count(dir.file("ref.fa"), 21);
  ASSERT_TRUE(counted);
  auto hits = counted->file_hits(dir.file("same.fa"));
  ASSERT_TRUE(hits);
  EXPECT_TRUE(counted->unmarked_candidates(1000, *hits).empty());
  EXPECT_EQ(hits->count(), counted->distinct());
}

// A reference read from a pipe has no size to lay the index out for: it is
// read with wide words and growing arrays, and must count the same.
TEST(ReferenceKmers, AReferenceWithoutASizeCountsTheSame) {
  ScratchDir dir;
  std::mt19937_64 rng(7);
  const Records reference = random_reference(rng, 30000);
  write_fasta(dir.file("ref.fa"), reference, 60);
  const Records other = relative_of(rng, reference, 0.01);
  write_fasta(dir.file("other.fa"), other, 80);
  std::string text;
  {
    std::ifstream in(dir.file("ref.fa"), std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The whole file fits in a pipe's buffer: written and closed before it is
  // read, through the /dev/fd name of its reading end.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_LT(text.size(), std::size_t{65536});
  ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(ends[1]);
  auto piped = ReferenceKmers::count("/dev/fd/" + std::to_string(ends[0]), 15);
  ::close(ends[0]);
  ASSERT_TRUE(piped);
  auto sized = ReferenceKmers::count(dir.file("ref.fa"), 15);
  ASSERT_TRUE(sized);
  EXPECT_EQ(piped->distinct(), sized->distinct());
  EXPECT_EQ(piped->count_at_most(1), sized->count_at_most(1));
  auto piped_hits = piped->file_hits(dir.file("other.fa"));
  auto sized_hits = sized->file_hits(dir.file("other.fa"));
  ASSERT_TRUE(piped_hits && sized_hits);
  const Model m = model_of(reference, 15);
  EXPECT_EQ(piped->unmarked_candidates(1, *piped_hits), model_unmarked(m, codes_of(other, 15), 1));
  EXPECT_EQ(piped->unmarked_candidates(1, *piped_hits), sized->unmarked_candidates(1, *sized_hits));
  // The piped index is wide; packed, it comes back in the width its length
  // needs and marks the same positions.
  EXPECT_EQ(piped->packed(), sized->packed());
  auto narrow = ReferenceKmers::unpack(piped->packed());
  ASSERT_TRUE(narrow);
  auto narrow_hits = narrow->file_hits(dir.file("other.fa"));
  ASSERT_TRUE(narrow_hits);
  EXPECT_TRUE(std::ranges::equal(narrow_hits->words(), sized_hits->words()));
}

// A packed reference comes from another process: words that are not one are
// refused, never read past.
TEST(ReferenceKmers, UnpackRefusesWordsThatAreNoPackedIndex) {
  ScratchDir dir;
  write_fasta(dir.file("ref.fa"), {{"a", "ACGTACGTTGCAACGT"}}, 60);
  auto counted = ReferenceKmers::count(dir.file("ref.fa"), 4);
  ASSERT_TRUE(counted);
  const std::vector<std::uint64_t> good = counted->packed();
  ASSERT_TRUE(ReferenceKmers::unpack(good));
  const std::size_t ends = good.size() - 2;  // the first end word
  struct Case {
    const char* what;
    std::vector<std::uint64_t> words;
  };
  auto with = [&](std::size_t i, std::uint64_t value) {
    std::vector<std::uint64_t> w = good;
    w[i] = value;
    return w;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"no position count", {4}},
      {"one word short", std::vector<std::uint64_t>(good.begin(), good.end() - 1)},
      {"one word long", [&] { auto w = good; w.push_back(0); return w; }()},
      {"more positions than words", with(1, 1000)},
      {"a k-mer ending before k bases", with(ends, good[ends] | 1)},
      {"a k-mer ending past the last base", with(ends, good[ends] | (std::uint64_t{1} << 20))},
      {"k above 31 with bases", with(0, 32)},
      {"k of zero with k-mers", with(0, 0)},
      {"more positions than an index holds", with(1, std::uint64_t{1} << 41)},
  };
  for (const Case& c : cases) EXPECT_FALSE(ReferenceKmers::unpack(c.words)) << c.what;
  // A k the reading refuses, with no bases, is an empty index, as count() makes it.
  EXPECT_TRUE(ReferenceKmers::unpack(std::vector<std::uint64_t>{32, 0, 0, 0, 0, 0}));
}

TEST(ReferenceKmers, EmptyAndKmerlessReferences) {
  ScratchDir dir;
  write_fasta(dir.file("empty.fa"), {}, 60);
  write_fasta(dir.file("short.fa"), {{"a", "ACGTN"}, {"b", "AC"}}, 60);
  write_fasta(dir.file("other.fa"), {{"x", "ACGTACGTAC"}}, 60);
  for (const char* name : {"empty.fa", "short.fa"}) {
    auto counted = ReferenceKmers::count(dir.file(name), 5);
    ASSERT_TRUE(counted) << name;
    EXPECT_EQ(counted->distinct(), 0u);
    EXPECT_EQ(counted->count_at_most(1), 0u);
    auto hits = counted->file_hits(dir.file("other.fa"));
    ASSERT_TRUE(hits) << name;
    EXPECT_TRUE(counted->unmarked_candidates(1, *hits).empty());
  }
  EXPECT_FALSE(ReferenceKmers::count(dir.file("missing.fa"), 5));
}

// The subtraction split by files: a group's marks are the union of each
// file's walk, an unreadable file adds nothing and is named, and the
// exclusive codes are the model's, ascending.
TEST(SubtractionStages, GroupHitsAndExclusiveCodesEqualThePlainModel) {
  ScratchDir dir;
  std::mt19937_64 rng(21);
  const Records reference = random_reference(rng, 30000);
  write_fasta(dir.file("ref.fa"), reference, 60);
  std::vector<std::string> paths;
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 4; ++i) {
    const Records other = relative_of(rng, reference, 0.02);
    paths.push_back(dir.file("other" + std::to_string(i) + ".fa"));
    write_fasta(paths.back(), other, 70);
    const auto theirs = codes_of(other, 17);
    seen.insert(theirs.begin(), theirs.end());
  }
  // Unreadable part-way: its k-mers before the bad line must not count.
  const std::string bad = dir.file("bad.fa");
  {
    std::ofstream out(bad, std::ios::binary);
    out << ">x\n" << reference[0].second << "\n>y\n\xfe\n";
  }
  paths.insert(paths.begin() + 2, bad);
  auto counted = ReferenceKmers::count(dir.file("ref.fa"), 17);
  ASSERT_TRUE(counted);
  auto reference_index = ReferenceKmers::unpack(counted->packed());
  ASSERT_TRUE(reference_index);
  for (std::size_t threads : {1, 2}) {
    pool::configure(threads);
    auto hits = group_hits(*reference_index, paths, Strands::Forward);
    ASSERT_TRUE(hits);
    const GroupHits& group = *hits;
    ASSERT_EQ(group.skipped.size(), 1u);
    EXPECT_EQ(group.skipped[0].path, bad);
    EXPECT_EQ(group.skipped[0].error.display(), "stream did not contain valid UTF-8");
    const Model m = model_of(reference, 17);
    for (std::size_t max : {1, 2}) {
      std::vector<std::uint64_t> want = model_unmarked(m, seen, max);
      std::sort(want.begin(), want.end());
      EXPECT_EQ(exclusive_codes(*reference_index, max, group.marks), want) << threads << " max " << max;
    }
  }
}

// The three widths of the index, built from the same records, hold the same
// counts and packed form, and a walk marks the same positions.
template <class Index>
Index index_of(const Records& records, std::size_t k, std::optional<std::size_t> expected_distinct = std::nullopt) {
  ReferenceBases bases(k);
  for (const auto& [header, seq] : records) {
    bases.start_record();
    // Pieces of uneven length, as lines arrive.
    for (std::size_t i = 0; i < seq.size(); i += 61)
      EXPECT_TRUE(bases.append(std::string_view(seq).substr(i, 61), Index::kMaxBases));
  }
  bases.seal();
  return *Index::build(std::move(bases), nullptr, expected_distinct);
}

template <class Index>
std::vector<std::uint64_t> walked(const Index& index, const Records& file) {
  SlotMarks marks(index.position_count());
  auto state = index.walk_start();
  for (const auto& [header, seq] : file) {
    index.walk_record(state);
    index.walk(seq, state, marks, [&](std::uint64_t code, std::uint64_t) {
      if (const auto first = index.find(code); first != Index::kNotFound) marks.mark(first);
    });
  }
  return std::vector<std::uint64_t>(marks.words().begin(), marks.words().end());
}

TEST(ReferenceIndex, EveryWidthCountsAndWalksTheSame) {
  std::mt19937_64 rng(5);
  const Records reference = random_reference(rng, 40000);
  const Records other = relative_of(rng, reference, 0.02);
  for (std::size_t k : {5, 17, 31}) {
    const auto narrow = index_of<ReferenceIndex<std::uint32_t, std::uint32_t>>(reference, k);
    const auto wide = index_of<ReferenceIndex<std::uint64_t, std::uint32_t>>(reference, k);
    const auto huge = index_of<ReferenceIndex<std::uint64_t, std::uint64_t>>(reference, k);
    EXPECT_EQ(wide.distinct(), narrow.distinct()) << k;
    EXPECT_EQ(huge.distinct(), narrow.distinct()) << k;
    EXPECT_EQ(wide.packed(), narrow.packed()) << k;
    EXPECT_EQ(huge.packed(), narrow.packed()) << k;
    EXPECT_EQ(wide.digest(), narrow.digest()) << k;
    for (std::size_t max : {1, 3}) {
      EXPECT_EQ(wide.count_at_most(max), narrow.count_at_most(max)) << k;
      EXPECT_EQ(huge.count_at_most(max), narrow.count_at_most(max)) << k;
    }
    const auto marks = walked(narrow, other);
    EXPECT_EQ(walked(wide, other), marks) << k;
    EXPECT_EQ(walked(huge, other), marks) << k;
    std::size_t d1 = 0, d2 = 0;
    EXPECT_TRUE(std::ranges::equal(narrow.exclusive_ends(1, SlotMarks(std::vector<std::uint64_t>(marks)), d1).words(),
                                   wide.exclusive_ends(1, SlotMarks(std::vector<std::uint64_t>(marks)), d2).words()));
    EXPECT_EQ(d1, d2);
  }
}

// The count is the same whoever makes it: this thread alone or the pool's
// workers, each inserting the k-mers of its own shards; and in a table sized
// for every k-mer or in one far too small, which fills up and is counted again.
TEST(ReferenceIndex, WorkersAndTableSizeLeaveTheCountAlone) {
  using Wide = ReferenceIndex<std::uint64_t, std::uint32_t>;
  std::mt19937_64 rng(9);
  // Large enough to be cut into shards; a strain of it behind it repeats most k-mers.
  Records reference = random_reference(rng, 200000);
  const Records strain = relative_of(rng, reference, 0.01);
  reference.insert(reference.end(), strain.begin(), strain.end());
  const Records other = relative_of(rng, reference, 0.02);
  const std::vector<std::size_t> ks = {13, 21};
  std::vector<Wide> alone;
  for (std::size_t k : ks) alone.push_back(index_of<Wide>(reference, k));
  pool::configure(2);
  for (std::size_t i = 0; i < ks.size(); ++i) {
    const std::size_t k = ks[i];
    const Model m = model_of(reference, k);
    ASSERT_EQ(alone[i].distinct(), m.count.size()) << k;
    const std::size_t too_small = 1000;
    for (const auto& index : {index_of<Wide>(reference, k), index_of<Wide>(reference, k, too_small)}) {
      EXPECT_EQ(index.distinct(), m.count.size()) << k;
      for (std::size_t max : {1, 2}) {
        std::size_t want = 0;
        for (const auto& [code, n] : m.count) want += n <= max;
        EXPECT_EQ(index.count_at_most(max), want) << k << " max " << max;
      }
      for (const auto& [code, first] : m.first) {
        ASSERT_EQ(index.find(code), first) << k;
      }
      const auto marks = walked(index, other);
      EXPECT_EQ(marks, walked(alone[i], other)) << k;
      std::size_t d1 = 0, d2 = 0;
      EXPECT_TRUE(std::ranges::equal(index.exclusive_ends(1, SlotMarks(std::vector<std::uint64_t>(marks)), d1).words(),
                                     alone[i].exclusive_ends(1, SlotMarks(std::vector<std::uint64_t>(marks)), d2).words()));
      EXPECT_EQ(d1, d2) << k;
    }
  }
}

// The digest the contig scan feeds piece by piece is the one of the words the
// index packed, however the pieces fall against the 32-base words.
TEST(BasesDigest, FedInAnyPiecesEqualsTheDigestOfThePackedWords) {
  std::mt19937_64 rng(4);
  std::string seq = random_bases(rng, 5000);
  for (int i = 0; i < 20; ++i) seq[rng() % seq.size()] = "NnRx-"[rng() % 5];
  ReferenceBases packed(21);
  packed.append(seq, seq.size());
  const std::uint64_t want = BasesDigest::of_words(packed.bases, packed.n);
  for (std::size_t piece : {1, 5, 31, 32, 33, 100, 5000}) {
    BasesDigest fed;
    for (std::size_t at = 0; at < seq.size(); at += piece) fed.feed(std::string_view(seq).substr(at, piece));
    EXPECT_EQ(fed.count(), seq.size()) << piece;
    EXPECT_EQ(fed.value(), want) << piece;
  }
}

// The contig scan from exclusive positions gives exactly the regions of the
// scan from the exclusive codes; a reference that changed since its index was
// read fails the scan and leaves no output behind.
TEST(ExclusivePositions, ContigScanEqualsTheScanByCodesAndRefusesAChangedReference) {
  ScratchDir dir;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937_64 rng(seed);
    const std::size_t k = std::vector<std::size_t>{7, 15, 21}[seed % 3];
    Records reference = random_reference(rng, 30000);
    reference.push_back({"empty", ""});
    reference.push_back({"short", "ACGTNNAC"});
    write_fasta(dir.file("ref.fa"), reference, 60);
    write_fasta(dir.file("other.fa"), relative_of(rng, reference, 0.01), 70);
    auto counted = ReferenceKmers::count(dir.file("ref.fa"), k);
    ASSERT_TRUE(counted);
    auto hits = counted->file_hits(dir.file("other.fa"));
    ASSERT_TRUE(hits);
    for (std::size_t min_length : {0, 30}) {
      const ExclusivePositions at = counted->exclusive_positions(1, *hits);
      const std::vector<std::uint64_t> codes = counted->unmarked_candidates(1, *hits);
      EXPECT_EQ(at.distinct, codes.size()) << seed;
      auto by_codes = process_reference_contigs(dir.file("ref.fa"), kmer_set_of(codes), k, min_length,
                                                dir.file("a.txt"), dir.file("a.fa"));
      auto by_positions =
          process_reference_contigs(dir.file("ref.fa"), at, k, min_length, dir.file("b.txt"), dir.file("b.fa"));
      ASSERT_TRUE(by_codes && by_positions) << seed;
      ASSERT_EQ(by_codes->size(), by_positions->size());
      for (std::size_t i = 0; i < by_codes->size(); ++i) {
        EXPECT_EQ((*by_codes)[i].header, (*by_positions)[i].header);
        ASSERT_EQ((*by_codes)[i].regions.size(), (*by_positions)[i].regions.size()) << seed << " contig " << i;
        for (std::size_t r = 0; r < (*by_codes)[i].regions.size(); ++r) {
          EXPECT_EQ((*by_codes)[i].regions[r].start, (*by_positions)[i].regions[r].start);
          EXPECT_EQ((*by_codes)[i].regions[r].end, (*by_positions)[i].regions[r].end);
        }
      }
    }
    // One base changed, one base added: either way the scan refuses.
    const ExclusivePositions at = counted->exclusive_positions(1, *hits);
    for (int change = 0; change < 2; ++change) {
      Records changed = reference;
      if (change == 0)
        changed[0].second[100] = changed[0].second[100] == 'A' ? 'C' : 'A';
      else
        changed[1].second += 'G';
      write_fasta(dir.file("ref.fa"), changed, 60);
      std::filesystem::remove(dir.file("c.txt"));
      auto refused = process_reference_contigs(dir.file("ref.fa"), at, k, 0, dir.file("c.txt"), dir.file("c.fa"));
      ASSERT_FALSE(refused) << seed << " change " << change;
      EXPECT_EQ(refused.error().display(), "the reference changed while it was read");
      EXPECT_FALSE(std::filesystem::exists(dir.file("c.txt")));
    }
  }
}

}  // namespace
}  // namespace qv
