// The region stages: the reference's index, the hits of a group of comparison
// files, the exclusive codes and the contig scan.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/arg_match.hpp"
#include "lib/native_call.hpp"
#include "regions/contig_scan.hpp"
#include "regions/exclusive_kmers.hpp"
#include "regions/output_guard.hpp"
#include "regions/process_seqs.hpp"
#include "regions/subtraction_stages.hpp"
#include "seqio/fasta_dir.hpp"
#include "stages/stage_functions.hpp"
#include "stages/stage_values.hpp"

namespace qv::py {
namespace {

// The packed reference a stage was given, or a ValueError.
std::optional<ReferenceKmers> unpacked(const Words& reference) {
  // ReferenceKmers::unpack yields an empty optional when the words are not a packed index. The
  // ValueError is set here so that each caller can return null on an empty result without setting
  // an error of its own.
  auto index = ReferenceKmers::unpack(reference.values);
  if (!index) PyErr_SetString(PyExc_ValueError, "reference is not a packed reference index");
  return index;
}

PyObject* reference_candidates(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The names must stay in the order the body reads them. A body that makes its value without
  // reading every parameter, or reads past the last, fails the call with PanicException.
  static constexpr const char* params[] = {"reference_path", "k", "max_abundance"};
  return with_arguments("reference_candidates()", params, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::string reference;
    std::size_t k = 0, max_abundance = 0;
    if (!(a.read_path(reference) && a.read(k) && a.read(max_abundance))) return nullptr;
    // The results are taken out of the count as plain values while inside run_released. The bytes
    // and the tuple are built only after the run has returned.
    struct Counted {
      std::vector<std::uint64_t> packed;
      std::size_t unique = 0;
      std::size_t retained = 0;
    };
    auto counted = run_released([&](StopSource& stop) -> IoResult<Counted> {
      // reading() turns an error that names no file of its own into a read error on
      // reference_path. A failed count is then reported against the reference.
      auto counts = reading(reference, count_reference_candidates(reference, k, max_abundance, &stop));
      if (!counts) return std::unexpected(counts.error());
      // unique is every distinct k-mer of the reference. retained counts only those seen at most
      // max_abundance times, so retained is never above unique.
      return Counted{counts->packed(), counts->distinct(), counts->count_at_most(max_abundance)};
    });
    if (!counted) return nullptr;
    Ref packed = Ref::steal(to_bytes(counted->packed));
    if (!packed) return nullptr;
    // The "O" code takes its own reference to the bytes. The Ref still drops the one it holds, and
    // the tuple ends up as the bytes' only extra owner.
    return Py_BuildValue("(OKK)", packed.get(), static_cast<unsigned long long>(counted->unique),
                         static_cast<unsigned long long>(counted->retained));
  });
}

PyObject* candidate_hits(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr const char* params[] = {"reference", "paths", "num_threads"};
  return with_arguments("candidate_hits()", params, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    Words packed;
    std::vector<std::string> paths;
    std::size_t threads = 0;
    if (!(a.read(packed) && a.read_paths(paths) && a.read(threads))) return nullptr;
    // The packed words are checked before any file is read. A value that is not a packed index
    // ends the call with the ValueError set by unpacked().
    const std::optional<ReferenceKmers> reference = unpacked(packed);
    if (!reference) return nullptr;
    auto hits = run_released([&](StopSource& stop) -> IoResult<GroupHits> {
      GroupHits out = group_hits(*reference, paths, threads, &stop);
      // group_hits returns marks even when stopped part way. Checking the stop source here turns a
      // stopped run into the interrupted error, so marks from only some of the files are never
      // handed back.
      if (stop.stop_requested()) return std::unexpected(IoError::interrupted());
      return out;
    });
    if (!hits) return nullptr;
    // Both conversions are made before either is checked, so one test covers a failure of either.
    // The Ref of the one that succeeded drops it. PyTuple_Pack takes its own references.
    Ref marks = Ref::steal(to_bytes(hits->marks.words()));
    Ref skipped = Ref::steal(to_python(hits->skipped));
    if (!marks || !skipped) return nullptr;
    return PyTuple_Pack(2, marks.get(), skipped.get());
  });
}

PyObject* merge_hits(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr const char* params[] = {"earlier", "later"};
  return with_arguments("merge_hits()", params, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    Words earlier, later;
    if (!(a.read(earlier) && a.read(later))) return nullptr;
    // Only the counts of 64-bit words are compared. For example, marks over 130 positions have
    // (130 + 63) / 64 = 3 words each.
    if (earlier.values.size() != later.values.size()) {
      PyErr_SetString(PyExc_ValueError, "hit marks over different references cannot be merged");
      return nullptr;
    }
    // The earlier marks' words are moved into the result, and the later marks are merged into them
    // as a union. No copy of either word vector is made.
    SlotMarks merged(std::move(earlier.values));
    merged.merge(SlotMarks(std::move(later.values)));
    return to_bytes(merged.words());
  });
}

