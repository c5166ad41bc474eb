// The stages of a conserved run: the whole run on one machine, and for a run
// whose files are read elsewhere (whose neighbours go through candidate_hits)
// the group counts of a group of files, their sum, the codes that reach
// the required count and the contig scan with the group's report line.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boundary/support/arg_match.hpp"
#include "boundary/support/native_call.hpp"
#include "regions/conserved_regions.hpp"
#include "regions/conserved_report.hpp"
#include "regions/conserved_rule.hpp"
#include "regions/region_messages.hpp"
#include "runtime/pool.hpp"
#include "boundary/stages/search_arguments.hpp"
#include "boundary/stages/stage_functions.hpp"
#include "boundary/stages/stage_values.hpp"

namespace qv::py {
namespace {

// Returns true for a fraction that valid_fraction accepts. Otherwise it sets ValueError with the
// fraction's repr and returns false, so callers can chain it with &&.
bool check_fraction(double fraction) {
  if (valid_fraction(fraction)) return true;
  PyErr_Format(PyExc_ValueError, "min_conserved must lie in (0, 1], not %R",
               Ref::steal(PyFloat_FromDouble(fraction)).get());
  return false;
}

// Parameter names in the order the lambda reads them; output_paths comes before unreadable.
constexpr const char* kFindConservedRegionsParams[] = {"reference_path", "sequences_dir", "conserved_dir", "settings", "group", "output_paths", "unreadable"};
constexpr ModuleFunction kFindConservedRegions{{"find_conserved_regions()", kFindConservedRegionsParams},
    "find_regions, keeping only the k-mers that at least ceil(min_conserved x files) FASTA files of\n"
    "conserved_dir hold on either strand; group has the fields of GROUP_SETTINGS_FIELDS. A group file\n"
    "that cannot be read ends the run with its OSError before any output is written.\n"
    "The report opens with a line naming the group. Returns (contigs, skipped) as find_regions does."};

// Runs the whole conserved search on one machine. It fills a ConservedArgs from the reference
// path, the comparison folder, the group folder, both settings, the output pair and the unreadable
// choice, then calls conserved_regions inside run_released. It returns the contigs and the files
// skipped along the way.
PyObject* find_conserved_regions(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kFindConservedRegions.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    ConservedArgs job;
    // search is a reference into job.search, so every assignment to search below fills the job.
    ProcessSeqsArgs& search = job.search;
    Settings<RegionSettings> settings;
    Settings<GroupSettings> group;
    std::vector<std::string> outputs;
    std::string unreadable;
    if (!(a.read_path(search.reference_path) && a.read_path(search.sequences_dir) && a.read_path(job.group_dir) &&
          a.read(settings) && a.read(group) && a.read_paths(outputs) && a.read(unreadable)))
      return nullptr;
    search.settings = settings.value;
    job.group = group.value;
    // The output pair is validated before outputs[0] and outputs[1] are moved out of it. The
    // fraction is checked before the run starts, so a bad value writes nothing.
    if (!(check_output_pair(outputs) && check_fraction(job.group.min_conserved))) return nullptr;
    // The text of unreadable becomes search.unreadable_files; a value read_unreadable rejects ends
    // the call here.
    if (!read_unreadable(unreadable, search.unreadable_files)) return nullptr;
    search.regions_output_path = std::move(outputs[0]);
    search.fasta_output_path = std::move(outputs[1]);
    // skipped lives on this frame and search keeps only a pointer to it. The run fills it, and it
    // is read after the run ends for the returned pair.
    std::vector<SkippedFile> skipped;
    search.skipped_files = &skipped;
    search.gzip = GzipInput::Decoded;
    auto contigs = run_released([&](StopSource& stop) {
      // The stop pointer is set inside the lambda, where the StopSource exists.
      search.stop = &stop;
      return conserved_regions(job);
    });
    if (!contigs) return nullptr;
    return contigs_and_skipped(*contigs, skipped);
  });
}

constexpr const char* kRequiredGroupFilesParams[] = {"min_conserved", "files"};
constexpr ModuleFunction kRequiredGroupFiles{{"required_group_files()", kRequiredGroupFilesParams},
    "ceil(min_conserved x files), the fraction taken as the shortest decimal that reads back as it."};

// Returns the number of group files a k-mer must appear in. The fraction must pass check_fraction
// and files must be positive. For example, 0.5 and 5 files give ceil(2.5) = 3.
PyObject* required_group_files(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kRequiredGroupFiles.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    double fraction = 0;
    std::size_t files = 0;
    // check_fraction runs only after both reads succeed, so it always sees the value the caller
    // gave.
    if (!(a.read(fraction) && a.read(files) && check_fraction(fraction))) return nullptr;
    // Zero files is rejected before required_files is called.
    if (files == 0) {
      PyErr_SetString(PyExc_ValueError, "a group needs at least one file");
      return nullptr;
    }
    return PyLong_FromSize_t(required_files(fraction, files));
  });
}

