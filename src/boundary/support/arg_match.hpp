#pragma once
// Matching a call's actual arguments to named parameters (by position, then by
// keyword), with the interpreter's usual wording for arity faults, followed by
// conversion in parameter order.

#include <Python.h>

#include <array>
#include <cstddef>
#include <span>

#include "boundary/support/convert.hpp"

namespace qv::py {

struct Signature {
  const char* callable;  // as named in messages: "process_seqs()", "Region.__new__()"
  std::span<const char* const> params;  // all required, positional or keyword
};

class Arguments {
 public:
  static constexpr std::size_t kMaxParams = 12;

  explicit Arguments(const Signature& signature);

  // Vectorcall form (module functions). False with TypeError set.
  bool match(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
  // Tuple-and-dict form (constructors). `kwargs` may be null.
  bool match(PyObject* args, PyObject* kwargs);

  // Converts the next argument, in parameter order, naming it on a TypeError:
  // the n-th read takes the n-th parameter, whichever way the call passed it.
  // Reading past the last parameter is a panic.
  template <class T>
  bool read(T& out) {
    const std::size_t i = take();
    return convert_arg(values_[i], signature_.params[i], out);
  }
  // The same for a path argument (see PathText).
  bool read_path(std::string& out) {
    const std::size_t i = take();
    return convert_arg(values_[i], signature_.params[i], PathText{out});
  }
  bool read_paths(std::vector<std::string>& out) {
    const std::size_t i = take();
    return convert_arg(values_[i], signature_.params[i], PathTexts{out});
  }

  // For a body that has made its value: a panic naming the first parameter
  // it did not read. A signature's parameters and the reads of its body are
  // two lists that must agree; this is where they are held to it.
  void check_all_read() const;

 private:
  bool bind_positional(std::span<PyObject* const> positional);
  bool bind_keyword(PyObject* name, PyObject* value);
  bool check_complete() const;
  // The next parameter's index.
  std::size_t take() {
    if (next_ == signature_.params.size()) read_past_end();
    return next_++;
  }
  [[noreturn]] void read_past_end() const;

  Signature signature_;
  std::array<PyObject*, kMaxParams> values_{};  // borrowed from the call
  std::size_t next_ = 0;
};

}  // namespace qv::py
