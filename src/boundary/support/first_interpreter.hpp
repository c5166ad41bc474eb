#pragma once
// A module made once per process, in the first interpreter that imports it:
// its objects live for the process, and no sub-interpreter may share them.

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "boundary/support/process_object.hpp"

namespace qv::py {

class FirstInterpreterModule {
 public:
  // The module, made by `create` on the first call; ImportError in any other
  // interpreter, naming `module_name`.
  template <class Create>
  PyObject* init(const char* module_name, Create create) {
    const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id < 0) return nullptr;
    std::int64_t expected = -1;
    if (!owner_.compare_exchange_strong(expected, id) && expected != id) {
      PyErr_Format(PyExc_ImportError, "%s does not support sub-interpreters", module_name);
      return nullptr;
    }
    // Kept for the life of the process; every later initialisation gets it again.
    return Py_XNewRef(module_.get(create));
  }

 private:
  // The interpreter that first initialised the module (-1: none yet).
  std::atomic<std::int64_t> owner_{-1};
  ProcessObject module_;
};

}  // namespace qv::py
