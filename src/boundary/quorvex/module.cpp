// The module `quorvex`: made once per process, in the first interpreter only.

#include <Python.h>

#include "boundary/quorvex/class_types.hpp"
#include "boundary/quorvex/functions.hpp"
#include "boundary/support/first_interpreter.hpp"
#include "boundary/support/method_table.hpp"
#include "boundary/support/panic_exception.hpp"
#include "boundary/support/py_ref.hpp"

namespace qv::py {
namespace {

// No state, no method table: everything is added after creation, in order.
PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "quorvex", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

constinit FirstInterpreterModule the_module;

// The two functions' table lives as long as the process, like the module.
PyMethodDef* function_defs() {
  static MethodTable table = [] {
    MethodTable t;
    t.add(kProcessSeqs, &process_seqs);
    t.add(kCheckSpecificity, &check_specificity);
    return t;
  }();
  return table.defs();
}

// The built-in function object for `def`, with __module__ the module's name.
PyObject* new_module_function(PyMethodDef& def, PyObject* module) {
  Ref name = Ref::steal(PyModule_GetNameObject(module));
  if (!name) return nullptr;
  return PyCFunction_NewEx(&def, module, name.get());
}

// Adds `value` under `name` and appends the name to __all__, made on first use.
bool add_attribute(PyObject* module, const char* name, PyObject* value) {
  if (!value) return false;
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    all = Ref::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return false;
  }
  if (!PyList_Check(all.get())) {
    PyErr_SetString(PyExc_TypeError, "__all__ of quorvex is not a list");
    return false;
  }
  Ref name_text = Ref::steal(PyUnicode_FromString(name));
  if (!name_text || PyList_Append(all.get(), name_text.get()) < 0) return false;
  return PyObject_SetAttr(module, name_text.get(), value) == 0;
}

bool add_owned(PyObject* module, const char* name, PyObject* value) {
  Ref owned = Ref::steal(value);
  return add_attribute(module, name, owned.get());
}

PyObject* create_module() {
  Ref module = Ref::steal(PyModule_Create(&module_def));
  if (!module) return nullptr;
  PyObject* m = module.get();
  PyMethodDef* functions = function_defs();
  const bool added = add_attribute(m, "Region", reinterpret_cast<PyObject*>(region_type())) &&
                     add_attribute(m, "ContigRegions", reinterpret_cast<PyObject*>(contig_regions_type())) &&
                     add_attribute(m, "PrimerCandidate", reinterpret_cast<PyObject*>(primer_candidate_type())) &&
                     add_attribute(m, "PrimerSpecificityTag", reinterpret_cast<PyObject*>(specificity_tag_type())) &&
                     add_attribute(m, "PrimerSpecificityResult",
                                   reinterpret_cast<PyObject*>(specificity_result_type())) &&
                     add_owned(m, "process_seqs", new_module_function(functions[0], m)) &&
                     add_owned(m, "check_specificity", new_module_function(functions[1], m));
  if (!added) return nullptr;
  // Catchable by name, but not one of the seven names of __all__.
  PyObject* panic = panic_exception_type();
  if (!panic || PyObject_SetAttrString(m, "PanicException", panic) < 0) return nullptr;
  return module.release();
}

PyObject* init_module() { return the_module.init("quorvex", create_module); }

}  // namespace
}  // namespace qv::py

PyMODINIT_FUNC PyInit_quorvex() { return qv::py::guard<PyObject*>(nullptr, qv::py::init_module); }
