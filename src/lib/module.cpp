// The module `quorvex`: made once per process, in the first interpreter only.

#include <Python.h>

#include <atomic>
#include <cstdint>

#include "lib/class_types.hpp"
#include "lib/functions.hpp"
#include "lib/panic_exception.hpp"
#include "lib/process_object.hpp"
#include "lib/py_ref.hpp"

namespace qv::py {
namespace {

// No state, no method table: everything is added after creation, in order.
PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "quorvex", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

// The interpreter that first initialised the module (-1: none yet).
std::atomic<std::int64_t> owner_interpreter{-1};
constinit ProcessObject the_module;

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
  const bool added = add_attribute(m, "Region", reinterpret_cast<PyObject*>(region_type())) &&
                     add_attribute(m, "ContigRegions", reinterpret_cast<PyObject*>(contig_regions_type())) &&
                     add_attribute(m, "PrimerCandidate", reinterpret_cast<PyObject*>(primer_candidate_type())) &&
                     add_attribute(m, "PrimerSpecificityTag", reinterpret_cast<PyObject*>(specificity_tag_type())) &&
                     add_attribute(m, "PrimerSpecificityResult",
                                   reinterpret_cast<PyObject*>(specificity_result_type())) &&
                     add_owned(m, "process_seqs", new_process_seqs_function(m)) &&
                     add_owned(m, "check_specificity", new_check_specificity_function(m));
  if (!added) return nullptr;
  // Catchable by name, but not one of the seven names of __all__.
  PyObject* panic = panic_exception_type();
  if (!panic || PyObject_SetAttrString(m, "PanicException", panic) < 0) return nullptr;
  return module.release();
}

PyObject* init_module() {
  const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (id < 0) return nullptr;
  std::int64_t expected = -1;
  if (!owner_interpreter.compare_exchange_strong(expected, id) && expected != id) {
    PyErr_SetString(PyExc_ImportError, "quorvex does not support sub-interpreters");
    return nullptr;
  }
  // Kept for the life of the process; every later initialisation gets it again.
  PyObject* module = the_module.get(create_module);
  return Py_XNewRef(module);
}

}  // namespace
}  // namespace qv::py

PyMODINIT_FUNC PyInit_quorvex() { return qv::py::guard<PyObject*>(nullptr, qv::py::init_module); }
