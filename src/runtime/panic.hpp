#pragma once
// A fatal internal failure: it stops the whole call and reaches Python as
// PanicException. It is never caught below the boundary, except where a
// thread hands it on to the thread that waits for it.

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace qv {

class Panic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void panic(const std::string& message) { throw Panic(message); }

// Memory ran out while `what` was being built. The boundary raises
// MemoryError with this text; a bare std::bad_alloc says less.
class OutOfMemory : public std::bad_alloc {
 public:
  explicit OutOfMemory(std::string what) : message_("out of memory while building " + std::move(what)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Runs `build()`; running out of memory in it becomes OutOfMemory naming
// `what`, unless something deeper already named what it was building.
template <class Build>
decltype(auto) building(const char* what, Build&& build) {
  try {
    return std::forward<Build>(build)();
  } catch (const OutOfMemory&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(what);
  }
}

// Hands a failure that ended another thread on to the thread that waited for
// it: running out of memory stays what it is; anything else is a panic whose
// text begins with `prefix`.
[[noreturn]] inline void rethrow_from_thread(std::exception_ptr failure, const std::string& prefix) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    panic(prefix + e.what());
  } catch (...) {
    panic(prefix + "unknown failure");
  }
}

}  // namespace qv
