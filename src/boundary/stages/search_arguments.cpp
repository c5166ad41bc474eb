/*
 * Argument checks and result packing shared by the region searches. Each check either succeeds or
 * sets a Python ValueError and returns false, and contigs_and_skipped packs the native results
 * into a two-item tuple.
 */
#include "boundary/stages/search_arguments.hpp"

#include "boundary/stages/stage_values.hpp"
#include "boundary/support/py_ref.hpp"

namespace qv::py {

bool check_output_pair(const std::vector<std::string>& outputs) {
  if (outputs.size() == 2) return true;
  PyErr_Format(PyExc_ValueError, "output_paths must be (regions_output_path, fasta_output_path), not %zu paths",
               outputs.size());
  return false;
}

bool read_unreadable(const std::string& text, UnreadableFiles& out) {
  if (text == "stop") {
    out = UnreadableFiles::Stop;
  } else if (text == "skip") {
    out = UnreadableFiles::Skip;
  } else {
    PyErr_Format(PyExc_ValueError, "unreadable must be 'skip' or 'stop', not '%s'", text.c_str());
    return false;
  }
  return true;
}

PyObject* contigs_and_skipped(const std::vector<ContigRegions>& contigs, const std::vector<SkippedFile>& skipped) {
  Ref rows = Ref::steal(to_python(contigs));
  Ref files = Ref::steal(to_python(skipped));
  // If either conversion failed, its Python error is already set, and Ref releases whichever list
  // was built, so nothing leaks.
  if (!rows || !files) return nullptr;
  // PyTuple_Pack takes references of its own, so after the Refs drop theirs the tuple owns both
  // lists.
  return PyTuple_Pack(2, rows.get(), files.get());
}

}  // namespace qv::py
