#pragma once
// A Python object made on first use and kept for the life of the process: the
// class objects and the exception class. Only touched with the interpreter
// lock held, and the module refuses every interpreter but the first.

#include <Python.h>

namespace qv::py {

class ProcessObject {
 public:
  // Borrowed; null with an exception set when `make` fails (tried again on the
  // next use).
  template <class Make>
  PyObject* get(Make make) {
    if (!object_) object_ = make();
    return object_;
  }

 private:
  PyObject* object_ = nullptr;
};

}  // namespace qv::py
