#pragma once
// What the five classes share: type creation and the constructor's shape.

#include <Python.h>

#include "boundary/support/arg_match.hpp"
#include "boundary/support/boxed.hpp"
#include "boundary/support/panic_exception.hpp"

namespace qv::py {

// Class names carry "builtins." so that `__module__` is "builtins" and the
// default repr reads "<builtins.Name object at 0x...>". No BASETYPE flag: the
// classes cannot be subclassed; no dict or weakref slots.
inline PyObject* make_type(PyType_Spec& spec) { return PyType_FromSpec(&spec); }

// Matches the arguments, lets `read_fields(arguments, record)` convert them in
// parameter order, and boxes the record.
template <class Record, class ReadFields>
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs, const Signature& signature,
                    ReadFields read_fields) {
  return guard<PyObject*>(nullptr, [&]() -> PyObject* {
    Arguments arguments(signature);
    if (!arguments.match(args, kwargs)) return nullptr;
    Record record;
    if (!read_fields(arguments, record)) return nullptr;
    return box(type, std::move(record));
  });
}

template <class F>
void* slot(F function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace qv::py
