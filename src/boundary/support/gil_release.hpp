#pragma once
// Releases the interpreter lock for one scope and takes it back on every way
// out, exceptions included.

#include <Python.h>

namespace qv::py {

class GilRelease {
 public:
  GilRelease() : state_(PyEval_SaveThread()) {}
  ~GilRelease() { PyEval_RestoreThread(state_); }
  GilRelease(const GilRelease&) = delete;
  GilRelease& operator=(const GilRelease&) = delete;

  // Runs `f` with the lock taken back for the moment, then releases it again.
  template <class F>
  auto with_lock(F&& f) {
    struct Reacquired {
      PyThreadState*& state;
      explicit Reacquired(PyThreadState*& s) : state(s) { PyEval_RestoreThread(state); }
      ~Reacquired() { state = PyEval_SaveThread(); }
    } reacquired(state_);
    return f();
  }

 private:
  PyThreadState* state_;
};

}  // namespace qv::py
