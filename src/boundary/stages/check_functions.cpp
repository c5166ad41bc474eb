// The check stages: the partial results of the candidates over a group of
// target files, their merge in target order, and the final classification.

#include <string>
#include <utility>
#include <vector>

#include "boundary/support/native_call.hpp"
#include "specificity/check_stages.hpp"
#include "boundary/stages/stage_functions.hpp"
#include "boundary/stages/stage_values.hpp"

namespace qv::py {
namespace {

// Parameter names in the order the lambda below reads its arguments: candidates, then paths, then
// settings.
constexpr const char* kCheckTargetGroupParams[] = {"candidates", "paths", "settings"};
constexpr ModuleFunction kCheckTargetGroup{{"check_target_group()", kCheckTargetGroupParams},
    "Loads the target files of `paths` in order and gives each candidate's partial result over their\n"
    "records: (target_count, [(distance, target, target_header, amplified, left_penalty, right_penalty),\n"
    "...]). Candidates are tuples of the eight PrimerCandidate fields in constructor order; settings has\n"
    "the fields of CHECK_SETTINGS_FIELDS."};

// Reads the candidate rows, the target paths and the check settings, unwraps the rows into
// PrimerCandidate values and runs check_target_group over the paths inside run_released, which
// hands the work a StopSource. Gzip-compressed targets are decoded. The group result is turned
// into the (target_count, [...]) value by to_python. A result that tests false returns nullptr,
// leaving the error set during the run to propagate.
PyObject* check_target_group_fn(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kCheckTargetGroup.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::vector<CandidateRow> rows;
    std::vector<std::string> paths;
    Settings<CheckSettings> settings;
    // The reads are chained with &&, so the first read that fails stops the rest, and its Python
    // error is the one the caller sees.
    if (!(a.read(rows) && a.read_paths(paths) && a.read(settings))) return nullptr;
    // The rows are moved into unwrap, so they must not be used after this line.
    const std::vector<PrimerCandidate> candidates = unwrap(std::move(rows));
    auto group = run_released([&](StopSource& stop) {
      // The lambda captures candidates, paths and settings by reference; the call finishes before
      // run_released returns, because its result is tested on the next line.
      return check_target_group(candidates, paths, settings.value, &stop, GzipInput::Decoded);
    });
    if (!group) return nullptr;
    return to_python(*group);
  });
}

// check_specificity over a folder whose targets may be gzip-compressed: the
// command's own check on one machine, with the same lines and results.
constexpr const char* kCheckTargetsParams[] = {"candidates", "sequences_dir", "settings"};
constexpr ModuleFunction kCheckTargets{{"check_targets()", kCheckTargetsParams},
    "quorvex.check_specificity on candidate tuples, over the target files of the folder, gzip-compressed\n"
    "ones included (see list_fasta_files): the same lines, and the results as classify gives them."};

// Reads the candidate rows, a folder path and the check settings into one CheckSpecificityArgs,
// then runs the whole check_specificity over that folder. Each result is converted with to_python
// and placed in a list, in the order check_specificity returns them.
PyObject* check_targets_fn(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kCheckTargets.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::vector<CandidateRow> rows;
    CheckSpecificityArgs job;
    Settings<CheckSettings> settings;
    if (!(a.read(rows) && a.read_path(job.sequences_dir) && a.read(settings))) return nullptr;
    job.candidates = unwrap(std::move(rows));
    job.settings = std::move(settings.value);
    // Decoded lets the gzip-compressed targets of the folder take part in the check.
    job.gzip = GzipInput::Decoded;
    auto results = run_released([&](StopSource& stop) {
      // The stop pointer is set inside the lambda because the StopSource exists only for the
      // duration of run_released.
      job.stop = &stop;
      // The job is moved into check_specificity, so its fields are not used after this call.
      return check_specificity(std::move(job));
    });
    if (!results) return nullptr;
    // The list is created at its final length and held by Ref until release() hands it to the
    // caller; an early return leaves it with Ref.
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(results->size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < results->size(); ++i) {
      PyObject* entry = to_python((*results)[i]);
      if (!entry) return nullptr;
      // PyList_SET_ITEM takes over the entry's reference and fills slot i. The loop fills every
      // slot before the list is returned.
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), entry);
    }
    return list.release();
  });
}

