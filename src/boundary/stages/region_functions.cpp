// The region stages: the reference's index, the hits of a group of comparison
// files, the exclusive codes and the contig scan.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boundary/support/arg_match.hpp"
#include "boundary/support/native_call.hpp"
#include "regions/contig_scan.hpp"
#include "regions/exclusive_kmers.hpp"
#include "regions/output_guard.hpp"
#include "regions/process_seqs.hpp"
#include "regions/subtraction_stages.hpp"
#include "runtime/panic.hpp"
#include "runtime/pool.hpp"
#include "seqio/fasta_dir.hpp"
#include "seqio/record_count.hpp"
#include "boundary/stages/search_arguments.hpp"
#include "boundary/stages/stage_functions.hpp"
#include "boundary/stages/stage_values.hpp"

namespace qv::py {
namespace {

// The packed reference a stage was given, or a ValueError.
std::optional<ReferenceKmers> unpacked(const Words& reference) {
  // Rebuilds the reference index from its packed words. An empty optional means the words are not
  // a packed index, and it comes with a ValueError set.
  auto index = ReferenceKmers::unpack(reference.values);
  if (!index) PyErr_SetString(PyExc_ValueError, "reference is not a packed reference index");
  return index;
}

constexpr const char* kReferenceCandidatesParams[] = {"reference_path", "settings"};
constexpr ModuleFunction kReferenceCandidates{{"reference_candidates()", kReferenceCandidatesParams},
    "Stage [1/3]: the reference's k-mers, as (reference, unique, retained): the reference's index packed as\n"
    "bytes for the other stages, the number of distinct k-mers and of those seen at most max_abundance times.\n"
    "settings has the fields of REGION_SETTINGS_FIELDS."};

// Builds the reference's k-mer index from the reference file and returns it packed as bytes. With
// it come the number of distinct k-mers and the number seen at most max_abundance times. The
// packed bytes are what the other stages read back through unpacked.
PyObject* reference_candidates(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kReferenceCandidates.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::string reference;
    Settings<RegionSettings> settings;
    if (!(a.read_path(reference) && a.read(settings))) return nullptr;
    const std::size_t k = settings.value.k, max_abundance = settings.value.max_abundance;
    // Plain values are gathered inside the released section, and the Python objects are built only
    // after run_released returns.
    struct Counted {
      std::vector<std::uint64_t> packed;
      std::size_t unique = 0;
      std::size_t retained = 0;
    };
    auto counted = run_released([&](StopSource& stop) -> IoResult<Counted> {
      auto counts =
          reading(reference, count_reference_candidates(reference, k, max_abundance, &stop, GzipInput::Decoded));
      if (!counts) return std::unexpected(counts.error());
      // The retained count uses the same max_abundance that count_reference_candidates was given.
      return Counted{counts->packed(), counts->distinct(), counts->count_at_most(max_abundance)};
    });
    if (!counted) return nullptr;
    Ref packed = Ref::steal(to_bytes(counted->packed));
    if (!packed) return nullptr;
    // "(OKK)" builds a three-item tuple. O adds its own reference to the packed bytes, and the two
    // counts go out as unsigned long long.
    return Py_BuildValue("(OKK)", packed.get(), static_cast<unsigned long long>(counted->unique),
                         static_cast<unsigned long long>(counted->retained));
  });
}

constexpr const char* kRecordHeadersParams[] = {"reference_path"};
constexpr ModuleFunction kRecordHeaders{{"record_headers()", kRecordHeadersParams},
    "The records of the reference as [(line, header), ...]: each record's header and the 1-based line it\n"
    "starts on, in file order. A reference that holds no sequence, or is not FASTA, fails as unreadable."};

// Lists each record of the reference with the 1-based line its header starts on, in file order.
// The reading runs inside run_released, wrapped by building and reading.
PyObject* record_headers_fn(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kRecordHeaders.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::string reference;
    if (!a.read_path(reference)) return nullptr;
    auto headers = run_released([&](StopSource& stop) {
      // A reference written on one line is held whole as that line is read.
      return building("the reference's record list", [&] {
        return reading(reference, record_headers(reference, &stop, GzipInput::Decoded));
      });
    });
    if (!headers) return nullptr;
    return to_python(*headers);
  });
}

