#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "regions/exclusive_kmers.hpp"
#include "regions/file_codes.hpp"
#include "regions/kmer_codes.hpp"
#include "regions/kmer_set.hpp"
#include "seqio/fasta_reader.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

class Scratch {
 public:
  Scratch() : dir_(fs::temp_directory_path() / ("qv_kmer_probe_" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Scratch() { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
};

std::string random_bases(std::mt19937& rng, std::size_t n, const std::string& alphabet = "ACGTacgtN") {
  std::string s(n, 'A');
  for (char& c : s) c = alphabet[rng() % alphabet.size()];
  return s;
}

std::vector<std::uint64_t> whole_codes(std::string_view seq, std::size_t k) {
  std::vector<std::uint64_t> out;
  rolling_codes(seq, k, [&](std::uint64_t code, std::size_t) { out.push_back(code); });
  return out;
}

// The codes of a file, record by record through the reader: the model of
// the streamed path.
std::vector<std::uint64_t> reader_codes(const std::string& path, std::size_t k) {
  std::vector<std::uint64_t> out;
  auto reader = MultiFastaReader::open(path);
  while (auto item = reader->next()) {
    const auto codes = whole_codes((*item)->sequence, k);
    out.insert(out.end(), codes.begin(), codes.end());
  }
  return out;
}

std::vector<std::uint64_t> streamed_codes(const std::string& path, std::size_t k, IoStatus* status = nullptr) {
  std::vector<std::uint64_t> out;
  IoStatus got = for_each_file_code(path, k, [&](std::uint64_t code) { out.push_back(code); });
  if (status) *status = got;
  return out;
}

TEST(RollingCodes, PiecesGiveTheCodesOfTheWholeAndRecordsDoNotJoin) {
  std::mt19937 rng(3);
  for (std::size_t k : {0u, 1u, 5u, 21u, 31u}) {
    const std::string seq = random_bases(rng, 700);
    RollingCodes rolling(k);
    std::vector<std::uint64_t> pieces;
    for (std::size_t at = 0; at < seq.size();) {
      const std::size_t len = std::min<std::size_t>(rng() % 40, seq.size() - at);
      rolling.feed(std::string_view(seq).substr(at, len), [&](std::uint64_t c) { pieces.push_back(c); });
      at += len;
    }
    EXPECT_EQ(pieces, whole_codes(seq, k)) << "k=" << k;
    rolling.new_record();
    std::vector<std::uint64_t> after;
    rolling.feed("ACG", [&](std::uint64_t c) { after.push_back(c); });
    EXPECT_EQ(after, whole_codes("ACG", k)) << "k=" << k;
  }
  EXPECT_THROW(RollingCodes(32), Panic);
}

TEST(FileCodes, StreamedCodesEqualRecordByRecordCodes) {
  std::mt19937 rng(11);
  std::string text = "x\nACGTAC\n";  // a record without a header comes first
  for (int r = 0; r < 40; ++r) {
    text += (r % 7 == 0 ? ">\n" : ">r" + std::to_string(r) + "\n");
    const std::string seq = random_bases(rng, rng() % 3000);
    const std::size_t width = std::vector<std::size_t>{1, 3, 60, 80, 5000}[rng() % 5];
    for (std::size_t i = 0; i < seq.size(); i += width)
      text += (rng() % 6 == 0 ? " \t" : "") + seq.substr(i, width) + (rng() % 5 == 0 ? "\r\n" : "\n");
    if (r % 5 == 0) text += "\n\n";
  }
  Scratch dir;
  const std::string path = dir.write("g.fa", text);
  for (std::size_t k : {1u, 4u, 21u, 31u}) EXPECT_EQ(streamed_codes(path, k), reader_codes(path, k)) << k;
}

TEST(FileCodes, ErrorsAndTheLengthLimitAsRecordByRecordReading) {
  Scratch dir;
  IoStatus status;
  streamed_codes(dir.write("bad.fa", ">a\nACGT\n>b\nAC\xff\n"), 3, &status);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().display(), "stream did not contain valid UTF-8");
  streamed_codes((dir.path() / "missing.fa").string(), 3, &status);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().display(), "No such file or directory (os error 2)");

  // k above 31 fails on the first record read whole, and only there.
  EXPECT_THROW(streamed_codes(dir.write("one.fa", ">a\nACGT\n"), 32), Panic);
  streamed_codes(dir.write("none.fa", "\n>\n\n"), 32, &status);
  EXPECT_TRUE(status);
  streamed_codes(dir.write("first_bad.fa", ">a\nA\xff\n"), 32, &status);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().display(), "stream did not contain valid UTF-8");
}

TEST(KmerCountsProbe, FindNamesTheSlotOfEveryCodeAddedAndCountsEachAdd) {
  std::mt19937_64 rng(5);
  KmerCounts counts;
  std::map<std::uint64_t, std::uint32_t> model;
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t code = rng() % 9000;
    counts.add(code);
    ++model[code];
  }
  std::set<std::size_t> slots;
  for (const auto& [code, n] : model) {
    const std::size_t slot = counts.find(code);
    ASSERT_NE(slot, KmerCounts::kNoSlot);
    slots.insert(slot);
    EXPECT_EQ(counts.count(code), n);
  }
  EXPECT_EQ(slots.size(), model.size());
  EXPECT_EQ(counts.find(123456789), KmerCounts::kNoSlot);
  EXPECT_EQ(KmerCounts().find(0), KmerCounts::kNoSlot);
}

TEST(SlotMarksMerge, UnionOfMarks) {
  SlotMarks a(130), b(130);
  a.mark(0);
  a.mark(64);
  b.mark(64);
  b.mark(129);
  a.merge(b);
  EXPECT_EQ(a.count(), 3u);
  EXPECT_TRUE(a.marked(0) && a.marked(64) && a.marked(129));
  EXPECT_FALSE(a.marked(1) || a.marked(128));
}

TEST(FileHits, MarksTheSlotsOfCodesTheFileHolds) {
  Scratch dir;
  const std::string ref = dir.write("ref.fa", ">r\nACGTACGGT\n>s\nTTTTA\n");
  KmerCounts counts;
  rolling_codes("ACGTACGGT", 4, [&](std::uint64_t c, std::size_t) { counts.add(c); });
  rolling_codes("TTTTA", 4, [&](std::uint64_t c, std::size_t) { counts.add(c); });
  // Shares ACGT (twice in the reference) and TTTA, in lower case, plus codes
  // the reference lacks and the reverse complement of CGGT (ACCG).
  const std::string cmp = dir.write("cmp.fa", ">c\nacgtNNNNtttaCCCCACCG\n");
  auto hits = file_hits(cmp, counts, 4);
  ASSERT_TRUE(hits);
  std::set<std::size_t> want;
  for (std::string_view kmer : {"ACGT", "TTTA"}) want.insert(counts.find(whole_codes(kmer, 4).at(0)));
  std::set<std::size_t> got;
  for (std::size_t slot = 0; slot < counts.slot_count(); ++slot)
    if (hits->marked(slot)) got.insert(slot);
  EXPECT_EQ(got, want);

  auto failing = file_hits(dir.write("late.fa", ">c\nACGT\n>d\n\xfe\n"), counts, 4);
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().display(), "stream did not contain valid UTF-8");
  EXPECT_THROW(file_hits(cmp, counts, 32), Panic);
}

}  // namespace
}  // namespace qv
