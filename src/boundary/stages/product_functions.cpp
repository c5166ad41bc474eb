// The product search stage: every product of the candidates' oligos in a
// group of target files.

#include <string>
#include <utility>
#include <vector>

#include "boundary/support/native_call.hpp"
#include "boundary/stages/stage_functions.hpp"
#include "boundary/stages/stage_values.hpp"
#include "runtime/pool.hpp"
#include "specificity/product_search.hpp"
#include "specificity/target_stream.hpp"

namespace qv::py {
namespace {

// Parameter names in the order the lambda reads them: oligo rows, target paths, product settings.
constexpr const char* kFindProductsParams[] = {"oligos", "paths", "settings"};
constexpr ModuleFunction kFindProducts{{"find_products()", kFindProductsParams},
    "Every product of each candidate's oligos ((left, right, probe) tuples, the probe '' for none) in\n"
    "the target files of `paths`, read in order, gzip-compressed ones included: (records, [(candidate,\n"
    "file, record, target, start, end, fwd_oligo, rev_oligo, fwd_site, rev_site, probe_edits), ...]),\n"
    "each site (edits, matched_3prime, oligo_bases, site_bases). settings has the fields of\n"
    "PRODUCT_SETTINGS_FIELDS."};

// Reads one oligo set per candidate, checks the sets with oligo_problem, then counts every target
// file before it searches them for products with find_products. It returns the records and
// products as one Python value built by to_python.
PyObject* find_products_fn(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_arguments(kFindProducts.signature, args, nargs, kwnames, [](Arguments& a) -> PyObject* {
    std::vector<OligoRow> rows;
    std::vector<std::string> paths;
    Settings<ProductSettings> settings;
    if (!(a.read(rows) && a.read_paths(paths) && a.read(settings))) return nullptr;
    std::vector<OligoSet> oligos;
    oligos.reserve(rows.size());
    // Each row's value is moved into oligos, in row order, so the candidate index in a product is
    // the row's position.
    for (OligoRow& row : rows) oligos.push_back(std::move(row.value));
    // A problem found in the oligos is raised as ValueError with its own text, before the thread
    // pool is configured or any file is opened.
    if (auto problem = oligo_problem(oligos)) {
      PyErr_SetString(PyExc_ValueError, problem->c_str());
      return nullptr;
    }
    auto found = run_released([&](StopSource& stop) -> IoResult<ProductSearch> {
      pool::configure(settings.value.num_threads);
      // Every file is opened and counted first, so that a bad one fails the
      // call before any search.
      auto files = count_target_files(paths, &stop, GzipInput::Decoded);
      // An error from counting ends the call with that error, and find_products is never reached.
      if (!files) return std::unexpected(files.error());
      // The search runs over the counted file list, not over the raw paths.
      return find_products(oligos, files->files, settings.value, nullptr, &stop, GzipInput::Decoded);
    });
    if (!found) return nullptr;
    return to_python(*found);
  });
}

}  // namespace

void add_product_stages(MethodTable& table) { table.add(kFindProducts, &find_products_fn); }

}  // namespace qv::py
