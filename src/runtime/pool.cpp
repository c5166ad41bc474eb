#include "runtime/pool.hpp"

#include <sched.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "runtime/panic.hpp"
#include "runtime/pool_workers.hpp"

namespace qv::pool {

namespace {

// What a call whose pool could not start its workers stops with. The system's
// reason (EAGAIN, most often) is not shown: the caller can do nothing with it
// but lower the thread count, which this sentence already points to.
constexpr const char* kNoPool = "The global thread pool has not been initialized.";

// An unsigned decimal number, a leading '+' allowed, nothing else around it.
std::optional<std::size_t> parse_count(const char* text) {
  if (text == nullptr) return std::nullopt;
  std::string_view s(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The processors this process may run on, 0 when unknown.
std::size_t available_parallelism() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  return std::thread::hardware_concurrency();
}

const char* process_env(const char* name) { return std::getenv(name); }

// The one global pool. Its object is leaked on purpose once the workers run:
// they use it until the process ends, and exit must not wait for them.
struct Global {
  std::mutex starting;                        // held by the one call that starts workers
  std::atomic<WorkerPool*> workers{nullptr};  // set once every worker runs, never reset
  std::atomic<std::size_t> size{0};
};

Global& global() {
  static Global g;
  return g;
}

// The running pool, started here when there is none yet. A start that fails
// leaves no thread behind and no pool: the next call tries again with its own
// size, as the first one would.
WorkerPool& ensure(std::size_t num_threads) {
  Global& g = global();
  if (WorkerPool* running = g.workers.load(std::memory_order_acquire)) return *running;
  std::lock_guard lock(g.starting);
  if (WorkerPool* running = g.workers.load(std::memory_order_acquire)) return *running;
  const std::size_t n = effective_size(num_threads, process_env, available_parallelism());
  auto workers = std::make_unique<WorkerPool>();
  try {
    workers->start(n);
  } catch (const std::system_error&) {
    panic(kNoPool);
  }
  g.size.store(n, std::memory_order_release);
  g.workers.store(workers.get(), std::memory_order_release);
  return *workers.release();
}

}  // namespace

std::size_t effective_size(std::size_t num_threads, const char* (*env)(const char*),
                           std::size_t available) {
  const std::size_t machine = available > 0 ? available : 1;
  if (num_threads > 0) return num_threads;
  if (const auto n = parse_count(env("RAYON_NUM_THREADS"))) return *n > 0 ? *n : machine;
  if (const auto n = parse_count(env("RAYON_RS_NUM_CPUS")); n && *n > 0) return *n;
  return machine;
}

void configure(std::size_t num_threads) { ensure(num_threads); }

std::size_t size() { return global().size; }

void parallel_for(std::size_t n, const std::function<void(std::size_t)>& body) {
  parallel_for(n, body, nullptr);
}

void parallel_for(std::size_t n, const std::function<void(std::size_t)>& body, StopSource* stop) {
  ensure(0).run(n, body, stop);
}

}  // namespace qv::pool
