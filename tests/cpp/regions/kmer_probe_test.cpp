/*
 * Checks the streamed k-mer paths against plain whole-sequence ones. RollingCodes fed in arbitrary
 * pieces must give rolling_codes' codes for the whole string, and for_each_file_code over a file
 * must give what MultiFastaReader yields record by record. Read errors come back as IoStatus
 * values, and SlotMarks::merge must form a union. Seeded mt19937 generators keep every run
 * repeatable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "regions/exclusive_kmers.hpp"
#include "regions/file_codes.hpp"
#include "regions/kmer_codes.hpp"
#include "seqio/fasta_reader.hpp"
#include "../scratch_dir.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

using testing::ScratchDir;

// The default alphabet mixes lower case and N, so case folding and broken runs both occur.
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

// Codes gathered before a failure are still returned; callers that pass a status judge only that
// status.
std::vector<std::uint64_t> streamed_codes(const std::string& path, std::size_t k, IoStatus* status = nullptr) {
  std::vector<std::uint64_t> out;
  IoStatus got = for_each_file_code(path, k, [&](std::uint64_t code) { out.push_back(code); });
  if (status) *status = got;
  return out;
}

TEST(RollingCodes, PiecesGiveTheCodesOfTheWholeAndRecordsDoNotJoin) {
  std::mt19937 rng(3);
  // k=0 and k=31, the smallest and largest accepted, are included.
  for (std::size_t k : {0u, 1u, 5u, 21u, 31u}) {
    const std::string seq = random_bases(rng, 700);
    RollingCodes rolling(k);
    std::vector<std::uint64_t> pieces;
    for (std::size_t at = 0; at < seq.size();) {
      // Piece lengths run from 0 to 39, so empty feeds and k-mers split across several feeds both
      // happen.
      const std::size_t len = std::min<std::size_t>(rng() % 40, seq.size() - at);
      rolling.feed(std::string_view(seq).substr(at, len), [&](std::uint64_t c) { pieces.push_back(c); });
      at += len;
    }
    EXPECT_EQ(pieces, whole_codes(seq, k)) << "k=" << k;
    // Without new_record the tail of seq would join "ACG" and add codes spanning the two.
    rolling.new_record();
    std::vector<std::uint64_t> after;
    rolling.feed("ACG", [&](std::uint64_t c) { after.push_back(c); });
    EXPECT_EQ(after, whole_codes("ACG", k)) << "k=" << k;
  }
  EXPECT_THROW(RollingCodes(32), Panic);
}

TEST(FileCodes, StreamedCodesEqualRecordByRecordCodes) {
  std::mt19937 rng(11);
  // Text before any header must be read as a record on both paths.
  std::string text = "x\nACGTAC\n";  // a record without a header comes first
  for (int r = 0; r < 40; ++r) {
    // Every seventh record has an empty header.
    text += (r % 7 == 0 ? ">\n" : ">r" + std::to_string(r) + "\n");
    const std::string seq = random_bases(rng, rng() % 3000);
    // A width of 5000 exceeds every sequence here (under 3000), so those records sit on one line.
    const std::size_t width = std::vector<std::size_t>{1, 3, 60, 80, 5000}[rng() % 5];
    for (std::size_t i = 0; i < seq.size(); i += width)
      text += (rng() % 6 == 0 ? " \t" : "") + seq.substr(i, width) + (rng() % 5 == 0 ? "\r\n" : "\n");
    if (r % 5 == 0) text += "\n\n";
  }
  ScratchDir dir;
  const std::string path = dir.write("g.fa", text);
  for (std::size_t k : {1u, 4u, 21u, 31u}) EXPECT_EQ(streamed_codes(path, k), reader_codes(path, k)) << k;
}

TEST(FileCodes, ErrorsAndTheLengthLimitAsRecordByRecordReading) {
  ScratchDir dir;
  IoStatus status;
  // The invalid byte is in the second record, so the error is reported after a good first record.
  streamed_codes(dir.write("bad.fa", ">a\nACGT\n>b\nAC\xff\n"), 3, &status);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().display(), "stream did not contain valid UTF-8");
  streamed_codes((dir.path() / "missing.fa").string(), 3, &status);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().display(), "No such file or directory (os error 2)");

  // k above 31 fails on the first record read whole, and only there.
  EXPECT_THROW(streamed_codes(dir.write("one.fa", ">a\nACGT\n"), 32), Panic);
  // The only record is empty and never read whole, so k=32 passes without a panic.
  streamed_codes(dir.write("none.fa", "\n>\n\n"), 32, &status);
  EXPECT_TRUE(status);
  // The bad byte fails the read before the record is whole, so an error, not a panic, results.
  streamed_codes(dir.write("first_bad.fa", ">a\nA\xff\n"), 32, &status);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().display(), "stream did not contain valid UTF-8");
}

TEST(SlotMarksMerge, UnionOfMarks) {
  // 130 slots span three 64-bit words. Slot 64 is marked in both sets yet counts once, giving 3.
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

}  // namespace
}  // namespace qv
