#pragma once
// Python instances that own one native record each.

#include <Python.h>

#include <memory>
#include <utility>
#include <vector>

#include "boundary/support/py_ref.hpp"

namespace qv::py {

template <class T>
struct Boxed {
  PyObject_HEAD
  T value;
};

template <class T>
T& unbox(PyObject* self) {
  return reinterpret_cast<Boxed<T>*>(self)->value;
}

// A new instance of `type` that takes over `value`; null with an exception set.
template <class T>
PyObject* box(PyTypeObject* type, T value) {
  if (!type) return nullptr;
  PyObject* self = type->tp_alloc(type, 0);
  if (!self) return nullptr;
  std::construct_at(&unbox<T>(self), std::move(value));
  return self;
}

template <class T>
void box_dealloc(PyObject* self) {
  std::destroy_at(&unbox<T>(self));
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);  // heap-type instances hold a reference to their class
}

// A list created at its final length, one new instance per value, in order.
template <class T>
PyObject* boxed_list(PyTypeObject* type, std::vector<T> values) {
  if (!type) return nullptr;
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < values.size(); ++i) {
    PyObject* item = box(type, std::move(values[i]));
    if (!item) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

}  // namespace qv::py
