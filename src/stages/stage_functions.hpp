#pragma once
// The method tables of quorvex_stages, one per stage family.

#include <Python.h>

#include <cstddef>
#include <expected>
#include <span>

#include "lib/arg_match.hpp"
#include "lib/panic_exception.hpp"
#include "runtime/io_error.hpp"

namespace qv::py {

std::span<const PyMethodDef> region_stage_methods();
std::span<const PyMethodDef> check_stage_methods();
std::span<const PyMethodDef> conserved_stage_methods();
// The progress bar class shown while results come back from elsewhere.
PyTypeObject* stage_bar_type();

// A fast-call function as the method table stores it.
using FastCall = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
inline PyCFunction fast_call(FastCall f) { return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f)); }
inline constexpr int kFastCall = METH_FASTCALL | METH_KEYWORDS;

// Matches the call to `params` and hands the Arguments to `body`; nothing
// thrown leaves.
template <std::size_t N, class Body>
PyObject* with_arguments(const char* name, const char* const (&params)[N], PyObject* const* args,
                         Py_ssize_t nargs, PyObject* kwnames, Body body) {
  return guard<PyObject*>(nullptr, [&]() -> PyObject* {
    Arguments arguments(Signature{name, params});
    if (!arguments.match(args, nargs, kwnames)) return nullptr;
    return body(arguments);
  });
}

// A stage over the reference: an error that names no file of its own came
// from reading it, as process_seqs reports it.
template <class T>
IoResult<T> reading(const std::string& reference, IoResult<T> result) {
  if (!result) return failed_on(result.error(), IoError::Access::Read, reference);
  return result;
}

}  // namespace qv::py
