#pragma once
// Attribute descriptors over the fields of a boxed record: every read builds a
// new Python object, every write converts first and only then replaces.

#include <Python.h>

#include <type_traits>
#include <utility>

#include "boundary/support/boxed.hpp"
#include "boundary/support/convert.hpp"
#include "boundary/support/panic_exception.hpp"

namespace qv::py {

template <class Record, auto Member>
PyObject* get_field(PyObject* self, void*) {
  return guard<PyObject*>(nullptr, [&] { return to_python(unbox<Record>(self).*Member); });
}

template <class Record, auto Member>
int set_field(PyObject* self, PyObject* value, void* closure) {
  if (!value) {
    PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
    return -1;
  }
  return guard(-1, [&] {
    using Field = std::remove_cvref_t<decltype(std::declval<Record&>().*Member)>;
    Field converted{};
    if (!convert_arg(value, static_cast<const char*>(closure), converted)) return -1;
    unbox<Record>(self).*Member = std::move(converted);
    return 0;
  });
}

// A readable and writable attribute; the closure carries the name for errors.
template <class Record, auto Member>
PyGetSetDef field(const char* name, const char* doc) {
  return {name, &get_field<Record, Member>, &set_field<Record, Member>, doc, const_cast<char*>(name)};
}

// A readable attribute; the interpreter refuses writes and deletes.
template <class Record, auto Member>
PyGetSetDef read_only_field(const char* name, const char* doc) {
  return {name, &get_field<Record, Member>, nullptr, doc, nullptr};
}

}  // namespace qv::py
