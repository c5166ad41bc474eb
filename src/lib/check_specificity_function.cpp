// check_specificity(): the primer specificity check from Python.

#include "lib/arg_match.hpp"
#include "lib/boxed.hpp"
#include "lib/class_types.hpp"
#include "lib/functions.hpp"
#include "lib/native_call.hpp"
#include "specificity/check_specificity.hpp"

namespace qv::py {
namespace {

// The read calls below take these six names in this order, one read per name.
constexpr const char* kParams[] = {"candidates",  "sequences_dir", "similarity_threshold", "local_mismatch_threshold",
                                   "num_threads", "penalty_array"};
constexpr Signature kSignature{"check_specificity()", kParams};

// The first line and the "--" line follow the CPython docstring convention, where the interpreter
// takes the text before "--" as the function's signature.
constexpr const char* kDoc =
    "check_specificity(candidates, sequences_dir, similarity_threshold, local_mismatch_threshold, num_threads, "
    "penalty_array)\n"
    "--\n"
    "\n"
    "Python-exposed function to check primer specificity.\n"
    "\n"
    "This function wraps the core `check_primer_specificity_candidates` logic,\n"
    "handling loading of sequences and parallel execution.\n"
    "\n"
    "# Arguments\n"
    "\n"
    "* `py` - Python interpreter token.\n"
    "* `candidates` - List of `PrimerCandidate` objects.\n"
    "* `sequences_dir` - Directory containing target sequences to check against.\n"
    "* `similarity_threshold` - Global similarity threshold.\n"
    "* `local_mismatch_threshold` - Local mismatch threshold for primer binding.\n"
    "* `num_threads` - Number of threads to use.\n"
    "\n"
    "# Returns\n"
    "\n"
    "A Python list of `PrimerSpecificityResult` objects.";

// Uses the fast-call convention: positional values in args[0..nargs), and keyword values after
// them, named by kwnames. guard turns any C++ exception into PanicException and returns null,
// which the interpreter reads as a raised exception.
PyObject* check_specificity(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard<PyObject*>(nullptr, [&]() -> PyObject* {
    Arguments arguments(kSignature);
    if (!arguments.match(args, nargs, kwnames)) return nullptr;
    qv::CheckSpecificityArgs native;
    // The reads stop at the first one that fails, and any failure returns null.
    if (!(arguments.read(native.candidates) && arguments.read_path(native.sequences_dir) &&
          arguments.read(native.similarity_threshold) && arguments.read(native.local_mismatch_threshold) &&
          arguments.read(native.num_threads) && arguments.read(native.penalty_array))) {
      return nullptr;
    }
    // Runs the check with the interpreter lock released. results is empty when the run failed; in
    // that case OSError or PanicException is already set.
    auto results = run_released([&](StopSource& stop) {
      native.stop = &stop;
      // native is moved into the core call, so it must not be read after this point.
      return qv::check_specificity(std::move(native));
    });
    if (!results) return nullptr;
    // Builds the returned list from the results, using the class object that
    // specificity_result_type() gives.
    return boxed_list(specificity_result_type(), std::move(*results));
  });
}

// The function is cast through void(*)() because its real signature is not PyCFunction's;
// METH_FASTCALL | METH_KEYWORDS tells the interpreter which signature to call. The table has
// static storage because the function object keeps a pointer to it.
PyMethodDef check_specificity_def = {
    "check_specificity", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&check_specificity)),
    METH_FASTCALL | METH_KEYWORDS, kDoc};

}  // namespace

PyObject* new_check_specificity_function(PyObject* module) {
  return new_module_function(check_specificity_def, module);
}

}  // namespace qv::py
