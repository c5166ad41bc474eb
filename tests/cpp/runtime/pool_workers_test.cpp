#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "live_threads.hpp"
#include "runtime/pool_workers.hpp"

namespace {

using qv::pool::WorkerPool;
using qv::testing::NotedThreads;
using qv::testing::still_listed;
using qv::testing::ThreadIds;

// Spawns as std::thread does; each thread notes its id before it runs the worker.
WorkerPool::Spawn noting(NotedThreads& noted) {
  return [&noted](std::size_t, std::function<void()> worker) {
    return std::thread([&noted, worker = std::move(worker)] {
      noted.note_this_thread();
      worker();
    });
  };
}

const std::error_code kRefused = std::make_error_code(std::errc::resource_unavailable_try_again);

TEST(WorkerPoolStart, ARefusedThreadLeavesNoWorkerAndTheNextStartRuns) {
  struct Case {
    std::size_t threads;
    std::size_t refused_at;
    bool workers_waiting;  // the earlier workers wait for work when the refusal comes
  };
  const Case cases[] = {{4, 0, false}, {8, 5, false}, {8, 5, true}, {3, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("thread " + std::to_string(c.refused_at) + " of " + std::to_string(c.threads) +
                 (c.workers_waiting ? ", the others waiting" : ""));
    NotedThreads noted;
    {
      WorkerPool pool;
      const auto refusing = [&](std::size_t i, std::function<void()> worker) {
        if (i == c.refused_at) {
          if (c.workers_waiting) {
            while (pool.running_workers() < i) std::this_thread::yield();
          }
          throw std::system_error(kRefused);
        }
        return noting(noted)(i, std::move(worker));
      };
      try {
        pool.start(c.threads, refusing);
        ADD_FAILURE() << "no exception";
      } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), kRefused);
      }
      EXPECT_EQ(pool.running_workers(), 0u);
      // Every thread made before the refusal was joined, so each noted itself.
      const ThreadIds refused_start = noted.ids();
      EXPECT_EQ(refused_start.size(), c.refused_at);
      EXPECT_EQ(still_listed(refused_start), ThreadIds{});

      // The same object starts afresh and runs loops.
      pool.start(3, noting(noted));
      EXPECT_EQ(pool.running_workers(), 3u);
      EXPECT_EQ(noted.ids().size(), c.refused_at + 3);
      constexpr std::size_t n = 1000;
      std::vector<std::atomic<int>> hits(n);
      pool.run(n, [&](std::size_t i) { ++hits[i]; }, nullptr);
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << i;
    }
    // Destroying the pool joins its workers.
    EXPECT_EQ(still_listed(noted.ids()), ThreadIds{});
  }
}

}  // namespace
