#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/panic.hpp"
#include "runtime/pool.hpp"

namespace {

using namespace std::chrono_literals;

thread_local const std::map<std::string, std::string>* t_env = nullptr;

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
    for (const auto& [k, v] : c.env) where += " " + k + "='" + v + "'";
    EXPECT_EQ(qv::pool::effective_size(c.requested, fake_env, c.available), c.expected) << where;
  }
}

// Counts bodies running at once.
struct Overlap {
  std::atomic<int> now{0};
  std::atomic<int> peak{0};
  void enter() {
    const int n = ++now;
    int p = peak.load();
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
  qv::pool::parallel_for(0, [](std::size_t) { std::abort(); });
}

TEST(ParallelFor, ConcurrentCallersEachGetTheirOwnLoop) {
  constexpr int callers = 4;
  std::vector<std::uint64_t> sums(callers);
  std::vector<std::thread> threads;
  for (int c = 0; c < callers; ++c) {
    threads.emplace_back([&, c] {
      std::atomic<std::uint64_t> sum{0};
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
      std::this_thread::sleep_for(200us);
      --running;
      if (i == 0) throw qv::Panic("k must be <= 31 for u64 representation");
    });
    ADD_FAILURE() << "no exception";
  } catch (const qv::Panic& e) {
    EXPECT_STREQ(e.what(), "k must be <= 31 for u64 representation");
  }
  EXPECT_EQ(running.load(), 0);   // nothing still runs once the caller resumes
  EXPECT_LT(started.load(), n);   // the rest was skipped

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
    qv::pool::parallel_for(8, [&](std::size_t) { ++inner; });
  });
  EXPECT_EQ(inner.load(), 64);
}

// The global pool is created once per process, so these run in a fresh
// process each (the "threadsafe" style re-executes the test binary).
class PoolProcess : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

[[noreturn]] void exit_with(bool ok, const std::string& why) {
  if (!ok) std::fprintf(stderr, "%s\n", why.c_str());
  std::_Exit(ok ? 0 : 1);
}

void first_configuration_wins() {
  ::setenv("RAYON_NUM_THREADS", "5", 1);
  qv::pool::configure(3);
  qv::pool::configure(7);
  qv::pool::configure(0);
  Overlap overlap;
  std::mutex mu;
  std::set<std::thread::id> ids;
  qv::pool::parallel_for(64, [&](std::size_t) {
    overlap.enter();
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
  const bool before = qv::pool::size() == 0;
  qv::pool::configure(0);
  exit_with(before && qv::pool::size() == 3, "size " + std::to_string(qv::pool::size()));
}

void first_loop_creates_a_default_pool() {
  ::setenv("RAYON_NUM_THREADS", "2", 1);
  std::atomic<int> count{0};
  qv::pool::parallel_for(10, [&](std::size_t) { ++count; });
  qv::pool::configure(6);
  exit_with(count == 10 && qv::pool::size() == 2, "size " + std::to_string(qv::pool::size()));
}

void threads_that_cannot_start() {
  // Leave no address space for thread stacks.
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (2u << 20);
  const rlimit lim{limit, limit};
  ::setrlimit(RLIMIT_AS, &lim);
  qv::pool::configure(4);  // the failure is not reported here
  int panics = 0;
  for (int round = 0; round < 2; ++round) {
    try {
      qv::pool::parallel_for(3, [](std::size_t) {});
    } catch (const qv::Panic& e) {
      if (std::string(e.what()) == "The global thread pool has not been initialized.") ++panics;
    }
  }
  exit_with(panics == 2 && qv::pool::size() == 0, "panics " + std::to_string(panics));
}

TEST_F(PoolProcess, FirstConfigurationWins) {
  EXPECT_EXIT(first_configuration_wins(), ::testing::ExitedWithCode(0), "");
}

TEST_F(PoolProcess, ZeroReadsTheEnvironment) {
  EXPECT_EXIT(zero_reads_the_environment(), ::testing::ExitedWithCode(0), "");
}

TEST_F(PoolProcess, FirstLoopCreatesADefaultPool) {
  EXPECT_EXIT(first_loop_creates_a_default_pool(), ::testing::ExitedWithCode(0), "");
}

TEST_F(PoolProcess, ThreadsThatCannotStartMakeEveryLoopPanic) {
  EXPECT_EXIT(threads_that_cannot_start(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
