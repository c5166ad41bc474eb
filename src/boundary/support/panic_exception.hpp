#pragma once
// The way a C++ failure reaches Python: PanicException, derived directly from
// BaseException so that `except Exception` lets it through. No C++ exception
// may cross into the interpreter; every entry point runs its body in `guard`.

#include <Python.h>

#include <exception>
#include <utility>

#include "runtime/io_error.hpp"

namespace qv::py {

// Borrowed; made on first use. Null with an exception set on failure.
PyObject* panic_exception_type();
// Makes `type` the class raised from now on, when none is made yet: another
// module of ours raises quorvex.PanicException itself, so that one
// `except quorvex.PanicException` catches both.
void share_panic_exception_type(PyObject* type);

// Sets PanicException carrying the failure's message; MemoryError, saying
// what was being built where that is known, when memory ran out.
void raise_panic(std::exception_ptr failure) noexcept;

// Sets OSError with the error's text as its only argument, its errno when the
// error is the system's, and a note naming the file it concerns ("while
// reading genomes/x.fa").
void raise_os_error(const qv::IoError& error);

// The notes' openings by what was being done, {"read": "while reading ",
// "write": ..., "list": ...}, for the code that reads a note back.
PyObject* note_prefixes();

template <class R, class Body>
R guard(R on_failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    raise_panic(std::current_exception());
    return on_failure;
  }
}

}  // namespace qv::py