PyObject* exclusive(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr const char* params[] = {"reference", "hits", "max_abundance"};
  return with_arguments("exclusive_codes()", params, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    Words packed, hits;
    std::size_t max_abundance = 0;
    if (!(a.read(packed) && a.read(hits) && a.read(max_abundance))) return nullptr;
    const std::optional<ReferenceKmers> reference = unpacked(packed);
    if (!reference) return nullptr;
    // The marks must hold exactly one bit per reference position, rounded up to whole 64-bit
    // words. A reference of 130 positions needs 3 words, and 2 or 4 words are a ValueError.
    if (hits.values.size() != (reference->position_count() + 63) / 64) {
      PyErr_SetString(PyExc_ValueError, "hit marks do not cover the reference");
      return nullptr;
    }
    // The hits are moved into a SlotMarks. The result is the k-mer codes themselves, packed as
    // bytes, not marks.
    return to_bytes(exclusive_codes(*reference, max_abundance, SlotMarks(std::move(hits.values))));
  });
}

PyObject* scan_contigs(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr const char* params[] = {"reference_path",      "exclusive",        "k", "min_region_length",
                                           "regions_output_path", "fasta_output_path"};
  return with_arguments("scan_contigs()", params, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::string reference, report, fasta;
    Words exclusive;
    std::size_t k = 0, min_length = 0;
    if (!(a.read_path(reference) && a.read(exclusive) && a.read(k) && a.read(min_length) &&
          a.read_path(report) && a.read_path(fasta)))
      return nullptr;
    auto contigs = run_released([&](StopSource& stop) {
      // The exclusive codes are turned into a KmerSet inside the run, so building the set is also
      // covered by it. The reference is then scanned against that set, and both output files are
      // written.
      const KmerSet set = kmer_set_of(exclusive.values);
      return reading(reference, process_reference_contigs(reference, set, k, min_length, report, fasta, &stop));
    });
    if (!contigs) return nullptr;
    return to_python(*contigs);
  });
}

// process_seqs with a choice for unreadable comparison files: "skip" (the
// WARNING line, as process_seqs does) or "stop" (the run ends with the
// file's OSError and writes nothing).
PyObject* find_regions(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Both output paths arrive as a single sequence, which is split after reading. The last
  // parameter selects the handling of unreadable files.
  static constexpr const char* params[] = {"reference_path",    "sequences_dir", "k",           "num_threads",
                                           "min_region_length", "output_paths",  "max_abundance", "unreadable"};
  return with_arguments("find_regions()", params, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    ProcessSeqsArgs job;
    std::vector<std::string> outputs;
    std::string unreadable;
    if (!(a.read_path(job.reference_path) && a.read_path(job.sequences_dir) && a.read(job.k) &&
          a.read(job.num_threads) && a.read(job.min_region_length) && a.read_paths(outputs) &&
          a.read(job.max_abundance) && a.read(unreadable)))
      return nullptr;
    // Exactly two paths are accepted. Three, for example, fail with "not 3 paths" before anything
    // is read from disk.
    if (outputs.size() != 2) {
      PyErr_Format(PyExc_ValueError, "output_paths must be (regions_output_path, fasta_output_path), not %zu paths",
                   outputs.size());
      return nullptr;
    }
    // "skip" leaves job.unreadable_files at the value ProcessSeqsArgs starts with, and only "stop"
    // changes it. Any other string, including a different case such as "Skip", is a ValueError.
    if (unreadable == "stop") {
      job.unreadable_files = UnreadableFiles::Stop;
    } else if (unreadable != "skip") {
      PyErr_Format(PyExc_ValueError, "unreadable must be 'skip' or 'stop', not '%s'", unreadable.c_str());
      return nullptr;
    }
    job.regions_output_path = std::move(outputs[0]);
    job.fasta_output_path = std::move(outputs[1]);
    // process_seqs adds skipped files to this vector through the pointer in job. The vector lives
    // on this frame, which outlasts the run that writes to it.
    std::vector<SkippedFile> skipped;
    job.skipped_files = &skipped;
    auto contigs = run_released([&](StopSource& stop) {
      // The stop source exists only inside the run, so job gets its pointer here rather than with
      // the other fields.
      job.stop = &stop;
      return process_seqs(job);
    });
    if (!contigs) return nullptr;
    // The contigs and the skipped files are converted side by side, as in candidate_hits. The
    // result has the same two-element shape: (contigs, skipped).
    Ref rows = Ref::steal(to_python(*contigs));
    Ref files = Ref::steal(to_python(skipped));
    if (!rows || !files) return nullptr;
    return PyTuple_Pack(2, rows.get(), files.get());
  });
}

PyObject* check_outputs(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr const char* params[] = {"reference_path", "regions_output_path", "fasta_output_path"};
  return with_arguments("check_outputs()", params, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::string reference, report, fasta;
    if (!(a.read_path(reference) && a.read_path(report) && a.read_path(fasta))) return nullptr;
    // check_output_paths gives no value worth returning. Its failure is forwarded, and true only
    // gives run_released a value; the caller sees None.
    auto ok = run_released([&](StopSource&) -> IoResult<bool> {
      if (auto checked = check_output_paths(reference, report, fasta); !checked)
        return std::unexpected(checked.error());
      return true;
    });
    if (!ok) return nullptr;
    Py_RETURN_NONE;
  });
}