// The packed reference a stage was given, or a ValueError.
std::optional<ReferenceKmers> unpacked(const Words& reference) {
  // Rebuilds the reference index from its packed words. An empty optional means the words are not
  // a packed index, and it comes with a ValueError set.
  auto index = ReferenceKmers::unpack(reference.values);
  if (!index) PyErr_SetString(PyExc_ValueError, "reference is not a packed reference index");
  return index;
}

// Marks read from Python must cover the reference's positions.
bool covers(const Words& marks, const ReferenceKmers& reference, const char* what) {
  // Marks hold one bit per reference position in 64-bit words, so the word count must be the
  // positions rounded up to whole words. For example, 130 positions need (130 + 63) / 64 = 3
  // words.
  if (marks.values.size() == (reference.position_count() + 63) / 64) return true;
  PyErr_Format(PyExc_ValueError, "%s do not cover the reference", what);
  return false;
}

constexpr const char* kLiveCandidatesParams[] = {"reference", "hits", "settings"};
constexpr ModuleFunction kLiveCandidates{{"live_candidates()", kLiveCandidatesParams},
    "The candidates that `hits` leaves unmarked, as marks over the reference's positions."};

// Turns the merged hit marks of the comparison files into live marks: the reference's candidate
// positions, under settings.max_abundance, that no hit marked. The result is returned as packed
// words for group_counts and conserved_codes.
PyObject* live_candidates(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kLiveCandidates.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    Words packed, hits;
    Settings<RegionSettings> settings;
    if (!(a.read(packed) && a.read(hits) && a.read(settings))) return nullptr;
    const std::optional<ReferenceKmers> reference = unpacked(packed);
    if (!reference || !covers(hits, *reference, "hit marks")) return nullptr;
    // The hit words are moved into a SlotMarks, so hits.values is not used after this line.
    const SlotMarks live =
        reference->unmarked_candidate_marks(settings.value.max_abundance, SlotMarks(std::move(hits.values)));
    return to_bytes(live.words());
  });
}

constexpr const char* kGroupCountsParams[] = {"reference", "live", "paths", "settings"};
constexpr ModuleFunction kGroupCounts{{"group_counts()", kGroupCountsParams},
    "How many files of `paths` hold, on either strand, the k-mer of each position marked in `live`: one\n"
    "64-bit count per live position in position order, with the files that could not be read:\n"
    "(counts, skipped)."};

// Counts, for one group of files, how many hold the k-mer of each live position. It returns the
// counts as bytes together with the files it could not read. Counts from several groups are meant
// to be joined with add_counts.
PyObject* group_counts_fn(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kGroupCounts.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    Words packed, live;
    std::vector<std::string> paths;
    Settings<RegionSettings> settings;
    if (!(a.read(packed) && a.read(live) && a.read_paths(paths) && a.read(settings))) return nullptr;
    const std::optional<ReferenceKmers> reference = unpacked(packed);
    // A live mark array of the wrong length is rejected before any file is opened.
    if (!reference || !covers(live, *reference, "live marks")) return nullptr;
    const SlotMarks marks(std::move(live.values));
    auto counts = run_released([&](StopSource& stop) {
      // The thread count from the settings is applied inside the released section, before any
      // counting starts.
      pool::configure(settings.value.num_threads);
      return group_counts(*reference, marks, paths, &stop, GzipInput::Decoded);
    });
    if (!counts) return nullptr;
    // The counts are copied into 64-bit integers, so the bytes hold exactly one 8-byte count per
    // live position, whatever the element type of counts.
    const std::vector<std::uint64_t> wide(counts->counts.begin(), counts->counts.end());
    Ref bytes = Ref::steal(to_bytes(wide));
    Ref skipped = Ref::steal(to_python(counts->skipped));
    // Both objects are built before either is checked, and a failure in either one returns
    // nullptr.
    if (!bytes || !skipped) return nullptr;
    // PyTuple_Pack adds its own references, and the Refs drop theirs when the function returns.
    return PyTuple_Pack(2, bytes.get(), skipped.get());
  });
}

constexpr const char* kAddCountsParams[] = {"earlier", "later"};
constexpr ModuleFunction kAddCounts{{"add_counts()", kAddCountsParams},
    "The sum of two group counts over the same live candidates."};

// Adds two group count arrays element by element into earlier and returns the sum as bytes. For
// example, [2, 0, 5] and [1, 3, 0] give [3, 3, 5]. Arrays of different lengths raise ValueError.
PyObject* add_counts(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kAddCounts.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    Words earlier, later;
    if (!(a.read(earlier) && a.read(later))) return nullptr;
    if (earlier.values.size() != later.values.size()) {
      PyErr_SetString(PyExc_ValueError, "group counts over different code arrays cannot be added");
      return nullptr;
    }
    for (std::size_t i = 0; i < earlier.values.size(); ++i) earlier.values[i] += later.values[i];
    return to_bytes(earlier.values);
  });
}

constexpr const char* kConservedCodesParams[] = {"reference", "live", "counts", "required"};
constexpr ModuleFunction kConservedCodes{{"conserved_codes()", kConservedCodesParams},
    "The codes of the live candidates whose count reaches `required`, ascending."};

