#pragma once
// Module functions written once. A function's Signature (its name and
// parameters) drives the argument matching, names it in messages and makes
// the first line of its docstring; the rest of the docstring is the
// function's summary.

#include <Python.h>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "boundary/support/arg_match.hpp"
#include "boundary/support/callable.hpp"
#include "boundary/support/panic_exception.hpp"
#include "boundary/support/py_ref.hpp"

namespace qv::py {

// A fast-call function as a method table stores it.
using FastCall = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
inline PyCFunction fast_call(FastCall f) { return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f)); }
inline constexpr int kFastCall = METH_FASTCALL | METH_KEYWORDS;

// Callable "name()", all parameters required.
using ModuleFunction = Callable;

// Matches the call to `signature` and hands the Arguments to `body`; nothing
// thrown leaves. A value returned by a body that has not read every parameter
// is dropped for PanicException (see Arguments::check_all_read).
template <class Body>
PyObject* with_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                         Body body) {
  return guard<PyObject*>(nullptr, [&]() -> PyObject* {
    Arguments arguments(signature);
    if (!arguments.match(args, nargs, kwnames)) return nullptr;
    Ref result = Ref::steal(body(arguments));
    if (result) arguments.check_all_read();
    return result.release();
  });
}

// A method table and the docstrings it points into; made once per process
// with the module, and kept as long as it.
class MethodTable {
 public:
  void add(const ModuleFunction& function, FastCall call);
  // Null-terminated, for PyModuleDef::m_methods or PyCFunction_NewEx.
  PyMethodDef* defs();

 private:
  std::deque<std::string> names_;
  std::deque<std::string> docs_;
  std::vector<PyMethodDef> defs_;
};

}  // namespace qv::py
