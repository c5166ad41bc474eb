/*
 * Grows the module's PyMethodDef array one function at a time, keeping a null sentinel last;
 * deques hold the names and docstrings, so the entries' c_str pointers survive later adds.
 */
#include "boundary/support/method_table.hpp"

namespace qv::py {

void MethodTable::add(const ModuleFunction& function, FastCall call) {
  if (!defs_.empty() && defs_.back().ml_name == nullptr) defs_.pop_back();
  const std::string& name = names_.emplace_back(bare_name(function.signature));
  const std::string& doc = docs_.emplace_back(docstring(function));
  defs_.push_back({name.c_str(), fast_call(call), kFastCall, doc.c_str()});
  defs_.push_back({});
}

PyMethodDef* MethodTable::defs() {
  if (defs_.empty()) defs_.push_back({});
  return defs_.data();
}

}  // namespace qv::py