PyObject* list_fasta(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr const char* params[] = {"sequences_dir"};
  return with_arguments("list_fasta_files()", params, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::string dir;
    if (!a.read_path(dir)) return nullptr;
    auto paths = run_released([&](StopSource&) { return list_fasta_files(dir); });
    if (!paths) return nullptr;
    // Each path string is appended, and its Ref is dropped at the end of the loop, since
    // PyList_Append keeps its own reference. If an append fails, the list Ref frees the partial
    // list.
    Ref list = Ref::steal(PyList_New(0));
    if (!list) return nullptr;
    for (const std::string& path : *paths) {
      Ref text = Ref::steal(to_python(path));
      if (!text || PyList_Append(list.get(), text.get()) < 0) return nullptr;
    }
    return list.release();
  });
}

PyObject* skipped_warning(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr const char* params[] = {"path", "error"};
  return with_arguments("skipped_file_warning()", params, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::string path, error;
    if (!(a.read(path) && a.read(error))) return nullptr;
    // The error text is wrapped as IoError::other so that the line is built by the same
    // skipped_file_warning that process_seqs uses for its own skips.
    return to_python(skipped_file_warning(path, IoError::other(error)));
  });
}

PyObject* announce_subtraction(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr const char* params[] = {"files", "workers"};
  return with_arguments("announce_subtraction()", params, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::size_t files = 0, workers = 0;
    if (!(a.read(files) && a.read(workers))) return nullptr;
    // Printing is done directly, without run_released. This stage only writes the announcement
    // line from its two counts.
    print_subtraction_start(files, workers);
    Py_RETURN_NONE;
  });
}

// This table has no terminating entry. The module joins the three families and appends the empty
// entry itself. Each table name matches the name given to with_arguments, so argument errors use
// the name Python sees. Each docstring opens with the signature line that the interpreter reads.
const PyMethodDef kMethods[] = {
    {"reference_candidates", fast_call(&reference_candidates), kFastCall,
     "reference_candidates(reference_path, k, max_abundance)\n--\n\n"
     "Stage [1/3]: the reference's k-mers, as (reference, unique, retained): the reference's index packed as\n"
     "bytes for the other stages, the number of distinct k-mers and of those seen at most max_abundance times."},
    {"candidate_hits", fast_call(&candidate_hits), kFastCall,
     "candidate_hits(reference, paths, num_threads)\n--\n\n"
     "The reference k-mers that the comparison files of `paths` hold, as (marks, skipped): one bit per\n"
     "reference position, and (path, error text, errno) for each file that could not be read and added\n"
     "nothing (errno 0: not an error of the system)."},
    {"merge_hits", fast_call(&merge_hits), kFastCall,
     "merge_hits(earlier, later)\n--\n\nThe union of two hit marks over the same reference."},
    {"exclusive_codes", fast_call(&exclusive), kFastCall,
     "exclusive_codes(reference, hits, max_abundance)\n--\n\n"
     "The reference's k-mers seen at most max_abundance times that no comparison file holds, ascending."},
    {"scan_contigs", fast_call(&scan_contigs), kFastCall,
     "scan_contigs(reference_path, exclusive, k, min_region_length, regions_output_path, fasta_output_path)\n--\n\n"
     "The contig scan of process_seqs with the given exclusive codes: writes both files and returns\n"
     "[(header, sequence_length, [(start, end, subsequence), ...]), ...]."},
    {"find_regions", fast_call(&find_regions), kFastCall,
     "find_regions(reference_path, sequences_dir, k, num_threads, min_region_length, output_paths, max_abundance,\n"
     "             unreadable)\n--\n\n"
     "process_seqs with output_paths = (regions_output_path, fasta_output_path). A comparison file that cannot\n"
     "be read is skipped with a WARNING line when unreadable is 'skip', as process_seqs does, and ends the run\n"
     "with its OSError, before any output is written, when it is 'stop'. Returns (contigs, skipped): the\n"
     "contigs as scan_contigs gives them, and the files skipped as candidate_hits gives them."},
    {"check_outputs", fast_call(&check_outputs), kFastCall,
     "check_outputs(reference_path, regions_output_path, fasta_output_path)\n--\n\n"
     "Raises OSError when an output would overwrite the reference or the other output."},
    {"list_fasta_files", fast_call(&list_fasta), kFastCall,
     "list_fasta_files(sequences_dir)\n--\n\nThe sequence files of a folder, in the order the checks read them."},
    {"skipped_file_warning", fast_call(&skipped_warning), kFastCall,
     "skipped_file_warning(path, error)\n--\n\nThe WARNING line for a comparison file that was skipped."},
    {"announce_subtraction", fast_call(&announce_subtraction), kFastCall,
     "announce_subtraction(files, workers)\n--\n\nPrints the \"[2/3] Subtracting k-mers\" line."},
};

}  // namespace

// The array has static storage, so the span stays valid for as long as the module's method table
// points into copies of it.
std::span<const PyMethodDef> region_stage_methods() { return kMethods; }

}  // namespace qv::py
