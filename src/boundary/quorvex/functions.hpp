#pragma once
// The two module functions: each written once as a ModuleFunction (its
// parameters and the summary of its docstring) and a fast-call body.

#include <Python.h>

#include "boundary/support/method_table.hpp"

namespace qv::py {

extern const ModuleFunction kProcessSeqs;
PyObject* process_seqs(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

extern const ModuleFunction kCheckSpecificity;
PyObject* check_specificity(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace qv::py
