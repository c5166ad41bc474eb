#include "regions/contig_scan.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../scratch_dir.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

class ContigScanFiles : public ::testing::Test {
 protected:
  std::string at(const char* name) const { return scratch_.file(name); }
  testing::ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
};

// Reading a directory fails the same way on every attempt: the counting pass
// must stop at that error instead of counting it forever, and the scanning
// pass reports it.
TEST_F(ContigScanFiles, RepeatingReadErrorEndsTheStageWithThatError) {
  fs::create_directories(dir_ / "ref.fa");
  KmerSet set;
  set.insert(6);
  auto got = process_reference_contigs(at("ref.fa"), set, 3, 0, at("r.txt"), at("r.fa"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().display(), "Is a directory (os error 21)");
  // A failed scan leaves no output, and no temporary file, behind.
  EXPECT_FALSE(fs::exists(at("r.txt")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ContigScanFiles, OutputNamingTheReferenceIsRefusedBeforeAnythingIsCreated) {
  std::ofstream(at("ref.fa")) << ">r\nACGT\n";
  KmerSet set;
  auto got = process_reference_contigs(at("ref.fa"), set, 3, 0, at("r.txt"), at("ref.fa"));
  ASSERT_FALSE(got);
  EXPECT_FALSE(fs::exists(at("r.txt")));
  EXPECT_EQ(fs::file_size(at("ref.fa")), 8u);
}

}  // namespace
}  // namespace qv
