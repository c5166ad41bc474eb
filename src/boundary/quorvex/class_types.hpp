#pragma once
// The five class objects, made on first use. Each returns a borrowed
// reference, or null with an exception set.

#include <Python.h>

namespace qv::py {

PyTypeObject* region_type();
PyTypeObject* contig_regions_type();
PyTypeObject* primer_candidate_type();
PyTypeObject* specificity_tag_type();
PyTypeObject* specificity_result_type();

}  // namespace qv::py
