/*
 * Checks the text layout of region reports and FASTA records, and how RegionOutputs writes them to
 * disk. format_report_block and format_fasta_records are tested on in-memory ContigRegions values.
 * RegionOutputs is created with a report path and a FASTA path, is fed contigs through
 * write_contig, and replaces the destination files only on commit. The fixture tests run in a
 * scratch directory and count its entries to show that no temporary file remains. Failures are
 * checked for the system message, the path and the access kind they carry.
 */
#include "regions/region_report.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../scratch_dir.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Builds a Region of len copies of base starting at start, so its end is start plus len; for
// example, region(0, 81) spans 0 to 81 and holds 81 'A's.
Region region(std::size_t start, std::size_t len, char base = 'A') {
  return Region{start, start + len, std::string(len, base)};
}

TEST(RegionReport, BlockListsEveryRegionThenAnEmptyLine) {
  // Coordinates print as start-end with a length of end minus start, and each FASTA header appends
  // _region_N_start:end to the contig name. Subsequences are written as given, so lowercase stays
  // lowercase. The third field (20 here) appears in neither output.
  const ContigRegions c1{"c1", {{0, 5, "ACGTA"}, {9, 12, "acg"}}, 20};
  EXPECT_EQ(format_report_block(c1),
            "HEADER: c1\nREGIONS: 2 exclusive regions found\n"
            "\tRegion 1: 0-5 (length: 5)\n\tRegion 2: 9-12 (length: 3)\n\n");
  EXPECT_EQ(format_fasta_records(c1), ">c1_region_1_0:5\nACGTA\n>c1_region_2_9:12\nacg\n");

  // A contig with no regions still gets its header and count lines in the report, but it gets no
  // FASTA record. A space in the name is kept.
  const ContigRegions none{"chr1 plasmid", {}, 3};
  EXPECT_EQ(format_report_block(none), "HEADER: chr1 plasmid\nREGIONS: 0 exclusive regions found\n\n");
  EXPECT_EQ(format_fasta_records(none), "");

  // Only prefixes are compared because the 270-base body wraps over several lines. The count line
  // keeps the plural "regions" even for one region.
  const ContigRegions one{"chr1 plasmid", {{150, 420, std::string(270, 'C')}}, 500};
  EXPECT_TRUE(format_report_block(one).starts_with("HEADER: chr1 plasmid\nREGIONS: 1 exclusive regions found\n"));
  EXPECT_TRUE(format_fasta_records(one).starts_with(">chr1 plasmid_region_1_150:420\n"));
}

TEST(RegionReport, FastaSequenceLinesHoldEightyCharacters) {
  // Sequence bodies wrap at 80 characters, and every line ends in a newline, including a last
  // partial one. An empty sequence gets no body line, and 161 bases give lines of 80, 80 and 1.
  struct Case {
    std::size_t len;
    std::string body;
  };
  const std::string a80(80, 'A');
  const std::vector<Case> cases = {
      {0, ""},
      {1, "A\n"},
      {80, a80 + "\n"},
      {81, a80 + "\nA\n"},
      {160, a80 + "\n" + a80 + "\n"},
      {161, a80 + "\n" + a80 + "\nA\n"},
  };
  for (const Case& c : cases) {
    const ContigRegions contig{"h", {region(0, c.len)}, c.len};
    // The streamed length names the failing case.
    EXPECT_EQ(format_fasta_records(contig), ">h_region_1_0:" + std::to_string(c.len) + "\n" + c.body) << c.len;
  }
}

// Each test gets a fresh scratch directory. dir_ is initialised from scratch_, so it must stay
// declared after it.
class RegionOutputsTest : public ::testing::Test {
 protected:
  // Reads the whole file in binary mode so that contents compare byte for byte.
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Counts the top-level entries of the scratch directory, which shows whether any temporary file
  // was left behind.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  testing::ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
};

