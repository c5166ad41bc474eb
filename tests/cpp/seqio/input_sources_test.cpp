// Where input bytes come from: a leading byte order mark, a FIFO whose writer
// comes late or never, a pipe that cannot be read twice, and closed standard
// descriptors.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "seqio/fasta_lines.hpp"
#include "seqio/fasta_reader.hpp"
#include "seqio/rereadable_input.hpp"
#include "seqio/unique_fd.hpp"
#include "seqio_fixtures.hpp"

namespace qv {
namespace {

using testing::drain;
using testing::drain_file;
using testing::ScratchDir;
using Items = std::vector<std::string>;

// As a literal, so that cases are literals too (a hex escape would run on
// into a following A or C).
#define BOM "\xEF\xBB\xBF"

// Turns a line scan into a flat event list: each header becomes ">" plus its text and each body
// line becomes its own text. An open failure yields a single "open error:" entry, and a scan
// failure appends an "error:" entry, so a failure still shows up in the comparison rather than
// being lost.
Items scanned(const std::string& path) {
  auto lines = FastaLines::open(path);
  if (!lines) return {"open error: " + lines.error().display()};
  Items events;
  auto read = lines->scan([&](std::string_view h) { events.push_back(std::string(">").append(h)); },
                          [&](std::string_view b) { events.push_back(std::string(b)); });
  if (!read) events.push_back("error: " + read.error().display());
  return events;
}

TEST(InputSources, ALeadingByteOrderMarkIsSkippedAndOnlyThere) {
  struct Case {
    std::string text;
    Items records;
  };
  // Expected records use drain_file's "header|sequence" form, where a leading "|" means sequence
  // lines before any header. In the double-mark case only the first mark is dropped. The second
  // one stays at the start of the line, so ">a" no longer begins it and the line is body text,
  // joined with "AC" into "|" BOM ">aAC".
  const std::vector<Case> cases = {
      {BOM ">a\nACGT\n", {"a|ACGT"}},
      {BOM, {}},
      {BOM "\n>a\nAC\n", {"a|AC"}},
      {BOM "ACGT\n>b\nT\n", {"|ACGT", "b|T"}},
      // Elsewhere it is text like any other.
      {">a\n" BOM "AC\n", {"a|" BOM "AC"}},
      {">a" BOM "\nAC\n", {"a" BOM "|AC"}},
      // Only one mark is skipped: the second hides the header.
      {BOM BOM ">a\nAC\n", {"|" BOM ">aAC"}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.write("in.fa", c.text);
    EXPECT_EQ(drain_file(path), c.records) << c.text;
    // The line scan sees the same file the reader does.
    Items rebuilt;
    // Folds the scan's events back into records. A header opens "name|", a body line before any
    // header opens a headerless record, and later body lines append to the last record. Both
    // readers can then be checked against the same expected list.
    for (const std::string& event : scanned(path)) {
      if (event.starts_with(">"))
        rebuilt.push_back(event.substr(1) + "|");
      else if (rebuilt.empty())
        rebuilt.push_back("|" + event);
      else
        rebuilt.back() += event;
    }
    EXPECT_EQ(rebuilt, c.records) << c.text;
  }
}

TEST(InputSources, AByteOrderMarkSplitAcrossPipeWritesIsStillSkipped) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Writes one byte at a time with a pause between bytes, so the reader may see the three bytes of
  // the mark in separate reads. Skipping it must then hold up across refills.
  std::thread writer([fd = fds[1]] {
    const std::string text = BOM ">a\nAC\n";
    for (char c : text) {
      (void)!::write(fd, &c, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
  });
  MultiFastaReader reader(fds[0]);
  const Items items = drain(reader);
  writer.join();
  EXPECT_EQ(items, Items{"a|AC"});
}

TEST(InputSources, AFifoWaitsForItsWriterAndIsReadWhole) {
  ScratchDir dir;
  const std::string path = (dir.path() / "late.fa").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // The writer opens the FIFO only after 100 ms, so the reader has to wait for it. The reader must
  // then keep reading until the writer closes, and the whole record must arrive.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int fd = ::open(path.c_str(), O_WRONLY);
    const std::string text = ">late\nACGT\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
  });
  EXPECT_EQ(drain_file(path), Items{"late|ACGT"});
  writer.join();
}

TEST(InputSources, AFifoWithoutAWriterWaitsUntilTheCallIsStopped) {
  ScratchDir dir;
  const std::string path = (dir.path() / "never.fa").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // No writer ever opens this FIFO, so only the stop requested after 100 ms can end the wait in
  // open. The open must then fail with the interrupted error rather than hang.
  StopSource stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  auto reader = MultiFastaReader::open(path, &stop);
  stopper.join();
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().display(), IoError::interrupted().display());
}

TEST(InputSources, APipedInputIsCopiedOnceAndEveryPassReadsItAll) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string text = ">a\nACGT\n>b\nTT\n";
  std::thread writer([&] {
    (void)!::write(fds[1], text.data(), text.size());
    ::close(fds[1]);
  });
  // Opening the pipe through its /proc path gives a source that cannot be read twice. The read end
  // is closed before the passes, so the path RereadableInput returns must be a separate copy
  // holding every byte, and each of the three passes must see both records.
  const std::string pipe_path = "/proc/self/fd/" + std::to_string(fds[0]);
  auto input = RereadableInput::open(pipe_path, nullptr);
  writer.join();
  ::close(fds[0]);
  ASSERT_TRUE(input);
  EXPECT_NE(input->path(), pipe_path);
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(drain_file(input->path()), (Items{"a|ACGT", "b|TT"}));

  ScratchDir dir;
  const std::string file = dir.write("ref.fa", text);
  auto same = RereadableInput::open(file, nullptr);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->path(), file);  // a regular file is read where it is
}

TEST(InputSources, NoFileTakesAClosedStandardDescriptor) {
  ScratchDir dir;
  const std::string path = dir.write("x.fa", ">x\nA\n");
  // Standard input is saved and closed so that descriptor 0 is free and is the lowest number a
  // plain open could take. Both opens must return at least kFirstFreeDescriptor and leave 0
  // closed, which is checked before 0 is restored.
  const int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  ::close(0);
  auto fd = open_descriptor(path, O_RDONLY);
  auto listed = open_descriptor(dir.path().string(), O_RDONLY | O_DIRECTORY);
  const bool zero_still_closed = ::fcntl(0, F_GETFD) < 0;
  ::dup2(saved, 0);
  ::close(saved);
  ASSERT_TRUE(fd);
  ASSERT_TRUE(listed);
  EXPECT_GE(fd->get(), kFirstFreeDescriptor);
  EXPECT_GE(listed->get(), kFirstFreeDescriptor);
  EXPECT_TRUE(zero_still_closed);
  // The opened descriptor must also carry close-on-exec.
  EXPECT_NE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC, 0);
}

}  // namespace
}  // namespace qv
