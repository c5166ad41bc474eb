#include "runtime/pool_workers.hpp"

#include <algorithm>
#include <thread>
#include <utility>

namespace qv::pool {

namespace {

// Set on the pool's own threads: a loop started from a body must not wait
// idle for workers that may all be waiting the same way.
thread_local const WorkerPool* t_owner = nullptr;

std::thread spawn_thread(std::size_t, std::function<void()> worker) { return std::thread(std::move(worker)); }

}  // namespace

WorkerPool::~WorkerPool() { stop_workers(); }

void WorkerPool::start(std::size_t threads) { start(threads, spawn_thread); }

void WorkerPool::start(std::size_t threads, const Spawn& spawn) {
  try {
    for (std::size_t i = 0; i < threads; ++i) {
      // The slot first: once the thread exists, nothing may fail before it
      // is held where stop_workers can join it.
      threads_.emplace_back();
      threads_.back() = spawn(i, [this] { worker_main(); });
    }
  } catch (...) {
    stop_workers();
    throw;
  }
  std::unique_lock lock(mu_);
  started_.wait(lock, [&] { return running_workers_ >= threads; });
}

void WorkerPool::stop_workers() {
  {
    std::lock_guard lock(mu_);
    leaving_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
  std::lock_guard lock(mu_);
  leaving_ = false;
}

std::size_t WorkerPool::running_workers() {
  std::lock_guard lock(mu_);
  return running_workers_;
}

void WorkerPool::worker_main() {
  t_owner = this;
  std::unique_lock lock(mu_);
  ++running_workers_;
  started_.notify_all();
  for (;;) {
    work_.wait(lock, [this] { return leaving_ || !queue_.empty(); });
    if (leaving_) break;
    Loop* loop = queue_.front();
    queue_.pop_front();
    queue_.push_back(loop);
    std::size_t index = 0;
    if (claim(*loop, index)) execute(*loop, index, lock);
  }
  --running_workers_;
}

bool WorkerPool::claim(Loop& loop, std::size_t& index) {
  if (loop.stopped || loop.next >= loop.n) return false;
  index = loop.next++;
  ++loop.running;
  if (loop.next >= loop.n) std::erase(queue_, &loop);
  return true;
}

void WorkerPool::execute(Loop& loop, std::size_t index, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  std::exception_ptr error;
  try {
    (*loop.body)(index);
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  if (error && !loop.error) {
    stop_loop(loop);
    loop.error = error;
  }
  --loop.running;
  // Notified under the lock: the caller may destroy the loop as soon as it
  // can take the lock after seeing it done.
  if (loop.done()) loop.finished.notify_all();
}

void WorkerPool::stop_loop(Loop& loop) {
  if (loop.stopped) return;
  loop.stopped = true;
  std::erase(queue_, &loop);
}

void WorkerPool::run(std::size_t n, const std::function<void(std::size_t)>& body, StopSource* stop) {
  if (n == 0) return;
  Loop loop(body, n);
  std::unique_lock lock(mu_);
  queue_.push_back(&loop);
  work_.notify_all();
  if (t_owner == this) {
    std::size_t index = 0;
    while (!stop_requested(stop) && claim(loop, index)) execute(loop, index, lock);
  }
  if (stop == nullptr) {
    loop.finished.wait(lock, [&] { return loop.done(); });
  } else {
    // The stop poll may take the interpreter lock; never hold mu_ across it.
    while (!loop.finished.wait_for(lock, std::chrono::milliseconds(10), [&] { return loop.done(); })) {
      lock.unlock();
      const bool stopped = stop->check();
      lock.lock();
      if (stopped) stop_loop(loop);
    }
  }
  if (loop.error) std::rethrow_exception(loop.error);
}

}  // namespace qv::pool
