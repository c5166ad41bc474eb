#pragma once
// Runs a driver with the interpreter lock released and turns its outcome into
// a native value or a Python exception once the lock is back.

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "lib/gil_release.hpp"
#include "lib/panic_exception.hpp"

namespace qv::py {

// `driver` returns qv::IoResult<T> and sees no Python object. The result is
// the driver's value, or nullopt with OSError (driver error) or PanicException
// (anything thrown) set.
template <class Driver>
auto run_released(Driver&& driver) -> std::optional<typename std::invoke_result_t<Driver>::value_type> {
  std::optional<std::invoke_result_t<Driver>> outcome;
  std::exception_ptr failure;
  {
    GilRelease released;
    try {
      outcome.emplace(std::forward<Driver>(driver)());
    } catch (...) {
      failure = std::current_exception();
    }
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