constexpr const char* kMergePartialsParams[] = {"earlier", "later"};
constexpr ModuleFunction kMergePartials{{"merge_partials()", kMergePartialsParams},
    "The partial results over the targets of `earlier` followed by those of `later`."};

// Joins the partial results of two target groups: later's are appended to earlier's in place by
// merge_groups, and earlier is returned. The order of the arguments is the order of the targets in
// the merged result.
PyObject* merge_partials(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kMergePartials.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    GroupPartials earlier, later;
    if (!(a.read(earlier) && a.read(later))) return nullptr;
    merge_groups(earlier.value, later.value);
    return to_python(earlier.value);
  });
}

constexpr const char* kClassifyParams[] = {"candidates", "partials", "settings"};
constexpr ModuleFunction kClassify{{"classify()", kClassifyParams},
    "The final result of each candidate from its partial over all targets, as tuples of the eight\n"
    "PrimerSpecificityResult fields, the tag by name."};

// Turns the merged partials into one final result per candidate, pairing candidate i with partial
// i. The threshold passed to classify is the only setting this stage uses.
PyObject* classify_fn(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kClassify.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::vector<CandidateRow> rows;
    GroupPartials group;
    Settings<CheckSettings> settings;
    if (!(a.read(rows) && a.read(group) && a.read(settings))) return nullptr;
    const double similarity = settings.value.similarity_threshold;
    // The counts must match before any pairing. For example, three candidate rows and two partials
    // raise ValueError "3 candidates but 2 partial results".
    if (rows.size() != group.value.partials.size()) {
      PyErr_Format(PyExc_ValueError, "%zu candidates but %zu partial results", rows.size(),
                   group.value.partials.size());
      return nullptr;
    }
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(rows.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Pairing is by index, so the candidates must be given in the same order as the one used to
      // build the partials.
      PyObject* entry = to_python(classify(rows[i].value, group.value.partials[i], similarity));
      if (!entry) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), entry);
    }
    return list.release();
  });
}

constexpr const char* kAnnounceCheckParams[] = {"candidates", "targets"};
constexpr ModuleFunction kAnnounceCheck{{"announce_check()", kAnnounceCheckParams},
    "Prints the lines that open the check of loaded targets."};

// Prints the opening of a check from two counts: first the loaded-targets line, then the check
// header.
PyObject* announce_check(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kAnnounceCheck.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::size_t candidates = 0, targets = 0;
    if (!(a.read(candidates) && a.read(targets))) return nullptr;
    print_targets_loaded(targets);
    print_check_header(candidates, targets);
    Py_RETURN_NONE;
  });
}

constexpr const char* kPrintCheckSummaryParams[] = {"tags"};
constexpr ModuleFunction kPrintCheckSummary{{"print_check_summary()", kPrintCheckSummaryParams},
    "Prints the closing counts of the check per tag name."};

// Rebuilds results from tag names so that print_check_summary can count them per tag.
PyObject* check_summary(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kPrintCheckSummary.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::vector<std::string> tags;
    if (!a.read(tags)) return nullptr;
    // One default-constructed result per name; only the tag field is set below.
    std::vector<PrimerSpecificityResult> results(tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
      bool known = false;
      // Each name is compared against the names of three tags. A name that matches none of them,
      // e.g. 'x', raises ValueError "unknown specificity tag 'x'" and nothing is printed.
      for (SpecificityTag tag : {SpecificityTag::Specific_LowGlobalSim, SpecificityTag::NonSpecific_Amplification,
                                 SpecificityTag::Specific_PositionalMismatches}) {
        if (tags[i] == tag_name(tag)) {
          results[i].tag = tag;
          known = true;
        }
      }
      if (!known) {
        PyErr_Format(PyExc_ValueError, "unknown specificity tag '%s'", tags[i].c_str());
        return nullptr;
      }
    }
    print_check_summary(results);
    Py_RETURN_NONE;
  });
}


}  // namespace

// Adds each check stage's signature and function to the module's method table.
void add_check_stages(MethodTable& table) {
  table.add(kCheckTargetGroup, &check_target_group_fn);
  table.add(kCheckTargets, &check_targets_fn);
  table.add(kMergePartials, &merge_partials);
  table.add(kClassify, &classify_fn);
  table.add(kAnnounceCheck, &announce_check);
  table.add(kPrintCheckSummary, &check_summary);
}

}  // namespace qv::py
