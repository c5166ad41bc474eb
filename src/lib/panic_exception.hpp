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

// Sets PanicException carrying the failure's message.
void raise_panic(std::exception_ptr failure) noexcept;

// Sets OSError with the error's text as its only argument.
void raise_os_error(const qv::IoError& error);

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
