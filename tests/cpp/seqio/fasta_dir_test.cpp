#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "seqio/fasta_dir.hpp"
#include "seqio_fixtures.hpp"

namespace qv {
namespace {

using testing::ScratchDir;

// The directory's own listing order, restricted to `names`.
std::vector<std::string> listing_order(const std::string& dir, const std::set<std::string>& names) {
  std::vector<std::string> paths;
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), ::closedir);
  while (const dirent* e = ::readdir(handle.get())) {
    if (names.contains(e->d_name)) paths.push_back(dir + "/" + e->d_name);
  }
  return paths;
}

TEST(ListFastaFiles, KeepsExactlyTheAcceptedExtensionsInListingOrder) {
  ScratchDir dir;
  const std::set<std::string> accepted{"a.fasta", "b.fna", "f.fas", "g.fa", "..fa", "x.y.fa",
                                       "sp ace.fa"};
  const std::set<std::string> rejected{"c.fa.gz", "d.FA",  "x.Fasta", ".fa",   "e.txt", "noext",
                                       "h.",      "fa",    "i.fa ",   "j.fast", "k.afa"};
  for (const auto& name : accepted) dir.write(name, ">x\nA\n");
  for (const auto& name : rejected) dir.write(name, ">x\nA\n");
  const std::string root = dir.path().string();
  auto files = list_fasta_files(root);
  ASSERT_TRUE(files) << files.error().display();
  EXPECT_EQ(*files, listing_order(root, accepted));
}

TEST(ListFastaFiles, JoinsWithOneSeparator) {
  ScratchDir dir;
  dir.write("a.fa", "");
  auto files = list_fasta_files(dir.path().string() + "/");
  ASSERT_TRUE(files);
  EXPECT_EQ(*files, std::vector<std::string>{dir.path().string() + "/a.fa"});
}

TEST(ListFastaFiles, EmptyDirectoryIsNotAnError) {
  ScratchDir dir;
  dir.write("notes.txt", "x");
  auto files = list_fasta_files(dir.path().string());
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->empty());
  auto loaded = load_sequences_from_directory(dir.path().string());
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->empty());
}

TEST(ListFastaFiles, OpenFailuresAreTheOsErrors) {
  ScratchDir dir;
  const auto file = dir.write("plain.fa", ">a\nA\n");
  struct Case {
    std::string path;
    int code;
    std::string text;
  };
  for (const Case& c : {Case{file, ENOTDIR, "Not a directory (os error 20)"},
                        Case{dir.path().string() + "/missing", ENOENT,
                             "No such file or directory (os error 2)"}}) {
    auto files = list_fasta_files(c.path);
    ASSERT_FALSE(files) << c.path;
    EXPECT_EQ(files.error().os_code(), c.code);
    EXPECT_EQ(files.error().display(), c.text);
    auto loaded = load_sequences_from_directory(c.path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().display(), c.text);
  }
}

TEST(LoadSequences, SubdirectoryWithAcceptedNameIsListedAndFailsTheLoad) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() / "sub.fa");
  dir.write("a.fa", ">a\nAC\n");
  auto files = list_fasta_files(dir.path().string());
  ASSERT_TRUE(files);
  EXPECT_EQ(files->size(), 2u);
  auto loaded = load_sequences_from_directory(dir.path().string());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().os_code(), EISDIR);
  EXPECT_EQ(loaded.error().display(), "Is a directory (os error 21)");
}

TEST(LoadSequences, AllRecordsFileByFileInListingOrder) {
  ScratchDir dir;
  dir.write("one.fa", ">a\nAC\nGT\n>b\nTT\n");
  dir.write("two.fasta", "\n>c\nGG\n");  // a blank first line loses nothing
  dir.write("empty.fna", "");
  dir.write("skip.txt", ">z\nZZ\n");
  const std::string root = dir.path().string();
  std::vector<std::string> expected;
  for (const auto& path : listing_order(root, {"one.fa", "two.fasta", "empty.fna"})) {
    if (path.ends_with("one.fa")) expected.insert(expected.end(), {"a|ACGT", "b|TT"});
    if (path.ends_with("two.fasta")) expected.push_back("c|GG");
  }
  auto loaded = load_sequences_from_directory(root);
  ASSERT_TRUE(loaded) << loaded.error().display();
  std::vector<std::string> got;
  for (const auto& r : *loaded) got.push_back(r.header + "|" + r.sequence);
  EXPECT_EQ(got, expected);
}

TEST(LoadSequences, FirstBadFileFailsTheWholeLoad) {
  ScratchDir dir;
  dir.write("good.fa", ">a\nAC\n");
  dir.write("bad.fa", ">b\nA\xff\n>c\nGG\n");
  auto loaded = load_sequences_from_directory(dir.path().string());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().display(), "stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace qv