// Picks the codes of the live candidates whose summed group count reaches required. The live marks
// must cover the reference, and there must be one count per live candidate.
PyObject* conserved_codes_fn(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kConservedCodes.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    Words packed, live, counts;
    std::size_t required = 0;
    if (!(a.read(packed) && a.read(live) && a.read(counts) && a.read(required))) return nullptr;
    const std::optional<ReferenceKmers> reference = unpacked(packed);
    if (!reference || !covers(live, *reference, "live marks")) return nullptr;
    const SlotMarks marks(std::move(live.values));
    // counts is indexed by live candidate, not by reference position: live marks with three set
    // bits need exactly three counts, whatever the reference's length.
    if (counts.values.size() != marks.count()) {
      PyErr_SetString(PyExc_ValueError, "group counts do not cover the live candidates");
      return nullptr;
    }
    return to_bytes(conserved_codes(*reference, marks, counts.values, required));
  });
}

constexpr const char* kScanConservedParams[] = {"reference_path", "conserved", "settings", "group", "output_paths", "conserved_dir", "files"};
constexpr ModuleFunction kScanConserved{{"scan_conserved()", kScanConservedParams},
    "scan_contigs with the conserved codes, the report opening with the line that names the group."};

// Runs the contig scan with the conserved codes and writes both outputs; the report opens with the
// group's line. The group's folder and file count are read from the caller, and its fraction and
// neighbour strands are taken from the two settings values.
PyObject* scan_conserved(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kScanConserved.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::string reference;
    Words conserved;
    Settings<RegionSettings> settings;
    Settings<GroupSettings> chosen;
    std::vector<std::string> outputs;
    ConservedGroup group;
    if (!(a.read_path(reference) && a.read(conserved) && a.read(settings) && a.read(chosen) &&
          a.read_paths(outputs) && a.read_path(group.folder) && a.read(group.files)))
      return nullptr;
    // The fraction comes from the group settings and the strands from the region settings, so the
    // ConservedGroup is complete before the required count is derived.
    group.fraction = chosen.value.min_conserved;
    group.neighbour_strands = settings.value.neighbour_strands;
    if (!(check_output_pair(outputs) && check_fraction(group.fraction))) return nullptr;
    // As in required_group_files, zero files is rejected before required_files.
    if (group.files == 0) {
      PyErr_SetString(PyExc_ValueError, "a group needs at least one file");
      return nullptr;
    }
    // required is derived here from fraction and files, with the same rule required_group_files
    // applies, so the report line and the codes it follows agree when the caller passes the same
    // values.
    group.required = required_files(group.fraction, group.files);
    auto contigs = run_released([&](StopSource& stop) {
      // The k-mer set is built from the conserved codes inside the released section, together with
      // the scan that uses it.
      const KmerSet set = kmer_set_of(conserved.values);
      return reading(reference, scan_conserved_contigs(reference, set, settings.value.k,
                                                       settings.value.min_region_length, outputs[0], outputs[1],
                                                       group, &stop, GzipInput::Decoded));
    });
    if (!contigs) return nullptr;
    return to_python(*contigs);
  });
}

constexpr const char* kAnnounceGroupParams[] = {"files", "workers", "required"};
constexpr ModuleFunction kAnnounceGroup{{"announce_group()", kAnnounceGroupParams},
    "Prints the \"[2/3] Counting conserved k-mers\" line."};

// Prints the line that opens the group counting stage, with the file count, the worker count and
// the required count.
PyObject* announce_group(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kAnnounceGroup.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::size_t files = 0, workers = 0, required = 0;
    if (!(a.read(files) && a.read(workers) && a.read(required))) return nullptr;
    print_group_start(files, workers, required);
    Py_RETURN_NONE;
  });
}

constexpr const char* kAnnounceGroupDoneParams[] = {"conserved", "required", "files"};
constexpr ModuleFunction kAnnounceGroupDone{{"announce_group_done()", kAnnounceGroupDoneParams},
    "Prints the line that closes the group pass."};

// Prints the line that closes the group pass, from the number of conserved k-mers, the required
// count and the file count.
PyObject* announce_group_done(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kAnnounceGroupDone.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::size_t conserved = 0, required = 0, files = 0;
    if (!(a.read(conserved) && a.read(required) && a.read(files))) return nullptr;
    print_group_done(conserved, required, files);
    Py_RETURN_NONE;
  });
}


}  // namespace

// Adds each conserved stage's signature and function to the module's method table.
void add_conserved_stages(MethodTable& table) {
  table.add(kFindConservedRegions, &find_conserved_regions);
  table.add(kRequiredGroupFiles, &required_group_files);
  table.add(kLiveCandidates, &live_candidates);
  table.add(kGroupCounts, &group_counts_fn);
  table.add(kAddCounts, &add_counts);
  table.add(kConservedCodes, &conserved_codes_fn);
  table.add(kScanConserved, &scan_conserved);
  table.add(kAnnounceGroup, &announce_group);
  table.add(kAnnounceGroupDone, &announce_group_done);
}

}  // namespace qv::py
