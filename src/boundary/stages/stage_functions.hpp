#pragma once
// The functions of quorvex_stages, added to its method table one stage
// family at a time.

#include <Python.h>

#include <string>

#include "boundary/support/method_table.hpp"
#include "regions/process_seqs.hpp"
#include "runtime/io_error.hpp"

namespace qv::py {

void add_region_stages(MethodTable& table);
void add_check_stages(MethodTable& table);
void add_conserved_stages(MethodTable& table);
void add_product_stages(MethodTable& table);
// The progress bar class shown while results come back from elsewhere.
PyTypeObject* stage_bar_type();

// A stage over the reference fails as process_seqs does on it.
template <class T>
IoResult<T> reading(const std::string& reference, IoResult<T> result) {
  if (!result) return std::unexpected(reference_failure(result.error(), reference));
  return result;
}

}  // namespace qv::py
