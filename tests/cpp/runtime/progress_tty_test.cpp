// The display as it reaches a real terminal: each scenario runs in a child
// whose standard error is a pseudo-terminal, and the bytes read from the
// master side are replayed on a model screen.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "runtime/console.hpp"
#include "runtime/progress.hpp"
#include "screen.hpp"

namespace {

using namespace std::chrono_literals;

// Same scan template as the template tests, so the drawn bar can be matched against the same
// expected text.
constexpr const char* kScan =
    "    {prefix:.bold}  [{elapsed_precise}] {bar:35.cyan/blue} {pos:>5}/{len} contigs  {eta} "
    "remaining";
const std::vector<std::string> kTicks{"-", "\\", "|", "/"};

// Runs `scenario` in a child on a pty `cols` wide (standard output sent to
// /dev/null) and returns everything written to the terminal.
std::string run_on_pty(unsigned short cols, const std::function<void()>& scenario) {
  winsize ws{};
  // The child's display reads its width from this window size, so cols decides where lines wrap.
  ws.ws_col = cols;
  ws.ws_row = 24;
  int master = -1;
  // Flushing first leaves the child no buffered test output that it could write a second time.
  std::fflush(nullptr);
  // forkpty makes the slave the child's standard streams; the child then points stdout at
  // /dev/null, leaving only stderr on the master.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return "forkpty failed";
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    // After the scenario the child leaves with _exit, so the forked copy of the test process runs
    // no exit handlers or static destructors.
    scenario();
    ::_exit(0);
  }
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the slave
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  // A nonzero status means the scenario chose its own exit code, such as 3 in the threaded test.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return out;
}

std::string strip_colour(const std::string& s) {
  // Only SGR colour codes go; cursor moves and erases remain, so positions in the stripped text
  // still follow the raw bytes.
  return std::regex_replace(s, std::regex("\x1b\\[[0-9;]*m"), "");
}

std::vector<std::string> final_screen(const std::string& bytes, std::size_t cols) {
  // Replays the bytes with wrapping and cursor movement, giving what a user would finally see,
  // with trailing blanks and empty rows dropped.
  qv::testing::Screen screen(cols);
  screen.feed(bytes);
  return screen.rows();
}

TEST(Terminal, BarDrawsThenClearsBelowAPrintedLine) {
  const std::string bytes = run_on_pty(80, [] {
    auto bar = qv::Progress::bar(10, kScan, "=>-");
    bar.set_prefix("Scanning  ");
    bar.inc(5);
    bar.println("note above");
    bar.finish_and_clear();
  });
  const std::string plain = strip_colour(bytes);
  EXPECT_NE(plain.find("    Scanning    [00:00:00] " + std::string(17, '=') + ">" +
                       std::string(17, '-') + "     5/10 contigs"),
            std::string::npos)
      << plain;
  // The bar took two rows of 80 columns; clearing must erase both.
  EXPECT_EQ(final_screen(bytes, 80), std::vector<std::string>{"note above"});
}

TEST(Terminal, ReleaseLeavesTheBarFullAndLaterOutputBelow) {
  const std::string bytes = run_on_pty(120, [] {
    {
      auto bar = qv::Progress::bar(10, kScan, "=>-");
      bar.set_prefix("Scanning  ");
      bar.inc(3);
    }
    // The bar is dropped without finishing; the final screen shows it full at 10/10 with the later
    // output on the next row.
    qv::print_stderr("after\n");
  });
  const auto rows = final_screen(bytes, 120);
  ASSERT_EQ(rows.size(), 2u) << strip_colour(bytes);
  EXPECT_NE(rows[0].find(std::string(35, '=') + "    10/10 contigs  0s remaining"),
            std::string::npos)
      << rows[0];
  EXPECT_EQ(rows[1], "after");
}