constexpr const char* kCandidateHitsParams[] = {"reference", "paths", "settings"};
constexpr ModuleFunction kCandidateHits{{"candidate_hits()", kCandidateHitsParams},
    "The reference k-mers that the comparison files of `paths` hold on the strands of the settings'\n"
    "neighbour_strands ('forward' or 'both'), as (marks, skipped): one bit per reference position, and\n"
    "(path, error text, errno) for each file that could not be read and added nothing (errno 0: not an\n"
    "error of the system)."};

// Marks every reference position whose k-mer one of the comparison files in paths holds, on the
// strands the settings name. It also returns the files that could not be read. Marks from separate
// groups are joined with merge_hits.
PyObject* candidate_hits(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kCandidateHits.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    Words packed;
    std::vector<std::string> paths;
    Settings<RegionSettings> settings;
    if (!(a.read(packed) && a.read_paths(paths) && a.read(settings))) return nullptr;
    const std::optional<ReferenceKmers> reference = unpacked(packed);
    if (!reference) return nullptr;
    auto hits = run_released([&](StopSource& stop) {
      // The thread count from the settings is applied inside the released section, before the
      // group is read.
      pool::configure(settings.value.num_threads);
      return group_hits(*reference, paths, settings.value.neighbour_strands, &stop, GzipInput::Decoded);
    });
    if (!hits) return nullptr;
    Ref marks = Ref::steal(to_bytes(hits->marks.words()));
    Ref skipped = Ref::steal(to_python(hits->skipped));
    // Both objects are built before the check, so a failure in either returns nullptr;
    // PyTuple_Pack adds its own references.
    if (!marks || !skipped) return nullptr;
    return PyTuple_Pack(2, marks.get(), skipped.get());
  });
}

constexpr const char* kMergeHitsParams[] = {"earlier", "later"};
constexpr ModuleFunction kMergeHits{{"merge_hits()", kMergeHitsParams},
    "The union of two hit marks over the same reference."};

// ORs two hit mark arrays over the same reference into one and returns the union as bytes. Arrays
// of different lengths raise ValueError, because they cannot come from the same reference.
PyObject* merge_hits(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kMergeHits.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    Words earlier, later;
    if (!(a.read(earlier) && a.read(later))) return nullptr;
    if (earlier.values.size() != later.values.size()) {
      PyErr_SetString(PyExc_ValueError, "hit marks over different references cannot be merged");
      return nullptr;
    }
    SlotMarks merged(std::move(earlier.values));
    // later's words are moved into a temporary SlotMarks and merged into merged, which already
    // owns earlier's words.
    merged.merge(SlotMarks(std::move(later.values)));
    return to_bytes(merged.words());
  });
}

constexpr const char* kExclusiveCodesParams[] = {"reference", "hits", "settings"};
constexpr ModuleFunction kExclusiveCodes{{"exclusive_codes()", kExclusiveCodesParams},
    "The reference's k-mers seen at most max_abundance times that no comparison file holds, ascending."};

// Returns, ascending, the codes of the reference k-mers seen at most max_abundance times that no
// hit marked. It needs the complete union of hits over all comparison files.
PyObject* exclusive(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kExclusiveCodes.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    Words packed, hits;
    Settings<RegionSettings> settings;
    if (!(a.read(packed) && a.read(hits) && a.read(settings))) return nullptr;
    const std::size_t max_abundance = settings.value.max_abundance;
    const std::optional<ReferenceKmers> reference = unpacked(packed);
    if (!reference) return nullptr;
    // One bit per reference position: the hit words must number the positions rounded up to 64,
    // e.g. 64 positions need 1 word and 65 need 2.
    if (hits.values.size() != (reference->position_count() + 63) / 64) {
      PyErr_SetString(PyExc_ValueError, "hit marks do not cover the reference");
      return nullptr;
    }
    return to_bytes(exclusive_codes(*reference, max_abundance, SlotMarks(std::move(hits.values))));
  });
}

