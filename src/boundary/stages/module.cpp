// The module `quorvex_stages`: the stages of process_seqs and
// check_specificity one by one, on plain values that pickle, for runs that
// spread the comparison and target files over many machines.

#include <Python.h>

#include <utility>

#include "boundary/support/first_interpreter.hpp"
#include "boundary/support/method_table.hpp"
#include "boundary/support/panic_exception.hpp"
#include "boundary/support/py_ref.hpp"
#include "boundary/stages/stage_functions.hpp"
#include "boundary/stages/stage_values.hpp"

namespace qv::py {
namespace {

// The table lives as long as the process, like the module.
MethodTable& method_table() {
  static MethodTable table = [] {
    MethodTable t;
    add_region_stages(t);
    add_check_stages(t);
    add_conserved_stages(t);
    add_product_stages(t);
    return t;
  }();
  return table;
}

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "quorvex_stages", "", 0, nullptr, nullptr, nullptr, nullptr,
                          nullptr};

constinit FirstInterpreterModule the_module;

PyObject* create_module() {
  // Fatal failures raise the class quorvex exports, so callers catch one class.
  Ref quorvex = Ref::steal(PyImport_ImportModule("quorvex"));
  if (!quorvex) return nullptr;
  Ref panic = Ref::steal(PyObject_GetAttrString(quorvex.get(), "PanicException"));
  if (!panic) return nullptr;
  share_panic_exception_type(panic.get());
  module_def.m_methods = method_table().defs();
  Ref module = Ref::steal(PyModule_Create(&module_def));
  if (!module) return nullptr;
  PyObject* bar = reinterpret_cast<PyObject*>(stage_bar_type());
  if (!bar || PyModule_AddObjectRef(module.get(), "StageBar", bar) < 0) return nullptr;
  // What the settings values must hold, and how an OSError's note names its
  // file: the Python side takes both from here.
  for (auto [name, fields] : {std::pair{"REGION_SETTINGS_FIELDS", &settings_fields<RegionSettings>},
                              std::pair{"GROUP_SETTINGS_FIELDS", &settings_fields<GroupSettings>},
                              std::pair{"CHECK_SETTINGS_FIELDS", &settings_fields<CheckSettings>},
                              std::pair{"PRODUCT_SETTINGS_FIELDS", &settings_fields<ProductSettings>}}) {
    Ref names = Ref::steal(fields());
    if (!names || PyModule_AddObjectRef(module.get(), name, names.get()) < 0) return nullptr;
  }
  Ref notes = Ref::steal(note_prefixes());
  if (!notes || PyModule_AddObjectRef(module.get(), "NOTE_PREFIXES", notes.get()) < 0) return nullptr;
  return module.release();
}

PyObject* init_module() { return the_module.init("quorvex_stages", create_module); }

}  // namespace
}  // namespace qv::py

PyMODINIT_FUNC PyInit_quorvex_stages() { return qv::py::guard<PyObject*>(nullptr, qv::py::init_module); }
