/*
 * Binds a call's arguments to a Signature's parameters in three steps: positionals fill the first
 * slots in order, each keyword fills the slot its name matches, and a final pass reports every
 * slot still empty. Both match forms share these steps and stop at the first fault with a
 * TypeError worded the way the interpreter words it. The filled slots are borrowed pointers that
 * the header's reads then take in parameter order, counted by next_.
 */
#include "boundary/support/arg_match.hpp"

#include <string>

#include "runtime/panic.hpp"

namespace qv::py {
namespace {

// 'a' / 'a' and 'b' / 'a', 'b', and 'c', as the interpreter lists names.
std::string quoted_list(std::span<const char* const> names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) {
      // A comma comes only with three or more names, giving 'a' and 'b' but 'a', 'b', and 'c'.
      if (names.size() > 2) text += ',';
      text += (i + 1 == names.size()) ? " and " : " ";
    }
    text += '\'';
    text += names[i];
    text += '\'';
  }
  return text;
}

}  // namespace

Arguments::Arguments(const Signature& signature) : signature_(signature) {
  // values_ has kMaxParams slots, and checking the size once here is what lets binding and reading
  // index it without further bounds checks.
  if (signature.params.size() > kMaxParams) qv::panic("a signature has more parameters than Arguments holds");
}

bool Arguments::match(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  if (!bind_positional({args, static_cast<std::size_t>(nargs)})) return false;
  if (kwnames) {
    const Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t i = 0; i < count; ++i) {
      // In the vectorcall layout the keyword values follow the nargs positionals in the same args
      // array, in kwnames order.
      if (!bind_keyword(PyTuple_GET_ITEM(kwnames, i), args[nargs + i])) return false;
    }
  }
  return check_complete();
}

bool Arguments::match(PyObject* args, PyObject* kwargs) {
  const auto* tuple = reinterpret_cast<PyTupleObject*>(args);
  if (!bind_positional({tuple->ob_item, static_cast<std::size_t>(PyTuple_GET_SIZE(args))})) return false;
  if (kwargs) {
    Py_ssize_t position = 0;
    PyObject* name = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &position, &name, &value)) {
      if (!bind_keyword(name, value)) return false;
    }
  }
  return check_complete();
}

bool Arguments::bind_positional(std::span<PyObject* const> positional) {
  const std::size_t count = signature_.params.size();
  // With two parameters and three positionals this gives "f() takes 2 positional arguments but 3
  // were given".
  if (positional.size() > count) {
    PyErr_Format(PyExc_TypeError, "%s takes %zu positional arguments but %zu %s given", signature_.callable,
                 count, positional.size(), positional.size() == 1 ? "was" : "were");
    return false;
  }
  for (std::size_t i = 0; i < positional.size(); ++i) values_[i] = positional[i];
  return true;
}

bool Arguments::bind_keyword(PyObject* name, PyObject* value) {
  if (!PyUnicode_Check(name)) {
    PyErr_Format(PyExc_TypeError, "%s keywords must be strings", signature_.callable);
    return false;
  }
  for (std::size_t i = 0; i < signature_.params.size(); ++i) {
    if (PyUnicode_CompareWithASCIIString(name, signature_.params[i]) != 0) continue;
    // A filled slot means a positional or an earlier keyword already took this parameter; this
    // relies on values_ starting all null.
    if (values_[i]) {
      PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", signature_.callable,
                   signature_.params[i]);
      return false;
    }
    values_[i] = value;
    return true;
  }
  PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", signature_.callable, name);
  return false;
}

bool Arguments::check_complete() const {
  std::array<const char*, kMaxParams> missing{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < signature_.params.size(); ++i) {
    // With parameters a, b and c and only b given, this yields "missing 2 required positional
    // arguments: 'a' and 'c'".
    if (!values_[i]) missing[count++] = signature_.params[i];
  }
  if (count == 0) return true;
  const std::string names = quoted_list({missing.data(), count});
  PyErr_Format(PyExc_TypeError, "%s missing %zu required positional argument%s: %s", signature_.callable, count,
               count == 1 ? "" : "s", names.c_str());
  return false;
}

void Arguments::check_all_read() const {
  if (next_ < signature_.params.size())
    qv::panic(std::string(signature_.callable) + " made its value without reading its parameter '" +
              signature_.params[next_] + "'");
}

void Arguments::read_past_end() const {
  qv::panic(std::string(signature_.callable) + " read more arguments than its " +
            std::to_string(signature_.params.size()) + " parameters");
}

}  // namespace qv::py
