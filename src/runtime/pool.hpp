#pragma once
// The process-wide worker pool: created once, never resized, never torn down.

#include <cstddef>
#include <functional>
#include <string>

#include "runtime/stop.hpp"

namespace qv::pool {

// Creates the global pool on the first call (size from `num_threads`, or from
// RAYON_NUM_THREADS / RAYON_RS_NUM_CPUS / the machine when it is 0) and waits
// until every worker has started. Later calls change nothing. When the system
// refuses a thread, throws the Panic "The global thread pool has not been
// initialized.", having stopped the workers that did start: no pool exists
// then, and the next call creates it as the first one would. Several threads
// may call it at once.
void configure(std::size_t num_threads);

// The effective size rule, for a requested size and an environment lookup
// (`env` returns nullptr for an unset variable) and the machine's parallelism
// (0 when unknown).
std::size_t effective_size(std::size_t num_threads, const char* (*env)(const char*),
                           std::size_t available);

// Number of worker threads of the global pool (0 before it exists).
std::size_t size();

// Runs body(i) for every i in [0, n) on the pool's workers and waits for all
// of them; with no pool yet, first creates one as configure(0) does. Any
// thread may call it, several at once. A Panic (or any other exception) thrown
// by a body is rethrown here once all started work is done; indices not yet
// started are skipped.
void parallel_for(std::size_t n, const std::function<void(std::size_t)>& body);

// Same, and while waiting the caller checks `stop` (when given) every few
// milliseconds; once it is stopped no further index is started, and the call
// returns when the running bodies are done. Bodies that run long should look
// at stop->stop_requested() themselves.
void parallel_for(std::size_t n, const std::function<void(std::size_t)>& body, StopSource* stop);

}  // namespace qv::pool
