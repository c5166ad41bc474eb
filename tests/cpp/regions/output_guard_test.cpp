/*
 * Checks check_output_paths, which compares the reference and the two output paths. Outputs
 * reaching the reference by the same path, a hard link, a symlink or a "." component are refused
 * in either position, with a non-OS error quoting the path. Two outputs naming one file are
 * refused whether or not it exists, and paths that cannot be resolved are accepted. Each test gets
 * a fresh scratch folder holding an 8-byte reference.
 */
#include "regions/output_guard.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../scratch_dir.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

class OutputGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ref_ = at("ref.fa");
    std::ofstream(ref_) << ">r\nACGT\n";
  }
  std::string at(const char* name) const { return scratch_.file(name); }
  testing::ScratchDir scratch_;
  // Initialised after scratch_ because scratch_ is declared first.
  const fs::path dir_ = scratch_.path();
  std::string ref_;
};

TEST_F(OutputGuardTest, RefusesAnyOutputThatIsTheReference) {
  fs::create_hard_link(ref_, at("hard.fa"));
  fs::create_symlink(ref_, at("soft.fa"));
  const std::string dotted = (dir_ / "." / "ref.fa").string();
  for (const std::string& clash : {ref_, at("hard.fa"), at("soft.fa"), dotted}) {
    auto as_report = check_output_paths(ref_, clash, at("out.fa"));
    ASSERT_FALSE(as_report) << clash;
    EXPECT_NE(as_report.error().display().find("\"" + clash + "\""), std::string::npos);
    EXPECT_FALSE(as_report.error().is_os_error());
    EXPECT_FALSE(check_output_paths(ref_, at("out.txt"), clash)) << clash;
  }
  // The reference's first line is intact after all the refusals.
  std::ifstream in(ref_);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, ">r");
}

TEST_F(OutputGuardTest, RefusesTwoOutputsNamingOneFileExistingOrNot) {
  EXPECT_FALSE(check_output_paths(ref_, at("out.txt"), at("out.txt")));
  // Neither path exists yet, yet the "." spelling is still caught.
  EXPECT_FALSE(check_output_paths(ref_, at("out.txt"), (dir_ / "." / "out.txt").string()));
  std::ofstream(at("old.txt")) << "x";
  fs::create_hard_link(at("old.txt"), at("old_link.txt"));
  EXPECT_FALSE(check_output_paths(ref_, at("old.txt"), at("old_link.txt")));
}

TEST_F(OutputGuardTest, AcceptsDistinctOutputsAndLeavesUnresolvablePathsToCreation) {
  EXPECT_TRUE(check_output_paths(ref_, at("out.txt"), at("out.fa")));
  // A missing reference or output folder is accepted here.
  EXPECT_TRUE(check_output_paths(at("missing.fa"), at("out.txt"), at("out.fa")));
  EXPECT_TRUE(check_output_paths(ref_, at("no/dir/out.txt"), at("no/dir/out.fa")));
  EXPECT_TRUE(check_output_paths(ref_, "", ""));
}

}  // namespace
}  // namespace qv
