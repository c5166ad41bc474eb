#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "seqio/fasta_reader.hpp"
#include "seqio_fixtures.hpp"

namespace qv {
namespace {

using testing::drain;
using testing::drain_file;
using testing::ScratchDir;

constexpr std::size_t kBuf = MultiFastaReader::kBufferSize;

TEST(ReaderStream, LineLongerThanBufferWithCharacterAcrossTheBoundary) {
  // Unpadded, the two bytes of U+00E9 land on either side of the first refill.
  const std::string head = ">long\n";
  std::string seq(kBuf - 1 - head.size(), 'A');
  seq += "\u00E9";
  seq += std::string(2 * kBuf + 123, 'c');
  ScratchDir dir;
  for (const std::string pad : {"", "  \u3000"}) {
    const std::string text = head + pad + seq + pad + " \r\n>b\r\nGT";
    EXPECT_EQ(drain_file(dir.write("long.fa", text)),
              (std::vector<std::string>{"long|" + seq, "b|GT"}));
  }
}

TEST(ReaderStream, BadByteBeyondTheBufferFailsOnlyItsLine) {
  std::string text = ">a\n" + std::string(kBuf + 10, 'A') + "\xff" + std::string(kBuf, 'C') +
                     "\nGG\n>b\nTT\n";
  ScratchDir dir;
  EXPECT_EQ(drain_file(dir.write("bad.fa", text)),
            (std::vector<std::string>{"error: stream did not contain valid UTF-8", "|GG", "b|TT"}));
}

// Short lines that lie whole inside a later buffer take the in-place path;
// whether that buffer is ASCII or not, bad bytes there are still caught.
TEST(ReaderStream, ShortLinesInLaterBuffersAreChecked) {
  std::string text;
  std::vector<std::string> expected;
  const std::string line(70, 'C');
  for (std::size_t i = 0; text.size() < 2 * kBuf + kBuf / 2; ++i) {
    const std::string name = std::to_string(i).insert(0, 1, 'r');
    text.append(">").append(name).append("\n").append(line).append("\nGG\n");
    expected.push_back(name + "|" + line + "GG");
  }
  text += ">\u00E9t\u00E9\nA\u20ACC\n>bad\nA\xff" "C\nGG\n>z\nTT\n";
  expected.insert(expected.end(), {"\u00E9t\u00E9|A\u20ACC",
                                   "error: stream did not contain valid UTF-8", "|GG", "z|TT"});
  ScratchDir dir;
  EXPECT_EQ(drain_file(dir.write("late.fa", text)), expected);
}

// Many records of random shape, written with varied line widths, CR LF, blank
// lines and padding, so that headers, line ends and CR LF pairs fall on the
// buffer boundaries in every way.
TEST(ReaderStream, RandomRecordsAcrossManyBufferBoundaries) {
  std::mt19937 rng(12345);
  const std::string alphabet = "ACGTacgtNRY-";
  std::vector<std::string> expected;
  std::string text;
  while (text.size() < 5 * kBuf) {
    const std::string header = "rec" + std::to_string(expected.size()) + " len x";
    std::string seq(rng() % 9000, 'A');
    for (char& c : seq) c = alphabet[rng() % alphabet.size()];
    const std::size_t width = std::vector<std::size_t>{0, 1, 7, 60, 80, 70000}[rng() % 6];
    const std::string eol = rng() % 3 == 0 ? "\r\n" : "\n";
    text += (rng() % 4 == 0 ? " >" : ">") + header + eol;
    for (std::size_t i = 0; i < seq.size(); i += width ? width : seq.size()) {
      const std::string pad = rng() % 5 == 0 ? "\t " : "";
      text += pad + seq.substr(i, width ? width : seq.size()) + pad + eol;
      if (rng() % 50 == 0) text += eol;
    }
    if (rng() % 10 == 0) text += "\n \n";
    expected.push_back(header + "|" + seq);
  }
  ScratchDir dir;
  const auto items = drain_file(dir.write("many.fa", text));
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < items.size(); ++i) ASSERT_EQ(items[i], expected[i]) << "record " << i;
}

TEST(ReaderStream, OpenFailureIsTheOsError) {
  auto reader = MultiFastaReader::open("/nonexistent/qv/x.fa");
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().os_code(), ENOENT);
  EXPECT_EQ(reader.error().display(), "No such file or directory (os error 2)");
}

TEST(ReaderStream, ReadFailureIsYieldedAsTheOsError) {
  ScratchDir dir;
  auto reader = MultiFastaReader::open(dir.path().string());  // a directory opens, but cannot be read
  ASSERT_TRUE(reader);
  auto item = reader->next();
  ASSERT_TRUE(item && !*item);
  EXPECT_EQ(item->error().os_code(), EISDIR);
  EXPECT_EQ(item->error().display(), "Is a directory (os error 21)");
}

TEST(ReaderStream, ClosesItsFileOnDestructionAndSurvivesMoves) {
  ScratchDir dir;
  const int fd = ::open(dir.write("m.fa", ">a\nAC\n>b\nGT\n").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    MultiFastaReader first(fd);
    auto item = first.next();
    ASSERT_TRUE(item && *item);
    EXPECT_EQ((*item)->header, "a");
    MultiFastaReader moved(std::move(first));
    EXPECT_EQ(drain(moved), std::vector<std::string>{"b|GT"});
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

extern "C" void ignore_signal(int) {}

// A read that a signal interrupts must be retried, not reported as an error.
TEST(ReaderStream, RetriesReadInterruptedBySignal) {
  struct sigaction action{};
  struct sigaction previous{};
  action.sa_handler = ignore_signal;
  action.sa_flags = 0;  // no SA_RESTART: the blocked read returns EINTR
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int write_end = fds[1];
  std::vector<std::string> items;
  std::atomic<bool> done{false};
  std::thread reader_thread([&] {
    MultiFastaReader reader(fds[0]);
    items = drain(reader);
    done = true;
  });
  // Interrupt the blocked read repeatedly before any data arrives.
  for (int i = 0; i < 20; ++i) {
    ::pthread_kill(reader_thread.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string text = ">a\nAC\n";
  ASSERT_EQ(::write(write_end, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  for (int i = 0; i < 5; ++i) {
    ::pthread_kill(reader_thread.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(write_end);
  reader_thread.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_TRUE(done);
  EXPECT_EQ(items, std::vector<std::string>{"a|AC"});
}

}  // namespace
}  // namespace qv
