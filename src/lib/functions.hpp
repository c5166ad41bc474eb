#pragma once
// The two module functions as new built-in function objects bound to `module`.

#include <Python.h>

namespace qv::py {

PyObject* new_process_seqs_function(PyObject* module);
PyObject* new_check_specificity_function(PyObject* module);

// The built-in function object for `def`, with __module__ the module's name.
PyObject* new_module_function(PyMethodDef& def, PyObject* module);

}  // namespace qv::py
