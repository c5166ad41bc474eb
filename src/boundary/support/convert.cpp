/*
 * Implements the conversions between Python objects and native values that the header declares,
 * each returning false with a Python exception set, most through wrong_type's uniform TypeError.
 * Path kinds add a NUL check after the text conversion, and list kinds call check_sequence before
 * iterating. name_type_error then rewrites a TypeError so that it names the argument, keeping the
 * original as its cause.
 */
#include "boundary/support/convert.hpp"

namespace qv::py {

bool wrong_type(PyObject* object, const char* expected) {
  Ref name = Ref::steal(PyType_GetQualName(Py_TYPE(object)));
  // If the qualified name cannot be had, that failure's exception stays set in place of the
  // TypeError.
  if (!name) return false;
  PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to '%s'", name.get(), expected);
  return false;
}

bool convert(PyObject* object, std::string& out) {
  if (!PyUnicode_Check(object)) return wrong_type(object, "str");
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (!data) return false;
  out.assign(data, static_cast<std::size_t>(size));
  return true;
}

namespace {

bool refuse_null_byte(const std::string& text) {
  if (text.find('\0') == std::string::npos) return true;
  PyErr_SetString(PyExc_ValueError, "embedded null byte");
  return false;
}

}  // namespace

bool convert(PyObject* object, PathText out) { return convert(object, out.value) && refuse_null_byte(out.value); }

bool convert(PyObject* object, PathTexts out) {
  if (!convert(object, out.values)) return false;
  for (const std::string& path : out.values)
    if (!refuse_null_byte(path)) return false;
  return true;
}

bool convert(PyObject* object, std::size_t& out) {
  Ref index;
  if (!PyLong_Check(object)) {
    // Objects that are not int go through __index__, so a float raises TypeError here rather than
    // being truncated.
    index = Ref::steal(PyNumber_Index(object));
    if (!index) return false;
    object = index.get();
  }
  const unsigned long long value = PyLong_AsUnsignedLongLong(object);
  // -1 is also a valid result, so only PyErr_Occurred tells it apart from a failure such as a
  // negative int's OverflowError.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = value;
  return true;
}

bool convert(PyObject* object, double& out) {
  const double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) return false;
  out = value;
  return true;
}

bool check_sequence(PyObject* object, std::size_t& hint) {
  if (PyUnicode_Check(object)) {
    // A str is itself a sequence, so it is refused first rather than split into one-character
    // items.
    PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
    return false;
  }
  if (!PySequence_Check(object)) return wrong_type(object, "Sequence");
  const Py_ssize_t size = PySequence_Size(object);
  if (size < 0) {
    // A sequence without a readable length still converts; the hint only sizes the reserve.
    PyErr_Clear();
    hint = 0;
  } else {
    hint = static_cast<std::size_t>(size);
  }
  return true;
}

void name_type_error(const char* name) {
  if (PyErr_Occurred() != PyExc_TypeError) return;  // exact class: subclasses pass unchanged
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  // Normalizing makes value an exception instance that can be formatted with %S and used as the
  // cause.
  PyErr_NormalizeException(&type, &value, &traceback);
  Ref original_type = Ref::steal(type);
  Ref original = Ref::steal(value);
  Ref original_traceback = Ref::steal(traceback);
  if (original_traceback) PyException_SetTraceback(original.get(), original_traceback.get());

  // For example: "argument 'path': 'int' object cannot be converted to 'str'".
  Ref message = Ref::steal(PyUnicode_FromFormat("argument '%s': %S", name, original.get()));
  if (!message) return;
  Ref renamed = Ref::steal(PyObject_CallOneArg(PyExc_TypeError, message.get()));
  if (!renamed) return;
  PyException_SetCause(renamed.get(), original.release());
  PyErr_SetObject(PyExc_TypeError, renamed.get());
}

PyObject* to_python(const std::string& value) {
  return PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size()));
}

PyObject* to_python(std::size_t value) { return PyLong_FromSize_t(value); }

PyObject* to_python(double value) { return PyFloat_FromDouble(value); }

}  // namespace qv::py
