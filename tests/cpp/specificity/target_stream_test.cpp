// Targets read file by file against the same targets evaluated together, and
// where a bad file stops the check.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "runtime/pool.hpp"
#include "seqio/fasta_dir.hpp"
#include "random_sequences.hpp"
#include "../scratch_dir.hpp"
#include "specificity/check_stages.hpp"
#include "specificity/letter_case.hpp"
#include "specificity/reverse_complement.hpp"
#include "specificity/target_stream.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Before each test, the fixture configures the runtime pool with 2 and gives the test its own
// scratch directory.
class TargetStream : public ::testing::Test {
 protected:
  void SetUp() override { pool::configure(2); }

  std::string write(const std::string& name, const std::vector<SeqRecord>& records) const {
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    // Each record is written as one '>' header line and one unwrapped sequence line.
    for (const SeqRecord& r : records) out << '>' << r.header << '\n' << r.sequence << '\n';
    return path;
  }
  std::string write_bytes(const std::string& name, const std::string& bytes) const {
    return scratch_.write(name, bytes);
  }
  testing::ScratchDir scratch_;
  // dir_ is declared after scratch_, so scratch_ is already constructed when its path is taken;
  // swapping the two would read an unbuilt member.
  const fs::path dir_ = scratch_.path();
};

// Copies of each region in several files, some reverse-complemented, some
// mutated, some soft-masked, and exact ties across files (the earliest file
// must win them), against files of one to three records and an empty one.
TEST_F(TargetStream, FileByFileGivesExactlyWhatAllTargetsTogetherGive) {
  std::mt19937_64 rng(2027);
  std::vector<std::vector<SeqRecord>> files(5);
  // Files 0 to 4 get 1, 2, 3, 0 and 2 records, so file 3 is the empty one and there are 8 records
  // of 3000 letters in all.
  for (std::size_t f = 0; f < files.size(); ++f)
    for (std::size_t r = 0; r < f % 3 + (f == 3 ? 0 : 1); ++r)
      files[f].push_back({std::string("f").append(std::to_string(f)).append("r").append(std::to_string(r)),
                          random_text(rng, 3000)});
  std::vector<PrimerCandidate> candidates;
  for (int c = 0; c < 12; ++c) {
    const std::size_t m = std::vector<std::size_t>{12, 40, 120, 260}[c % 4];
    std::string region = random_text(rng, m);
    for (int copy = 0; copy < 3; ++copy) {
      auto& file = files[rng() % files.size()];
      // A copy aimed at the empty file is dropped, so a region can end up with fewer than three
      // copies.
      if (file.empty()) continue;
      std::string piece = region;
      // For regions over 20 letters, copies after the first get one letter set to 'T', which may
      // leave them unchanged; the 12-letter regions differ only in orientation and case.
      if (copy > 0 && m > 20) piece[rng() % m] = 'T';
      if (copy == 1) piece = reverse_complement(piece);
      if (copy == 2) soft_mask(rng, piece, 2, m / 2 + 1);
      std::string& t = file[rng() % file.size()].sequence;
      // The insert point is below the record's size, never past its end, and the record is never
      // empty.
      t.insert(rng() % t.size(), piece);
    }
    // The primers are the first and last min(20, m) letters of the region, so the shortest regions
    // have 12-letter primers.
    const std::size_t primer = std::min<std::size_t>(20, m);
    candidates.push_back({std::to_string(c), region, 0, m, region.substr(0, primer), region.substr(m - primer), 0,
                          m - 1});
  }
  std::vector<std::string> paths;
  std::vector<SeqRecord> together;
  for (std::size_t f = 0; f < files.size(); ++f) {
    paths.push_back(write(std::string("t").append(std::to_string(f)).append(".fa"), files[f]));
    together.insert(together.end(), files[f].begin(), files[f].end());
  }
  // Only the in-memory reference is folded; the files keep their lower-case stretches, so the
  // stream has to reach the same partials from raw text.
  fold_targets(together);
  for (const double threshold : {80.0, 95.0}) {
    const auto expected = evaluate_all_partials(candidates, together, threshold, 2, kDefaultPenaltyWeights, nullptr);
    // Counting is redone for each threshold, and its record count must match the 8 records held in
    // memory.
    auto counted = count_target_files(paths, nullptr);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->records, together.size());
    // Every file alone, files two or three at a time, all of them at once.
    for (const std::size_t group_limit : {std::size_t{1}, std::size_t{5000}, kTargetGroupBases}) {
      auto streamed = stream_partials(candidates, counted->files, threshold, 2, kDefaultPenaltyWeights, nullptr,
                                      nullptr, group_limit);
      ASSERT_TRUE(streamed);
      EXPECT_EQ(streamed->target_count, together.size());
      ASSERT_EQ(streamed->partials.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(streamed->partials[i], expected[i])
            << "threshold " << threshold << ", group " << group_limit << ", candidate " << i;
    }
  }
}

// A bad file fails the counting pass wherever it lies, naming itself, and
// the stream names it too.
TEST_F(TargetStream, ABadFileFailsTheCountFirstInTheMiddleOrLast) {
  // The byte 0xFF never occurs in UTF-8, so this file fails at its second line wherever it sits in
  // the list.
  const std::string bad = write_bytes("bad.fa", ">b\nA\xff\n");
  const std::string good1 = write("g1.fa", {{"a", "ACGT"}});
  const std::string good2 = write("g2.fa", {{"c", "GGTT"}});
  for (const auto& paths : {std::vector<std::string>{bad, good1, good2}, std::vector<std::string>{good1, bad, good2},
                            std::vector<std::string>{good1, good2, bad}}) {
    auto counted = count_target_files(paths, nullptr);
    ASSERT_FALSE(counted);
    EXPECT_EQ(counted.error().display(), "stream did not contain valid UTF-8");
    EXPECT_EQ(counted.error().path(), bad);
  }
  std::vector<RereadableInput> files;
  // open is dereferenced unchecked, so opening the bad file is expected to succeed; its invalid
  // byte only shows up when stream_partials reads it.
  for (const auto& path : {good1, bad}) files.push_back(*RereadableInput::open(path, nullptr));
  const std::vector<PrimerCandidate> one = {{"c", "ACGTACGTACGT", 0, 12, "ACG", "CGT", 0, 11}};
  auto streamed = stream_partials(one, files, 80.0, 2, kDefaultPenaltyWeights, nullptr, nullptr, 1);
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error().path(), bad);
}

}  // namespace
}  // namespace qv
