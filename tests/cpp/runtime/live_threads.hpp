#pragma once
// The threads of this process as the kernel lists them, for tests that check
// that no thread is left behind.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace qv::testing {

using ThreadIds = std::set<pid_t>;

inline ThreadIds live_threads() {
  ThreadIds ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  return ids;
}

// Lists the threads until `settled` holds for the listing, and returns the
// last one. A joined thread can stay listed for a moment while the kernel
// finishes its exit; a thread left running stays for good, so the polling
// only keeps a broken pool from hanging the test.
inline ThreadIds threads_once(const std::function<bool(const ThreadIds&)>& settled) {
  ThreadIds now = live_threads();
  for (int i = 0; i < 3000 && !settled(now); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = live_threads();
  }
  return now;
}

// The ids of `ids` still listed once they had the chance to leave.
inline ThreadIds still_listed(const ThreadIds& ids) {
  const auto listed = [&](const ThreadIds& now) {
    ThreadIds both;
    for (pid_t id : ids)
      if (now.contains(id)) both.insert(id);
    return both;
  };
  return listed(threads_once([&](const ThreadIds& now) { return listed(now).empty(); }));
}

// Thread ids noted by the threads themselves.
class NotedThreads {
 public:
  void note_this_thread() {
    std::lock_guard lock(mu_);
    ids_.insert(::gettid());
  }
  ThreadIds ids() {
    std::lock_guard lock(mu_);
    return ids_;
  }

 private:
  std::mutex mu_;
  ThreadIds ids_;
};

}  // namespace qv::testing
