// process_seqs(): exclusive region discovery from Python.

#include "boundary/support/boxed.hpp"
#include "boundary/quorvex/class_types.hpp"
#include "boundary/quorvex/functions.hpp"
#include "boundary/support/method_table.hpp"
#include "boundary/support/native_call.hpp"
#include "regions/process_seqs.hpp"

namespace qv::py {
namespace {

// Eight names in the order of the reads in process_seqs: four paths come through read_path and
// four values through read.
constexpr const char* kParams[] = {"reference_path",    "sequences_dir",       "k",
                                   "num_threads",       "min_region_length",   "regions_output_path",
                                   "fasta_output_path", "max_abundance"};

// The summary's wording is what callers have always read in help(); keep it as it is.
constexpr const char* kSummary =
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

}  // namespace

// module.cpp registers this first in its method table, so process_seqs is functions[0] there.
const ModuleFunction kProcessSeqs{{"process_seqs()", kParams}, kSummary};

PyObject* process_seqs(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kProcessSeqs.signature, args, nargs, kwnames, [&](Arguments& arguments) -> PyObject* {
    qv::ProcessSeqsArgs native;
    // The reads run in kParams order and stop at the first failure, after which null is returned
    // without running the search.
    if (!(arguments.read_path(native.reference_path) && arguments.read_path(native.sequences_dir) &&
          arguments.read(native.settings.k) && arguments.read(native.settings.num_threads) &&
          arguments.read(native.settings.min_region_length) && arguments.read_path(native.regions_output_path) &&
          arguments.read_path(native.fasta_output_path) && arguments.read(native.settings.max_abundance))) {
      return nullptr;
    }
    auto contigs = run_released([&](StopSource& stop) {
      // The stop source is reachable only inside this callback, so it is wired into native here;
      // native is passed by reference and stays owned by this frame.
      native.stop = &stop;
      return qv::process_seqs(native);
    });
    // A falsy result gives null; otherwise the contigs are moved into a list of ContigRegions
    // objects.
    if (!contigs) return nullptr;
    return boxed_list(contig_regions_type(), std::move(*contigs));
  });
}

}  // namespace qv::py
