#pragma once
// The worker threads behind the global pool, and the loops they run.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/stop.hpp"

namespace qv::pool {

class WorkerPool {
 public:
  // Makes the thread for the index-th worker, which runs `worker`; throws
  // std::system_error when the system refuses it, as std::thread does.
  using Spawn = std::function<std::thread(std::size_t index, std::function<void()> worker)>;

  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Stops and joins the workers; no loop may be running. (The process-wide
  // pool is never destroyed: exit does not wait for its workers.)
  ~WorkerPool();

  // Starts `threads` workers (each through `spawn`, std::thread by default)
  // and waits until all of them run. When a thread cannot be made, the ones
  // already started are stopped and joined and the error is rethrown: the
  // pool is then as new, and start may be called again.
  void start(std::size_t threads);
  void start(std::size_t threads, const Spawn& spawn);

  // Workers whose thread function has been entered and not yet left.
  std::size_t running_workers();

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
  // Wakes every worker to leave and joins its thread.
  void stop_workers();

  std::vector<std::thread> threads_;  // used only by the thread that starts or destroys the pool
  std::mutex mu_;
  std::condition_variable work_;     // a loop has unclaimed indices, or the workers are to leave
  std::condition_variable started_;  // a worker came up
  std::size_t running_workers_ = 0;
  bool leaving_ = false;  // the workers are to return
  // Loops with unclaimed indices; each lives on its caller's stack until done.
  // Workers take them in turn, so concurrent callers share the pool.
  std::deque<Loop*> queue_;
};

}  // namespace qv::pool
