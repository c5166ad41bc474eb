/*
 * Derives shown names and docstrings from a Signature: bare_name trims the call suffixes, and
 * docstring puts a text-signature header before the summary.
 */
#include "boundary/support/callable.hpp"

namespace qv::py {

std::string_view bare_name(const Signature& signature) {
  std::string_view name = signature.callable;
  if (name.ends_with("()")) name.remove_suffix(2);
  // "Region.__new__()" becomes "Region".
  if (name.ends_with(".__new__")) name.remove_suffix(8);
  return name;
}

std::string docstring(const Callable& callable) {
  std::string doc(bare_name(callable.signature));
  doc += '(';
  for (std::size_t i = 0; i < callable.signature.params.size(); ++i) {
    if (i > 0) doc += ", ";
    doc += callable.signature.params[i];
  }
  doc += ")\n--\n\n";
  doc += callable.summary;
  return doc;
}

}  // namespace qv::py
