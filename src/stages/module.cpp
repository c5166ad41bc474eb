// The module `quorvex_stages`: the stages of process_seqs and
// check_specificity one by one, on plain values that pickle, for runs that
// spread the comparison and target files over many machines.

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "lib/panic_exception.hpp"
#include "lib/process_object.hpp"
#include "lib/py_ref.hpp"
#include "stages/stage_functions.hpp"

namespace qv::py {
namespace {

std::vector<PyMethodDef> all_methods() {
  std::vector<PyMethodDef> methods;
  for (const auto& family : {region_stage_methods(), check_stage_methods(), conserved_stage_methods()})
    methods.insert(methods.end(), family.begin(), family.end());
  methods.push_back({});
  return methods;
}

// The table lives as long as the process, like the module.
std::vector<PyMethodDef>& method_table() {
  static std::vector<PyMethodDef> methods = all_methods();
  return methods;
}

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "quorvex_stages", "", 0, nullptr, nullptr, nullptr, nullptr,
                          nullptr};

std::atomic<std::int64_t> owner_interpreter{-1};
constinit ProcessObject the_module;

PyObject* create_module() {
  // Fatal failures raise the class quorvex exports, so callers catch one class.
  Ref quorvex = Ref::steal(PyImport_ImportModule("quorvex"));
  if (!quorvex) return nullptr;
  Ref panic = Ref::steal(PyObject_GetAttrString(quorvex.get(), "PanicException"));
  if (!panic) return nullptr;
  share_panic_exception_type(panic.get());
  module_def.m_methods = method_table().data();
  Ref module = Ref::steal(PyModule_Create(&module_def));
  if (!module) return nullptr;
  PyObject* bar = reinterpret_cast<PyObject*>(stage_bar_type());
  if (!bar || PyModule_AddObjectRef(module.get(), "StageBar", bar) < 0) return nullptr;
  return module.release();
}

PyObject* init_module() {
  const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (id < 0) return nullptr;
  std::int64_t expected = -1;
  if (!owner_interpreter.compare_exchange_strong(expected, id) && expected != id) {
    PyErr_SetString(PyExc_ImportError, "quorvex_stages does not support sub-interpreters");
    return nullptr;
  }
  return Py_XNewRef(the_module.get(create_module));
}

}  // namespace
}  // namespace qv::py

PyMODINIT_FUNC PyInit_quorvex_stages() { return qv::py::guard<PyObject*>(nullptr, qv::py::init_module); }
