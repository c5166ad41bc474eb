/*
 * Tests listing a directory's FASTA files and loading or counting the records of one file.
 * list_fasta_files is checked for which names it keeps, the order it returns them in, how it joins
 * paths, and the OS errors it reports. load_records and count_records run on the same inputs to
 * show they accept the same records and fail with the same text. Each test writes its files into a
 * fresh ScratchDir.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "seqio/fasta_dir.hpp"
#include "seqio/record_count.hpp"
#include "seqio_fixtures.hpp"

namespace qv {
namespace {

using testing::ScratchDir;

// The directory's own listing order, restricted to `names`.
std::vector<std::string> listing_order(const std::string& dir, const std::set<std::string>& names) {
  std::vector<std::string> paths;
  // closedir is bound as the deleter, so the directory handle closes on return.
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), ::closedir);
  // readdir gives the file system's own order, not a sorted one. "." and ".." drop out because
  // they are not in `names`.
  while (const dirent* e = ::readdir(handle.get())) {
    if (names.contains(e->d_name)) paths.push_back(dir + "/" + e->d_name);
  }
  return paths;
}

TEST(ListFastaFiles, KeepsExactlyTheAcceptedExtensionsInListingOrder) {
  ScratchDir dir;
  // Each kept name has at least one character before a lower-case .fasta, .fna, .fas or .fa
  // ending, and spaces or extra dots do not matter. So "..fa" passes while ".fa", "fa" and "d.FA"
  // do not.
  const std::set<std::string> accepted{"a.fasta", "b.fna", "f.fas", "g.fa", "..fa", "x.y.fa",
                                       "sp ace.fa"};
  const std::set<std::string> rejected{"c.fa.gz", "d.FA",  "x.Fasta", ".fa",   "e.txt", "noext",
                                       "h.",      "fa",    "i.fa ",   "j.fast", "k.afa"};
  for (const auto& name : accepted) dir.write(name, ">x\nA\n");
  for (const auto& name : rejected) dir.write(name, ">x\nA\n");
  const std::string root = dir.path().string();
  auto files = list_fasta_files(root);
  ASSERT_TRUE(files) << files.error().display();
  // Comparing against listing_order checks both which names are kept and that they come back in
  // directory order.
  EXPECT_EQ(*files, listing_order(root, accepted));
}

TEST(ListFastaFiles, JoinsWithOneSeparator) {
  ScratchDir dir;
  dir.write("a.fa", "");
  // The root ends in a slash, and the joined path must still contain a single separator, not "//".
  auto files = list_fasta_files(dir.path().string() + "/");
  ASSERT_TRUE(files);
  EXPECT_EQ(*files, std::vector<std::string>{dir.path().string() + "/a.fa"});
}

TEST(ListFastaFiles, EmptyDirectoryIsNotAnError) {
  ScratchDir dir;
  // The only file has a non-FASTA name, so the listing is empty, and an empty listing still counts
  // as success.
  dir.write("notes.txt", "x");
  auto files = list_fasta_files(dir.path().string());
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->empty());
}

TEST(ListFastaFiles, OpenFailuresAreTheOsErrors) {
  ScratchDir dir;
  const auto file = dir.write("plain.fa", ">a\nA\n");
  struct Case {
    std::string path;
    int code;
    std::string text;
  };
  // A regular file gives ENOTDIR and a missing path gives ENOENT. display gives the system text
  // plus "(os error N)", path is the path that was asked for, and access marks the failure as a
  // listing.
  for (const Case& c : {Case{file, ENOTDIR, "Not a directory (os error 20)"},
                        Case{dir.path().string() + "/missing", ENOENT,
                             "No such file or directory (os error 2)"}}) {
    auto files = list_fasta_files(c.path);
    ASSERT_FALSE(files) << c.path;
    EXPECT_EQ(files.error().os_code(), c.code);
    EXPECT_EQ(files.error().display(), c.text);
    EXPECT_EQ(files.error().path(), c.path);
    EXPECT_EQ(files.error().access(), IoError::Access::List);
  }
}

TEST(LoadRecords, SubdirectoryWithAcceptedNameIsListedAndFailsTheLoad) {
  ScratchDir dir;
  // A directory named like a FASTA file passes the name filter, so the listing holds two entries;
  // it only fails later, when loaded.
  std::filesystem::create_directory(dir.path() / "sub.fa");
  dir.write("a.fa", ">a\nAC\n");
  auto files = list_fasta_files(dir.path().string());
  ASSERT_TRUE(files);
  EXPECT_EQ(files->size(), 2u);
  const std::string sub = (dir.path() / "sub.fa").string();
  // The second argument is the name the error reports, so the error carries "shown.fa" rather than
  // the real path.
  auto loaded = load_records(sub, "shown.fa");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().os_code(), EISDIR);
  EXPECT_EQ(loaded.error().display(), "Is a directory (os error 21)");
  EXPECT_EQ(loaded.error().path(), "shown.fa");
  // Counting the same directory fails with the same text as the load.
  auto counted = count_records(sub);
  ASSERT_FALSE(counted);
  EXPECT_EQ(counted.error().display(), "Is a directory (os error 21)");
}

// The count pass and the load see the same records, and fail the same way.
TEST(LoadRecords, CountAgreesWithTheLoadInEveryLayout) {
  struct Case {
    std::string text;
    std::vector<std::string> records;  // "header|sequence", or the error text
  };
  // The fourth case turns text before the first header into a record with an empty header, and
  // drops the bare ">" record that has no bases. In the last case both calls fail with the same
  // message, and no records are returned at all.
  const std::vector<Case> cases = {
      {">a\nAC\nGT\n>b\nTT\n", {"a|ACGT", "b|TT"}},
      {"\n>c\nGG\n", {"c|GG"}},  // a blank first line loses nothing
      {"", {}},
      {"x\nAC\n>\n>d\nA\n", {"|xAC", "d|A"}},
      {">b\nA\xff\n>c\nGG\n", {"stream did not contain valid UTF-8"}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    // Each case overwrites t.fa, so the folder holds one input at a time.
    const std::string path = dir.write("t.fa", c.text);
    auto loaded = load_records(path, path);
    auto counted = count_records(path);
    std::vector<std::string> got;
    // On success, the count must equal the number of loaded records; on failure, the count must
    // fail with identical display text.
    if (loaded) {
      for (const auto& r : *loaded) got.push_back(r.header + "|" + r.sequence);
      ASSERT_TRUE(counted) << c.text;
      EXPECT_EQ(*counted, loaded->size()) << c.text;
    } else {
      got.push_back(loaded.error().display());
      ASSERT_FALSE(counted) << c.text;
      EXPECT_EQ(counted.error().display(), loaded.error().display());
    }
    EXPECT_EQ(got, c.records) << c.text;
  }
}

}  // namespace
}  // namespace qv
