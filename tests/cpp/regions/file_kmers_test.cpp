#include "regions/exclusive_kmers.hpp"
#include "regions/kmer_codes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

std::set<std::uint64_t> contents(const KmerSet& s) {
  std::set<std::uint64_t> out;
  s.for_each([&](std::uint64_t c) { out.insert(c); });
  return out;
}

TEST(FileKmerSet, AllRecordsDistinctCodesAndErrorsAsValues) {
  const fs::path dir = fs::temp_directory_path() / ("qv_file_kmers_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sub.fa");
  const fs::path file = dir / "g.fa";
  // ACGT twice, and a run that does not carry over into the next record.
  std::ofstream(file) << ">a\nACG\nTACGT\n>b\nttt\n";
  auto set = file_kmer_set(file.string(), 3);
  ASSERT_TRUE(set);
  // ACG=6, CGT=27, GTA=44, TAC=49, TTT=63
  EXPECT_EQ(contents(*set), (std::set<std::uint64_t>{6, 27, 44, 49, 63}));

  auto missing = file_kmer_set((dir / "none.fa").string(), 3);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
  auto directory = file_kmer_set((dir / "sub.fa").string(), 3);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().display(), "Is a directory (os error 21)");
  EXPECT_THROW(file_kmer_set(file.string(), 32), Panic);
  fs::remove_all(dir);
}

TEST(SkippedFileWarning, NamesThePathQuoted) {
  // Colour is off: the test's standard output is not a terminal.
  EXPECT_EQ(skipped_file_warning("d/x\"y.fa", IoError::from_errno(13)),
            "    WARNING: Error processing \"d/x\\\"y.fa\": Permission denied (os error 13)");
}

}  // namespace
}  // namespace qv