constexpr const char* kScanContigsParams[] = {"reference_path", "exclusive", "settings", "output_paths"};
constexpr ModuleFunction kScanContigs{{"scan_contigs()", kScanContigsParams},
    "The contig scan of process_seqs with the given exclusive codes: writes both files of output_paths =\n"
    "(regions_output_path, fasta_output_path) and returns [(header, sequence_length, [(start, end,\n"
    "subsequence), ...]), ...]."};

// Scans the reference's contigs for runs of exclusive k-mers and writes the regions report and the
// FASTA output. It returns the contigs with their regions.
PyObject* scan_contigs(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kScanContigs.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::string reference;
    Words exclusive;
    Settings<RegionSettings> settings;
    std::vector<std::string> outputs;
    // check_output_pair is part of the read chain, so outputs[0] and outputs[1] are only indexed
    // after the pair passes the check.
    if (!(a.read_path(reference) && a.read(exclusive) && a.read(settings) && a.read_paths(outputs) &&
          check_output_pair(outputs)))
      return nullptr;
    auto contigs = run_released([&](StopSource& stop) {
      // The k-mer set is built from the exclusive codes inside the released section, just before
      // the scan that uses it.
      const KmerSet set = kmer_set_of(exclusive.values);
      return reading(reference, process_reference_contigs(reference, set, settings.value.k,
                                                          settings.value.min_region_length, outputs[0], outputs[1],
                                                          &stop, GzipInput::Decoded));
    });
    if (!contigs) return nullptr;
    return to_python(*contigs);
  });
}

// process_seqs with a choice for unreadable comparison files: "skip" (the
// WARNING line, as process_seqs does) or "stop" (the run ends with the
// file's OSError and writes nothing).
constexpr const char* kFindRegionsParams[] = {"reference_path", "sequences_dir", "settings", "output_paths", "unreadable"};
constexpr ModuleFunction kFindRegions{{"find_regions()", kFindRegionsParams},
    "process_seqs with output_paths = (regions_output_path, fasta_output_path), a comparison file removing\n"
    "the k-mers it holds on the strands of the settings' neighbour_strands. A comparison file that cannot\n"
    "be read is skipped with a WARNING line when unreadable is 'skip', as process_seqs does, and ends the run\n"
    "with its OSError, before any output is written, when it is 'stop'. Returns (contigs, skipped): the\n"
    "contigs as scan_contigs gives them, and the files skipped as candidate_hits gives them."};

// Runs the whole region search on one machine. It fills a ProcessSeqsArgs from the paths,
// settings, output pair and unreadable choice, and returns the contigs together with the
// comparison files it skipped.
PyObject* find_regions(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kFindRegions.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    ProcessSeqsArgs job;
    Settings<RegionSettings> settings;
    std::vector<std::string> outputs;
    std::string unreadable;
    if (!(a.read_path(job.reference_path) && a.read_path(job.sequences_dir) && a.read(settings) &&
          a.read_paths(outputs) && a.read(unreadable)))
      return nullptr;
    job.settings = settings.value;
    // Both checks run before the output paths are moved into the job, so a rejected call leaves
    // outputs untouched.
    if (!(check_output_pair(outputs) && read_unreadable(unreadable, job.unreadable_files))) return nullptr;
    job.regions_output_path = std::move(outputs[0]);
    job.fasta_output_path = std::move(outputs[1]);
    // skipped lives on this frame and the job keeps only a pointer to it. process_seqs fills it,
    // and contigs_and_skipped reads it after the run.
    std::vector<SkippedFile> skipped;
    job.skipped_files = &skipped;
    job.gzip = GzipInput::Decoded;
    auto contigs = run_released([&](StopSource& stop) {
      // The stop pointer is set inside the lambda, where the StopSource exists.
      job.stop = &stop;
      return process_seqs(job);
    });
    if (!contigs) return nullptr;
    return contigs_and_skipped(*contigs, skipped);
  });
}

