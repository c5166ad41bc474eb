#include "regions/exclusive_kmers.hpp"
#include "regions/reference_kmers.hpp"
#include "regions/kmer_codes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "../scratch_dir.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(ReferenceKmersFile, AllRecordsDistinctCodesAndErrorsAsValues) {
  const testing::ScratchDir scratch;
  const fs::path& dir = scratch.path();
  fs::create_directories(dir / "sub.fa");
  const fs::path file = dir / "g.fa";
  // ACGT twice, and a run that does not carry over into the next record.
  std::ofstream(file) << ">a\nACG\nTACGT\n>b\nttt\n";
  auto counted = ReferenceKmers::count(file.string(), 3);
  ASSERT_TRUE(counted);
  EXPECT_EQ(counted->distinct(), 5u);
  EXPECT_EQ(counted->count_at_most(1), 3u);  // ACG and CGT twice
  // ACG=6, CGT=27, GTA=44, TAC=49, TTT=63, in order of first position
  EXPECT_EQ(counted->unmarked_candidates(2, SlotMarks(counted->position_count())),
            (std::vector<std::uint64_t>{6, 27, 44, 49, 63}));

  auto missing = ReferenceKmers::count((dir / "none.fa").string(), 3);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
  auto directory = ReferenceKmers::count((dir / "sub.fa").string(), 3);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().display(), "Is a directory (os error 21)");
  EXPECT_THROW(ReferenceKmers::count(file.string(), 32), Panic);

  auto hits = counted->file_hits((dir / "sub.fa").string());
  ASSERT_FALSE(hits);
  EXPECT_EQ(hits.error().display(), "Is a directory (os error 21)");
}

TEST(SkippedFileWarning, NamesThePathQuoted) {
  // Colour is off: the test's standard output is not a terminal.
  EXPECT_EQ(skipped_file_warning("d/x\"y.fa", IoError::from_errno(13)),
            "    WARNING: Error processing \"d/x\\\"y.fa\": Permission denied (os error 13)");
}

}  // namespace
}  // namespace qv
