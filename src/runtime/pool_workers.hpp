#pragma once
// The worker threads behind the global pool, and the loops they run.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

#include "runtime/stop.hpp"

namespace qv::pool {

class WorkerPool {
 public:
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts `threads` detached workers and waits until all of them run.
  // False when the system refuses a thread. The workers refer to this object
  // for as long as the process lives, so it must never be destroyed.
  bool start(std::size_t threads);

  // Runs body(i) for i in [0, n) on the workers; the first exception thrown
  // by a body stops the loop and is rethrown once the running bodies end.
  // A stop requested through `stop` (may be null) ends the loop the same way,
  // without an error.
  void run(std::size_t n, const std::function<void(std::size_t)>& body, StopSource* stop);

 private:
  struct Loop {
    Loop(const std::function<void(std::size_t)>& b, std::size_t count) : body(&b), n(count) {}
    const std::function<void(std::size_t)>* body;
    std::size_t n;
    std::size_t next = 0;
    std::size_t running = 0;
    bool stopped = false;
    std::exception_ptr error;
    std::condition_variable finished;
    bool done() const { return (next >= n || stopped) && running == 0; }
  };

  // Under `mu_`: no further index of the loop is handed out.
  void stop_loop(Loop& loop);
  // Under `mu_`: hands out the loop's next index, or false when none is left.
  bool claim(Loop& loop, std::size_t& index);
  // Runs one claimed index; takes `lock` (held on entry and exit) off meanwhile.
  void execute(Loop& loop, std::size_t index, std::unique_lock<std::mutex>& lock);
  void worker_main();

  std::mutex mu_;
  std::condition_variable work_;     // a loop has unclaimed indices
  std::condition_variable started_;  // a worker came up
  std::size_t running_workers_ = 0;
  // Loops with unclaimed indices; each lives on its caller's stack until done.
  // Workers take them in turn, so concurrent callers share the pool.
  std::deque<Loop*> queue_;
};

}  // namespace qv::pool