constexpr const char* kCheckOutputsParams[] = {"reference_path", "regions_output_path", "fasta_output_path"};
constexpr ModuleFunction kCheckOutputs{{"check_outputs()", kCheckOutputsParams},
    "Raises OSError when an output would overwrite the reference or the other output."};

// Checks that neither output path would overwrite the reference or the other output. The check
// runs inside run_released so that its failure comes back as that call's error. The true value is
// only a placeholder for success, and the function returns None.
PyObject* check_outputs(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kCheckOutputs.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::string reference, report, fasta;
    if (!(a.read_path(reference) && a.read_path(report) && a.read_path(fasta))) return nullptr;
    // IoResult<bool> lets check_output_paths' error travel out of run_released, and !ok then
    // returns nullptr with that error.
    auto ok = run_released([&](StopSource&) -> IoResult<bool> {
      if (auto checked = check_output_paths(reference, report, fasta); !checked)
        return std::unexpected(checked.error());
      return true;
    });
    if (!ok) return nullptr;
    Py_RETURN_NONE;
  });
}

constexpr const char* kListFastaFilesParams[] = {"sequences_dir"};
constexpr ModuleFunction kListFastaFiles{{"list_fasta_files()", kListFastaFilesParams},
    "The sequence files of a folder, in the order the checks read them, gzip-compressed ones (x.fa.gz,\n"
    "x.fna.gz, x.fas.gz, x.fasta.gz) included."};

// Lists the sequence files of a folder, gzip-compressed ones included, in the order
// list_fasta_files gives them. Each path becomes a Python string appended to a new list.
PyObject* list_fasta(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kListFastaFiles.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::string dir;
    if (!a.read_path(dir)) return nullptr;
    auto paths = run_released([&](StopSource&) { return list_fasta_files(dir, GzipInput::Decoded); });
    if (!paths) return nullptr;
    Ref list = Ref::steal(PyList_New(0));
    if (!list) return nullptr;
    for (const std::string& path : *paths) {
      Ref text = Ref::steal(to_python(path));
      // PyList_Append adds its own reference, so text is released through Ref when each iteration
      // ends.
      if (!text || PyList_Append(list.get(), text.get()) < 0) return nullptr;
    }
    return list.release();
  });
}

constexpr const char* kSkippedFileWarningParams[] = {"path", "error"};
constexpr ModuleFunction kSkippedFileWarning{{"skipped_file_warning()", kSkippedFileWarningParams},
    "The WARNING line for a comparison file that was skipped."};

// Builds the WARNING line from a path and an error text, which is wrapped with IoError::other. The
// line is returned as a value, not printed.
PyObject* skipped_warning(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kSkippedFileWarning.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::string path, error;
    if (!(a.read(path) && a.read(error))) return nullptr;
    return to_python(skipped_file_warning(path, IoError::other(error)));
  });
}

constexpr const char* kAnnounceSubtractionParams[] = {"files", "workers"};
constexpr ModuleFunction kAnnounceSubtraction{{"announce_subtraction()", kAnnounceSubtractionParams},
    "Prints the \"[2/3] Subtracting k-mers\" line."};

// Prints the line that opens the subtraction stage, from the file count and the worker count.
PyObject* announce_subtraction(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kAnnounceSubtraction.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::size_t files = 0, workers = 0;
    if (!(a.read(files) && a.read(workers))) return nullptr;
    print_subtraction_start(files, workers);
    Py_RETURN_NONE;
  });
}


}  // namespace

// Adds each region stage's signature and function to the module's method table.
void add_region_stages(MethodTable& table) {
  table.add(kReferenceCandidates, &reference_candidates);
  table.add(kRecordHeaders, &record_headers_fn);
  table.add(kCandidateHits, &candidate_hits);
  table.add(kMergeHits, &merge_hits);
  table.add(kExclusiveCodes, &exclusive);
  table.add(kScanContigs, &scan_contigs);
  table.add(kFindRegions, &find_regions);
  table.add(kCheckOutputs, &check_outputs);
  table.add(kListFastaFiles, &list_fasta);
  table.add(kSkippedFileWarning, &skipped_warning);
  table.add(kAnnounceSubtraction, &announce_subtraction);
}

}  // namespace qv::py
