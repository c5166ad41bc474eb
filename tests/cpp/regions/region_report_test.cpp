#include "regions/region_report.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qv {
namespace {

namespace fs = std::filesystem;

Region region(std::size_t start, std::size_t len, char base = 'A') {
  return Region{start, start + len, std::string(len, base)};
}

TEST(RegionReport, BlockListsEveryRegionThenAnEmptyLine) {
  const ContigRegions c1{"c1", {{0, 5, "ACGTA"}, {9, 12, "acg"}}, 20};
  EXPECT_EQ(format_report_block(c1),
            "HEADER: c1\nREGIONS: 2 exclusive regions found\n"
            "\tRegion 1: 0-5 (length: 5)\n\tRegion 2: 9-12 (length: 3)\n\n");
  EXPECT_EQ(format_fasta_records(c1), ">c1_region_1_0:5\nACGTA\n>c1_region_2_9:12\nacg\n");

  const ContigRegions none{"chr1 plasmid", {}, 3};
  EXPECT_EQ(format_report_block(none), "HEADER: chr1 plasmid\nREGIONS: 0 exclusive regions found\n\n");
  EXPECT_EQ(format_fasta_records(none), "");

  const ContigRegions one{"chr1 plasmid", {{150, 420, std::string(270, 'C')}}, 500};
  EXPECT_TRUE(format_report_block(one).starts_with("HEADER: chr1 plasmid\nREGIONS: 1 exclusive regions found\n"));
  EXPECT_TRUE(format_fasta_records(one).starts_with(">chr1 plasmid_region_1_150:420\n"));
}

TEST(RegionReport, FastaSequenceLinesHoldEightyCharacters) {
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
    EXPECT_EQ(format_fasta_records(contig), ">h_region_1_0:" + std::to_string(c.len) + "\n" + c.body) << c.len;
  }
}

class RegionOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv_region_outputs_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
};

TEST_F(RegionOutputsTest, WritesBothFilesContigByContigAndTruncatesOldContent) {
  const auto report = dir_ / "r.txt", fasta = dir_ / "r.fa";
  std::ofstream(report) << "stale content that is longer than the new one\n";
  std::ofstream(fasta) << "stale\n";
  {
    auto out = RegionOutputs::create(report, fasta);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write_contig({"a", {{0, 3, "ACG"}}, 3}));
    // Written as the scan goes, not held back until the end.
    EXPECT_EQ(slurp(report), "HEADER: a\nREGIONS: 1 exclusive regions found\n\tRegion 1: 0-3 (length: 3)\n\n");
    ASSERT_TRUE(out->write_contig({"b", {}, 0}));
  }
  EXPECT_EQ(slurp(report),
            "HEADER: a\nREGIONS: 1 exclusive regions found\n\tRegion 1: 0-3 (length: 3)\n\n"
            "HEADER: b\nREGIONS: 0 exclusive regions found\n\n");
  EXPECT_EQ(slurp(fasta), ">a_region_1_0:3\nACG\n");
}

TEST_F(RegionOutputsTest, ReportFailureLeavesFastaUntouchedFastaFailureLeavesEmptyReport) {
  const auto fasta = dir_ / "r.fa";
  auto bad = RegionOutputs::create((dir_ / "missing" / "r.txt").string(), fasta.string());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(fasta));

  const auto report = dir_ / "r.txt";
  auto bad2 = RegionOutputs::create(report.string(), (dir_ / "missing" / "r.fa").string());
  ASSERT_FALSE(bad2);
  EXPECT_TRUE(fs::exists(report));
  EXPECT_EQ(fs::file_size(report), 0u);
}

TEST_F(RegionOutputsTest, WriteFailureIsTheSystemError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto out = RegionOutputs::create("/dev/full", (dir_ / "r.fa").string());
  ASSERT_TRUE(out);
  auto written = out->write_contig({"a", {}, 0});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().display(), "No space left on device (os error 28)");
}

}  // namespace
}  // namespace qv
