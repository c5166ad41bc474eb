#pragma once
// A callable written once: its Signature (its name and parameters) drives the
// argument matching, names it in messages and makes the first line of its
// docstring; the summary is the rest. Module functions (method_table) and
// class constructors (class_support) are both written this way.

#include <string>
#include <string_view>

#include "boundary/support/arg_match.hpp"

namespace qv::py {

struct Callable {
  Signature signature;  // "name()", or "Class.__new__()" for a class; all parameters required
  const char* summary;  // the docstring after its signature line
};

// "name(a, b)\n--\n\n" and the summary, where a class's name stands for
// "Class.__new__": the form from which the interpreter gives
// __text_signature__ and __doc__.
std::string docstring(const Callable& callable);

// The name a method table or a class gives: "name" for "name()", "Class" for
// "Class.__new__()".
std::string_view bare_name(const Signature& signature);

}  // namespace qv::py
