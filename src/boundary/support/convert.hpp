#pragma once
// Python values to native values and back: one rule per kind, shared by the
// functions, the constructors and the attribute setters.
//
// Every `convert` returns false with a Python exception set on failure and
// leaves `out` unspecified.

#include <Python.h>

#include <cstddef>
#include <string>
#include <vector>

#include "boundary/support/py_ref.hpp"
#include "regions/contig_regions.hpp"
#include "specificity/primer_types.hpp"

namespace qv::py {

static_assert(sizeof(std::size_t) == sizeof(unsigned long long));

// TypeError "'<type>' object cannot be converted to '<expected>'"; returns false.
bool wrong_type(PyObject* object, const char* expected);

bool convert(PyObject* object, std::string& out);   // str only, as UTF-8

// A file or folder path: a text without NUL, which the C library would take
// for its end (so "ref.fa\0.old" would read ref.fa). ValueError "embedded
// null byte" otherwise, as Python's own file functions say.
struct PathText {
  std::string& value;
};
bool convert(PyObject* object, PathText out);
struct PathTexts {
  std::vector<std::string>& values;
};
bool convert(PyObject* object, PathTexts out);
bool convert(PyObject* object, std::size_t& out);   // int, else __index__
bool convert(PyObject* object, double& out);        // the interpreter's float()
// Items of lists: an instance of the matching class, copied.
bool convert(PyObject* object, qv::Region& out);
bool convert(PyObject* object, qv::PrimerCandidate& out);
bool convert(PyObject* object, qv::SpecificityTag& out);

// The sequence check shared by every list kind: refuses str and non-sequences,
// and gives the length as a capacity hint (0 when it cannot be read).
bool check_sequence(PyObject* object, std::size_t& hint);

template <class T>
bool convert(PyObject* object, std::vector<T>& out) {
  std::size_t hint = 0;
  if (!check_sequence(object, hint)) return false;
  out.clear();
  out.reserve(hint);
  Ref iterator = Ref::steal(PyObject_GetIter(object));
  if (!iterator) return false;
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
    T value{};
    if (!convert(item.get(), value)) return false;
    out.push_back(std::move(value));
  }
  return !PyErr_Occurred();
}

// Replaces a TypeError that is set by "argument '<name>': <message>", with the
// original as its cause. Other errors stay as they are.
void name_type_error(const char* name);

template <class T>
bool convert_arg(PyObject* object, const char* name, T&& out) {
  if (convert(object, out)) return true;
  name_type_error(name);
  return false;
}

// New references, or null with an exception set.
PyObject* to_python(const std::string& value);
PyObject* to_python(std::size_t value);
PyObject* to_python(double value);
PyObject* to_python(const std::vector<qv::Region>& value);  // new Region instances
PyObject* to_python(qv::SpecificityTag value);              // a new tag instance

}  // namespace qv::py
