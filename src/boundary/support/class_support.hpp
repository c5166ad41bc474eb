#pragma once
// What the five classes share: type creation, the constructor's shape, and
// the class docstring made from the constructor's signature.

#include <Python.h>

#include "boundary/support/arg_match.hpp"
#include "boundary/support/boxed.hpp"
#include "boundary/support/callable.hpp"
#include "boundary/support/panic_exception.hpp"

namespace qv::py {

// A class's constructor, "Class.__new__()", written once: its parameters
// drive the matching of constructor calls, and with the summary make the
// class docstring ("Class(a, b)\n--\n\n" and the summary; see docstring).
using Constructor = Callable;

// Class names carry "builtins." so that `__module__` is "builtins" and the
// default repr reads "<builtins.Name object at 0x...>". No BASETYPE flag: the
// classes cannot be subclassed; no dict or weakref slots.
inline PyObject* make_type(PyType_Spec& spec) { return PyType_FromSpec(&spec); }

// Matches the arguments, lets `read_fields(arguments, record)` convert them in
// parameter order, and boxes the record; a read_fields that succeeds without
// reading every parameter is a panic (see Arguments::check_all_read).
template <class Record, class ReadFields>
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs, const Signature& signature,
                    ReadFields read_fields) {
  return guard<PyObject*>(nullptr, [&]() -> PyObject* {
    Arguments arguments(signature);
    if (!arguments.match(args, kwargs)) return nullptr;
    Record record;
    if (!read_fields(arguments, record)) return nullptr;
    arguments.check_all_read();
    return box(type, std::move(record));
  });
}

template <class F>
void* slot(F function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace qv::py
