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

 private:
  PyThreadState* state_;
};

}  // namespace qv::py
