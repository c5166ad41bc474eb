// process_seqs(): exclusive region discovery from Python.

#include "lib/arg_match.hpp"
#include "lib/boxed.hpp"
#include "lib/class_types.hpp"
#include "lib/functions.hpp"
#include "lib/native_call.hpp"
#include "regions/process_seqs.hpp"

namespace qv::py {
namespace {

// The read calls below follow this order, one read per name; four of the eight are read as paths.
constexpr const char* kParams[] = {"reference_path",    "sequences_dir",       "k",
                                   "num_threads",       "min_region_length",   "regions_output_path",
                                   "fasta_output_path", "max_abundance"};
constexpr Signature kSignature{"process_seqs()", kParams};

// The text before the "--" line becomes the function's signature, by the CPython docstring
// convention.
constexpr const char* kDoc =
    "process_seqs(reference_path, sequences_dir, k, num_threads, min_region_length, regions_output_path, "
    "fasta_output_path, max_abundance)\n"
    "--\n"
    "\n"
    "Python-exposed function to find regions with exclusive k-mers.\n"
    "\n"
    "This is the main entry point for the k-mer analysis part of the pipeline.\n"
    "It wraps the core logic and releases the Python interpreter lock (GIL) during heavy computations.\n"
    "\n"
    "# Arguments\n"
    "\n"
    "* `py` - Python interpreter token.\n"
    "* `reference_path` - Path to reference FASTA.\n"
    "* `sequences_dir` - Directory with other sequence files.\n"
    "* `k` - K-mer size.\n"
    "* `num_threads` - Number of threads.\n"
    "* `min_region_length` - Minimum region length.\n"
    "* `regions_output_path` - Output path for text report.\n"
    "* `fasta_output_path` - Output path for FASTA file.\n"
    "* `max_abundance` - Max abundance in reference.\n"
    "\n"
    "# Returns\n"
    "\n"
    "A Python list of `ContigRegions` objects.";

// Works like check_specificity: fast-call arguments, and a body inside guard so that no C++
// exception reaches the interpreter.
PyObject* process_seqs(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard<PyObject*>(nullptr, [&]() -> PyObject* {
    Arguments arguments(kSignature);
    if (!arguments.match(args, nargs, kwnames)) return nullptr;
    qv::ProcessSeqsArgs native;
    // The reads stop at the first one that fails. A failure returns null before any file is
    // touched.
    if (!(arguments.read_path(native.reference_path) && arguments.read_path(native.sequences_dir) &&
          arguments.read(native.k) && arguments.read(native.num_threads) &&
          arguments.read(native.min_region_length) && arguments.read_path(native.regions_output_path) &&
          arguments.read_path(native.fasta_output_path) && arguments.read(native.max_abundance))) {
      return nullptr;
    }
    // The k-mer work runs with the interpreter lock released. An empty contigs means OSError or
    // PanicException is already set.
    auto contigs = run_released([&](StopSource& stop) {
      native.stop = &stop;
      // native is passed as an lvalue here, not moved.
      return qv::process_seqs(native);
    });
    if (!contigs) return nullptr;
    return boxed_list(contig_regions_type(), std::move(*contigs));
  });
}

// The table must outlive every function object made from it, since PyCFunction_NewEx keeps a
// pointer to it; hence it has static storage.
PyMethodDef process_seqs_def = {"process_seqs", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&process_seqs)),
                                METH_FASTCALL | METH_KEYWORDS, kDoc};

}  // namespace

PyObject* new_process_seqs_function(PyObject* module) { return new_module_function(process_seqs_def, module); }

// name is a new reference owned by the Ref, and it is released when this call returns.
// PyCFunction_NewEx stores module as the function's self and name as its __module__.
PyObject* new_module_function(PyMethodDef& def, PyObject* module) {
  Ref name = Ref::steal(PyModule_GetNameObject(module));
  // A module with no name gives null with the lookup's exception set.
  if (!name) return nullptr;
  return PyCFunction_NewEx(&def, module, name.get());
}

}  // namespace qv::py
