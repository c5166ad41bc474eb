// check_specificity(): the primer specificity check from Python.

#include "boundary/support/boxed.hpp"
#include "boundary/quorvex/class_types.hpp"
#include "boundary/quorvex/functions.hpp"
#include "boundary/support/method_table.hpp"
#include "boundary/support/native_call.hpp"
#include "specificity/check_specificity.hpp"

namespace qv::py {
namespace {

// The six names follow the order of the reads in check_specificity below, so a new parameter needs
// a name here and a read at the same position.
constexpr const char* kParams[] = {"candidates",  "sequences_dir", "similarity_threshold", "local_mismatch_threshold",
                                   "num_threads", "penalty_array"};

// The summary's wording is what callers have always read in help(); keep it as it is.
constexpr const char* kSummary =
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

}  // namespace

// Pairs the parameter list with the docstring summary; module.cpp adds it to its method table
// together with the fast-call body below.
const ModuleFunction kCheckSpecificity{{"check_specificity()", kParams}, kSummary};

PyObject* check_specificity(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kCheckSpecificity.signature, args, nargs, kwnames, [&](Arguments& arguments) -> PyObject* {
    qv::CheckSpecificityArgs native;
    // The && chain stops at the first read that fails and leaves the rest unread; the function
    // then returns null.
    if (!(arguments.read(native.candidates) && arguments.read_path(native.sequences_dir) &&
          arguments.read(native.settings.similarity_threshold) &&
          arguments.read(native.settings.local_mismatch_threshold) && arguments.read(native.settings.num_threads) &&
          arguments.read(native.settings.penalty_array))) {
      return nullptr;
    }
    auto results = run_released([&](StopSource& stop) {
      // The stop source is reachable only inside this callback, so its address is stored here;
      // native is moved into the check and must not be used after this line.
      native.stop = &stop;
      return qv::check_specificity(std::move(native));
    });
    // A falsy result from run_released gives null; otherwise each native result is moved into a
    // new list of PrimerSpecificityResult objects.
    if (!results) return nullptr;
    return boxed_list(specificity_result_type(), std::move(*results));
  });
}

}  // namespace qv::py
