#pragma once
// Runs a driver with the interpreter lock released and turns its outcome into
// a native value or a Python exception once the lock is back.

#include <Python.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "boundary/support/gil_release.hpp"
#include "boundary/support/panic_exception.hpp"
#include "runtime/stop.hpp"

namespace qv::py {

// An exception taken out of the interpreter while the lock is given away, to
// be raised again once the call is over.
class PendingException {
 public:
  PendingException() = default;
  PendingException(const PendingException&) = delete;
  PendingException& operator=(const PendingException&) = delete;
  ~PendingException() {
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(traceback_);
  }
  // With the lock held and an exception set.
  void take() { PyErr_Fetch(&type_, &value_, &traceback_); }
  explicit operator bool() const { return type_ != nullptr; }
  // With the lock held: sets the exception again and lets go of it.
  void restore() {
    PyErr_Restore(type_, value_, traceback_);
    type_ = value_ = traceback_ = nullptr;
  }

 private:
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
};

// `driver(stop)` returns qv::IoResult<T> and sees no Python object. Its
// StopSource, checked from this thread, takes the lock back for a moment to
// run the interpreter's signal handlers: when one raises (Ctrl-C gives
// KeyboardInterrupt) the driver is asked to stop and that exception is raised
// once it has returned, whatever it returned. Otherwise the result is the
// driver's value, or nullopt with OSError (driver error) or PanicException
// (anything thrown) set.
template <class Driver>
auto run_released(Driver&& driver)
    -> std::optional<typename std::invoke_result_t<Driver, StopSource&>::value_type> {
  std::optional<std::invoke_result_t<Driver, StopSource&>> outcome;
  std::exception_ptr failure;
  PendingException interrupted;
  {
    GilRelease released;
    StopSource stop([&] {
      return released.with_lock([&] {
        if (PyErr_CheckSignals() == 0) return false;
        interrupted.take();
        return true;
      });
    });
    try {
      outcome.emplace(std::forward<Driver>(driver)(stop));
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (interrupted) {
    interrupted.restore();
    return std::nullopt;
  }
  if (failure) {
    raise_panic(failure);
    return std::nullopt;
  }
  if (!*outcome) {
    raise_os_error(outcome->error());
    return std::nullopt;
  }
  return std::move(**outcome);
}

}  // namespace qv::py
