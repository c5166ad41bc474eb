#include "boundary/support/method_table.hpp"

#include <string_view>

namespace qv::py {

namespace {

std::string_view bare_name(const Signature& signature) {
  std::string_view name = signature.callable;
  if (name.ends_with("()")) name.remove_suffix(2);
  return name;
}

}  // namespace

std::string docstring(const ModuleFunction& function) {
  std::string doc(bare_name(function.signature));
  doc += '(';
  for (std::size_t i = 0; i < function.signature.params.size(); ++i) {
    if (i > 0) doc += ", ";
    doc += function.signature.params[i];
  }
  doc += ")\n--\n\n";
  doc += function.summary;
  return doc;
}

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
