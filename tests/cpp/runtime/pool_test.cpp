/*
 * Tests the global worker pool in qv::pool: how its size is chosen from a request, the environment
 * and the machine's parallelism, and how parallel_for runs loops on it. The parallel_for tests
 * share whatever pool this process has. The configure and first-creation tests each run in a child
 * process through EXPECT_EXIT, because the pool can be created only once per process. The children
 * compare the kernel's thread list before and after to count workers, and one limits the address
 * space so that thread creation fails.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "live_threads.hpp"
#include "runtime/panic.hpp"
#include "runtime/pool.hpp"

namespace {

using namespace std::chrono_literals;
using qv::testing::live_threads;
using qv::testing::NotedThreads;
using qv::testing::still_listed;
using qv::testing::threads_once;
using qv::testing::ThreadIds;

// Set to each case's map before effective_size is called; fake_env dereferences it, so it must be
// non-null by then.
thread_local const std::map<std::string, std::string>* t_env = nullptr;

// Looks the name up in the current case's map. An unknown name gives nullptr, and a set name gives
// its stored text, even when that text is empty.
const char* fake_env(const char* name) {
  const auto it = t_env->find(name);
  return it == t_env->end() ? nullptr : it->second.c_str();
}

TEST(PoolSize, EffectiveSizeRule) {
  struct Case {
    std::size_t requested;
    std::map<std::string, std::string> env;
    std::size_t available;
    std::size_t expected;
  };
  // A nonzero request is used as is. Otherwise RAYON_NUM_THREADS is used if it parses as an
  // unsigned count with an optional leading plus. A parsed 0, as in "0" or "+0", means the
  // machine's count and skips RAYON_RS_NUM_CPUS. Empty, spaced, negative or overflowing text falls
  // through to RAYON_RS_NUM_CPUS, which is read the same way, and then to the available
  // parallelism. A 0 there gives 1.
  const Case cases[] = {
      {4, {{"RAYON_NUM_THREADS", "3"}, {"RAYON_RS_NUM_CPUS", "5"}}, 8, 4},
      {0, {{"RAYON_NUM_THREADS", "3"}}, 8, 3},
      {0, {}, 8, 8},
      {0, {}, 0, 1},  // parallelism unknown
      {0, {{"RAYON_NUM_THREADS", "+3"}}, 8, 3},
      {0, {{"RAYON_NUM_THREADS", "0"}, {"RAYON_RS_NUM_CPUS", "5"}}, 8, 8},  // exact 0: machine
      {0, {{"RAYON_NUM_THREADS", "+0"}, {"RAYON_RS_NUM_CPUS", "5"}}, 0, 1},
      {0, {{"RAYON_NUM_THREADS", "x"}, {"RAYON_RS_NUM_CPUS", "5"}}, 8, 5},
      {0, {{"RAYON_NUM_THREADS", ""}, {"RAYON_RS_NUM_CPUS", "5"}}, 8, 5},
      {0, {{"RAYON_NUM_THREADS", " 3"}, {"RAYON_RS_NUM_CPUS", "5"}}, 8, 5},
      {0, {{"RAYON_NUM_THREADS", "-3"}, {"RAYON_RS_NUM_CPUS", "5"}}, 8, 5},
      {0, {{"RAYON_NUM_THREADS", "+"}}, 8, 8},
      {0, {{"RAYON_NUM_THREADS", "99999999999999999999999"}, {"RAYON_RS_NUM_CPUS", "5"}}, 8, 5},
      {0, {{"RAYON_RS_NUM_CPUS", "+6"}}, 8, 6},
      {0, {{"RAYON_RS_NUM_CPUS", "0"}}, 8, 8},
      {0, {{"RAYON_RS_NUM_CPUS", "abc"}}, 0, 1},
  };
  for (const Case& c : cases) {
    t_env = &c.env;
    std::string where = std::to_string(c.requested);
    // Labels each failure with the request and the environment it used.
    for (const auto& [k, v] : c.env) where += " " + k + "='" + v + "'";
    EXPECT_EQ(qv::pool::effective_size(c.requested, fake_env, c.available), c.expected) << where;
  }
}

// Counts bodies running at once.
struct Overlap {
  // Bodies currently between enter and leave.
  std::atomic<int> now{0};
  // Highest value now has reached.
  std::atomic<int> peak{0};
  void enter() {
    const int n = ++now;
    int p = peak.load();
    // Raises peak to n unless another thread already set it higher. A failed compare_exchange_weak
    // reloads p, so the loop stops once peak is at least n.
    while (n > p && !peak.compare_exchange_weak(p, n)) {
    }
  }
  void leave() { --now; }
};

TEST(ParallelFor, EveryIndexOnceOnWorkersOnly) {
  constexpr std::size_t n = 5000;
  std::vector<std::atomic<int>> hits(n);
  std::atomic<bool> ran_on_caller{false};
  Overlap overlap;
  const auto caller = std::this_thread::get_id();
  // Each index must run exactly once, never on the calling thread, and no more bodies may overlap
  // than the pool has workers.
  qv::pool::parallel_for(n, [&](std::size_t i) {
    overlap.enter();
    if (std::this_thread::get_id() == caller) ran_on_caller = true;
    ++hits[i];
    overlap.leave();
  });
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << i;
  EXPECT_FALSE(ran_on_caller.load());
  EXPECT_GE(qv::pool::size(), 1u);
  EXPECT_LE(overlap.peak.load(), static_cast<int>(qv::pool::size()));
  // A count of 0 must run no body; if one ran, abort would end the test process.
  qv::pool::parallel_for(0, [](std::size_t) { std::abort(); });
}

TEST(ParallelFor, ConcurrentCallersEachGetTheirOwnLoop) {
  constexpr int callers = 4;
  std::vector<std::uint64_t> sums(callers);
  std::vector<std::thread> threads;
  for (int c = 0; c < callers; ++c) {
    threads.emplace_back([&, c] {
      std::atomic<std::uint64_t> sum{0};
      // Each caller sums 0 to n-1 for its own n, so a result of n(n-1)/2 (499500 for n of 1000)
      // shows it got all of its own indices and none from another caller's loop.
      qv::pool::parallel_for(1000 + static_cast<std::size_t>(c), [&](std::size_t i) { sum += i; });
      sums[static_cast<std::size_t>(c)] = sum.load();
    });
  }
  for (auto& t : threads) t.join();
  for (int c = 0; c < callers; ++c) {
    const std::uint64_t n = 1000 + static_cast<std::uint64_t>(c);
    EXPECT_EQ(sums[static_cast<std::size_t>(c)], n * (n - 1) / 2) << c;
  }
}

TEST(ParallelFor, ExceptionsReachTheCallerAfterRunningBodiesEnd) {
  std::atomic<int> running{0};
  std::atomic<std::size_t> started{0};
  constexpr std::size_t n = 10000;
  try {
    qv::pool::parallel_for(n, [&](std::size_t i) {
      ++running;
      ++started;
      // The sleep keeps other bodies running while index 0 throws, so the checks below can tell
      // that the caller waits for them.
      std::this_thread::sleep_for(200us);
      --running;
      // Only index 0 throws, and only after it has lowered its own running count.
      if (i == 0) throw qv::Panic("k must be <= 31 for u64 representation");
    });
    ADD_FAILURE() << "no exception";
  } catch (const qv::Panic& e) {
    EXPECT_STREQ(e.what(), "k must be <= 31 for u64 representation");
  }
  EXPECT_EQ(running.load(), 0);   // nothing still runs once the caller resumes
  EXPECT_LT(started.load(), n);   // the rest was skipped

  // A standard exception type passes through with its type intact, not only Panic.
  EXPECT_THROW(qv::pool::parallel_for(10, [](std::size_t i) {
                 if (i == 7) throw std::out_of_range("seven");
               }),
               std::out_of_range);
  // The pool is still usable afterwards.
  std::atomic<int> count{0};
  qv::pool::parallel_for(100, [&](std::size_t) { ++count; });
  EXPECT_EQ(count.load(), 100);
}

TEST(ParallelFor, LoopStartedFromABodyCompletes) {
  std::atomic<int> inner{0};
  qv::pool::parallel_for(8, [&](std::size_t) {
    // Each outer body runs on a worker and waits in its own inner loop, so all 8 by 8, or 64,
    // increments must complete without a deadlock.
    qv::pool::parallel_for(8, [&](std::size_t) { ++inner; });
  });
  EXPECT_EQ(inner.load(), 64);
}

// The global pool is created once per process, so these run in a fresh
// process each (the "threadsafe" style re-executes the test binary).
class PoolProcess : public ::testing::Test {
 protected:
  // The threadsafe style re-executes the binary, so each child starts with no pool, unlike the
  // default forking style.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// _Exit ends the child at once, skipping atexit handlers and static destructors. The reason is
// printed only on failure, and the exit code carries the result to EXPECT_EXIT.
[[noreturn]] void exit_with(bool ok, const std::string& why) {
  if (!ok) std::fprintf(stderr, "%s\n", why.c_str());
  std::_Exit(ok ? 0 : 1);
}

void first_configuration_wins() {
  ::setenv("RAYON_NUM_THREADS", "5", 1);
  // configure(3) is the first call, so the later sizes and the environment's 5 are ignored. The
  // loop must then use at most 3 distinct threads and overlap at most 3 bodies.
  qv::pool::configure(3);
  qv::pool::configure(7);
  qv::pool::configure(0);
  Overlap overlap;
  std::mutex mu;
  std::set<std::thread::id> ids;
  qv::pool::parallel_for(64, [&](std::size_t) {
    overlap.enter();
    // The 2 ms sleep makes bodies overlap, so the peak reflects the worker count.
    std::this_thread::sleep_for(2ms);
    {
      std::lock_guard lock(mu);
      ids.insert(std::this_thread::get_id());
    }
    overlap.leave();
  });
  exit_with(qv::pool::size() == 3 && ids.size() <= 3 && overlap.peak <= 3,
            "size " + std::to_string(qv::pool::size()) + " threads " +
                std::to_string(ids.size()) + " peak " + std::to_string(overlap.peak));
}

void zero_reads_the_environment() {
  ::setenv("RAYON_NUM_THREADS", "3", 1);
  // Before any configure or loop, size reports 0. configure(0) then takes 3 from
  // RAYON_NUM_THREADS.
  const bool before = qv::pool::size() == 0;
  qv::pool::configure(0);
  exit_with(before && qv::pool::size() == 3, "size " + std::to_string(qv::pool::size()));
}

void first_loop_creates_a_default_pool() {
  ::setenv("RAYON_NUM_THREADS", "2", 1);
  std::atomic<int> count{0};
  // A loop before any configure creates the pool at the environment's 2, and the later
  // configure(6) leaves that size unchanged.
  qv::pool::parallel_for(10, [&](std::size_t) { ++count; });
  qv::pool::configure(6);
  exit_with(count == 10 && qv::pool::size() == 2, "size " + std::to_string(qv::pool::size()));
}

// The threads of this process once a first thread has come and gone, so that
// a helper thread a runtime starts along with the first one (TSan has one) is
// among them. That thread gets a small stack: glibc keeps the stacks of ended
// threads for reuse, and one of the default size would let a worker start
// where a test leaves no room for a new stack.
ThreadIds settled_threads() {
  // A noted thread is started and joined, and the snapshot is taken only after still_listed has
  // waited for it to leave the kernel's list.
  NotedThreads first;
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  ::pthread_attr_setstacksize(&attr, 256u << 10);
  pthread_t thread;
  const auto note = [](void* noted) -> void* {
    static_cast<NotedThreads*>(noted)->note_this_thread();
    return nullptr;
  };
  if (::pthread_create(&thread, &attr, note, &first) == 0) ::pthread_join(thread, nullptr);
  ::pthread_attr_destroy(&attr);
  still_listed(first.ids());
  return live_threads();
}

// Returns the Panic message, or "no panic" if call returns normally; any other exception
// propagates.
std::string panic_text(const std::function<void()>& call) {
  try {
    call();
  } catch (const qv::Panic& e) {
    return e.what();
  }
  return "no panic";
}

void a_refused_start_leaves_no_pool() {
  ::setenv("RAYON_NUM_THREADS", "2", 1);
  const ThreadIds before = settled_threads();
  // Leave no address space for a thread stack. (Room for a few would let the
  // sanitizers' own per-thread mappings fail, which they do not survive.)
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  // The first field of statm is the total program size in pages. With 3000 pages of 4096 bytes,
  // the limit becomes 12288000 + 2097152 = 14385152 bytes.
  statm >> pages;
  rlimit saved{};
  ::getrlimit(RLIMIT_AS, &saved);
  // Only the soft limit is tightened; the hard limit is kept, so the saved limit can be restored.
  const rlimit tight{pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (2u << 20), saved.rlim_max};
  ::setrlimit(RLIMIT_AS, &tight);
  // configure must panic with the refusal text and leave no pool.
  const std::string configured = panic_text([] { qv::pool::configure(4); });
  // With no pool, a loop tries again, at the default size.
  const std::string looped = panic_text([] { qv::pool::parallel_for(3, [](std::size_t) {}); });
  // The size stays 0 after both refused starts.
  const std::size_t size_refused = qv::pool::size();
  // Waits until the thread list equals the snapshot again, so any partly started worker must be
  // gone.
  const ThreadIds left = threads_once([&](const ThreadIds& now) { return now == before; });
  ::setrlimit(RLIMIT_AS, &saved);

  // The next call starts the pool at its own size, as a first call would.
  qv::pool::configure(3);
  std::atomic<int> count{0};
  // With the limit restored, configure(3) succeeds as a first call would, and the process must end
  // up holding exactly 3 more threads than the snapshot.
  qv::pool::parallel_for(50, [&](std::size_t) { ++count; });
  const std::string refusal = "The global thread pool has not been initialized.";
  exit_with(configured == refusal && looped == refusal && size_refused == 0 && left == before &&
                qv::pool::size() == 3 && count == 50 && live_threads().size() == before.size() + 3,
            "configure '" + configured + "' loop '" + looped + "' size " + std::to_string(size_refused) +
                " threads " + std::to_string(before.size()) + " -> " + std::to_string(left.size()) + ", then size " +
                std::to_string(qv::pool::size()) + " count " + std::to_string(count) + " threads " +
                std::to_string(live_threads().size()));
}

void concurrent_first_calls_make_one_pool() {
  ::setenv("RAYON_NUM_THREADS", "2", 1);
  const ThreadIds before = settled_threads();
  // The latch of 3 releases all three callers together, so they race to create the pool first.
  std::latch go(3);
  std::atomic<int> count{0};
  std::vector<std::thread> callers;
  callers.emplace_back([&] { go.arrive_and_wait(); qv::pool::configure(3); });
  callers.emplace_back([&] { go.arrive_and_wait(); qv::pool::configure(5); });
  callers.emplace_back([&] {
    go.arrive_and_wait();
    qv::pool::parallel_for(40, [&](std::size_t) { ++count; });
  });
  for (auto& t : callers) t.join();
  // Whichever call wins, the size must be 2 (the loop's default from the environment), 3 or 5.
  const std::size_t n = qv::pool::size();
  // The callers are gone; what stays beside the old threads is the workers.
  const ThreadIds now =
      threads_once([&](const ThreadIds& listed) { return listed.size() == before.size() + n; });
  exit_with((n == 2 || n == 3 || n == 5) && count == 40 && now.size() == before.size() + n,
            "size " + std::to_string(n) + " count " + std::to_string(count) + " threads " +
                std::to_string(before.size()) + " -> " + std::to_string(now.size()));
}

TEST_F(PoolProcess, FirstConfigurationWins) {
  // Exit code 0 means every check in the child held. The empty pattern accepts any stderr output.
  EXPECT_EXIT(first_configuration_wins(), ::testing::ExitedWithCode(0), "");
}

TEST_F(PoolProcess, ZeroReadsTheEnvironment) {
  EXPECT_EXIT(zero_reads_the_environment(), ::testing::ExitedWithCode(0), "");
}

TEST_F(PoolProcess, FirstLoopCreatesADefaultPool) {
  EXPECT_EXIT(first_loop_creates_a_default_pool(), ::testing::ExitedWithCode(0), "");
}

TEST_F(PoolProcess, ARefusedStartLeavesNoThreadAndNoPool) {
  EXPECT_EXIT(a_refused_start_leaves_no_pool(), ::testing::ExitedWithCode(0), "");
}

TEST_F(PoolProcess, ConcurrentFirstCallsMakeOnePool) {
  EXPECT_EXIT(concurrent_first_calls_make_one_pool(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