TEST_F(RegionOutputsTest, ReplacesBothFilesWholeOnCommitAndKeepsTheEarlierOnesOtherwise) {
  const auto report = dir_ / "r.txt", fasta = dir_ / "r.fa";
  // The stale report is longer than the new one, so an overwrite without truncation would leave a
  // visible tail.
  const std::string stale_report = "stale content that is longer than the new one\n";
  std::ofstream(report) << stale_report;
  std::ofstream(fasta) << "stale\n";
  // The unusual mode lets the test check that replacing the FASTA file keeps the permissions of
  // the file it replaces.
  fs::permissions(fasta, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string block_a = "HEADER: a\nREGIONS: 1 exclusive regions found\n\tRegion 1: 0-3 (length: 3)\n\n";
  // The first pass goes out of scope without commit, and the in-loop check on the second pass
  // shows this left the stale report untouched. Only the committed second pass produces the final
  // contents.
  for (const bool commit : {false, true}) {
    auto out = RegionOutputs::create(report, fasta);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write_contig({"a", {{0, 3, "ACG"}}, 3}));
    // A contig with no regions adds a block to the report but nothing to the FASTA file, as the
    // final FASTA check shows.
    ASSERT_TRUE(out->write_contig({"b", {}, 0}));
    // Nothing reaches the destinations before the scan is whole.
    EXPECT_EQ(slurp(report), stale_report);
    if (commit) {
      ASSERT_TRUE(out->commit());
    }
  }
  EXPECT_EQ(slurp(report), block_a + "HEADER: b\nREGIONS: 0 exclusive regions found\n\n");
  EXPECT_EQ(slurp(fasta), ">a_region_1_0:3\nACG\n");
  EXPECT_EQ(fs::status(fasta).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Only r.txt and r.fa remain, so neither the abandoned run nor the committed one leaves a
  // temporary file.
  EXPECT_EQ(entries(), 2u);  // no temporary file left by either run
}

TEST_F(RegionOutputsTest, ASymbolicLinkKeepsPointingAtTheNewContent) {
  const auto target = dir_ / "real.txt", link = dir_ / "link.txt";
  std::ofstream(target) << "old\n";
  fs::create_symlink(target, link);
  // The symbolic link is passed as the report path. Commit writes the new content into the target
  // and leaves the link itself in place.
  auto out = RegionOutputs::create(link.string(), (dir_ / "r.fa").string());
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->write_contig({"a", {}, 0}));
  ASSERT_TRUE(out->commit());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(target), "HEADER: a\nREGIONS: 0 exclusive regions found\n\n");
}

TEST_F(RegionOutputsTest, CreationFailuresAreThoseOfCreatingThePathAndNameIt) {
  const auto fasta = dir_ / "r.fa";
  // The parent directory does not exist, so creating the report fails. The error carries the
  // system message with its error number, the path as given, and the Write access kind.
  const auto missing = (dir_ / "missing" / "r.txt").string();
  auto bad = RegionOutputs::create(missing, fasta.string());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "No such file or directory (os error 2)");
  EXPECT_EQ(bad.error().path(), missing);
  EXPECT_EQ(bad.error().access(), IoError::Access::Write);

  const auto report = dir_ / "r.txt";
  // A bad FASTA path alone also fails creation, even though the report path is valid.
  auto bad2 = RegionOutputs::create(report.string(), (dir_ / "missing" / "r.fa").string());
  ASSERT_FALSE(bad2);
  fs::create_directories(dir_ / "sub");
  auto bad3 = RegionOutputs::create(report.string(), (dir_ / "sub").string());
  ASSERT_FALSE(bad3);
  EXPECT_EQ(bad3.error().display(), "Is a directory (os error 21)");
  // Only sub is listed, so the failed creations left neither a report nor a temporary file, even
  // where the report path was valid.
  EXPECT_EQ(entries(), 1u);  // only "sub": nothing created, nothing left
}

TEST_F(RegionOutputsTest, WriteFailureIsTheSystemError) {
  // Writes to /dev/full fail with no space left, so the failure surfaces at write_contig even
  // though create succeeded. Systems without the device skip the test.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto out = RegionOutputs::create("/dev/full", (dir_ / "r.fa").string());
  ASSERT_TRUE(out);
  auto written = out->write_contig({"a", {}, 0});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().display(), "No space left on device (os error 28)");
}

}  // namespace
}  // namespace qv
