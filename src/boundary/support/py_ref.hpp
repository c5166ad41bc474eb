#pragma once
// Ownership of one strong reference to a Python object.

#include <Python.h>

#include <utility>

namespace qv::py {

class Ref {
 public:
  Ref() = default;
  // Takes over a new reference (null allowed: it marks a failed call).
  static Ref steal(PyObject* object) { return Ref(object); }

  Ref(const Ref& other) : object_(other.object_) { Py_XINCREF(object_); }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const { return object_; }
  // Hands the reference to the caller, typically the interpreter.
  PyObject* release() { return std::exchange(object_, nullptr); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit Ref(PyObject* object) : object_(object) {}
  PyObject* object_ = nullptr;
};

}  // namespace qv::py