TEST(Terminal, SpinnerTicksThenShowsTheSlash) {
  const std::string bytes = run_on_pty(80, [] {
    auto spinner = qv::Progress::spinner("{spinner:.cyan} {msg}", kTicks);
    spinner.set_message("Reading\tref");
    spinner.enable_steady_tick(20ms);
    std::this_thread::sleep_for(300ms);
    spinner.finish_with_message("Done");
  });
  const std::string plain = strip_colour(bytes);
  std::string seen;
  // The tab in "Reading\tref" is drawn as eight spaces.
  const std::string msg = " Reading        ref";
  for (std::size_t at = plain.find(msg); at != std::string::npos; at = plain.find(msg, at + 1)) {
    ASSERT_GT(at, 0u);
    // The character just before each drawn message is the spinner glyph for that frame.
    const char glyph = plain[at - 1];
    EXPECT_NE(std::string("-\\|").find(glyph), std::string::npos) << glyph;
    if (seen.find(glyph) == std::string::npos) seen += glyph;
  }
  // Ticking every 20 ms for 300 ms must show all three running glyphs, first seen in order -\|,
  // and never the finished "/".
  EXPECT_EQ(seen, "-\\|") << plain;
  EXPECT_EQ(final_screen(bytes, 80), std::vector<std::string>{"/ Done"});
}

TEST(Terminal, ManyThreadsAdvanceOneBar) {
  const std::string bytes = run_on_pty(100, [] {
    auto bar = qv::Progress::bar(40000, "{pos}/{len} {msg}", "#>-");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      // Each thread holds its own copy of the bar; the copies share one position, as the final
      // check for 40000 shows.
      threads.emplace_back([bar, t]() mutable {
        for (int i = 0; i < 10000; ++i) {
          bar.inc();
          // Prints at i = 0, 2500, 5000 and 7500, so four threads leave 16 lines above the bar, 17
          // rows in all.
          if (i % 2500 == 0) bar.println("thread " + std::to_string(t) + " at " + std::to_string(i));
        }
      });
    }
    for (auto& th : threads) th.join();
    // Exit code 3 marks lost increments, which the parent's status check turns into a failure.
    if (bar.position() != 40000) ::_exit(3);
    bar.finish_with_message("all");
  });
  const auto rows = final_screen(bytes, 100);
  ASSERT_EQ(rows.size(), 17u);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const std::string& r) { return r.rfind("thread ", 0) == 0; }),
            16);
  EXPECT_EQ(rows.back(), "40000/40000 all");
}

TEST(NotATerminal, NothingIsWrittenToStandardError) {
  // mkstemp replaces the XXXXXX suffix and opens a fresh file for each stream.
  char err_path[] = "/tmp/qv_progress_errXXXXXX";
  char out_path[] = "/tmp/qv_progress_outXXXXXX";
  const int err_fd = ::mkstemp(err_path);
  const int out_fd = ::mkstemp(out_path);
  ASSERT_GE(err_fd, 0);
  ASSERT_GE(out_fd, 0);
  // The child must not inherit unwritten test output: some runtimes (TSan's
  // _exit) flush stdio on the way out.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(err_fd, 2);
    ::dup2(out_fd, 1);
    auto bar = qv::Progress::bar(3, kScan, "=>-");
    // With stderr redirected to a file the bar must report that it is not drawn; exit code 4 marks
    // otherwise.
    if (bar.is_drawn()) ::_exit(4);
    bar.set_prefix("Scanning  ");
    bar.inc(2);
    // Even println text must stay off stderr when it is no terminal, as the empty file check
    // requires.
    bar.println("lost line");
    // Finishing moves the position from 2 to the length 3; the exit code checks this, giving 5
    // otherwise.
    bar.finish_with_message("x");
    auto spinner = qv::Progress::spinner("{spinner} {msg}", kTicks);
    spinner.enable_steady_tick(5ms);
    std::this_thread::sleep_for(30ms);
    // Plain output to stdout must still arrive unchanged.
    qv::print_stdout("message still here\n");
    ::_exit(bar.position() == 3 ? 0 : 5);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  auto slurp = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_EQ(slurp(err_path), "");
  EXPECT_EQ(slurp(out_path), "message still here\n");
  ::close(err_fd);
  ::close(out_fd);
  ::unlink(err_path);
  ::unlink(out_path);
}

}  // namespace
