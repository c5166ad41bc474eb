// PrimerSpecificityResult: the outcome of checking one candidate.

#include <string>

#include "boundary/support/class_support.hpp"
#include "boundary/quorvex/class_types.hpp"
#include "boundary/support/convert.hpp"
#include "boundary/support/field_access.hpp"
#include "boundary/quorvex/float_format.hpp"
#include "boundary/support/process_object.hpp"

namespace qv::py {
namespace {

using qv::PrimerSpecificityResult;

// Caches the PrimerSpecificityResult class, so specificity_result_type builds it only once.
constinit ProcessObject specificity_result_class;

// Constructor parameter order, matched one for one by the reads in specificity_result_new.
constexpr const char* kParams[] = {"region_header",       "region_start",        "region_end",
                                   "tag",                 "max_similarity",      "most_similar_target",
                                   "left_primer_penalty", "right_primer_penalty"};
constexpr Constructor kConstructor{{"PrimerSpecificityResult.__new__()", kParams},
                                   "Result of primer specificity analysis for a single region."};

PyObject* specificity_result_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<PrimerSpecificityResult>(
      type, args, kwargs, kConstructor.signature, [](Arguments& a, PrimerSpecificityResult& r) {
        // Reads all eight fields in kParams order; the first failed read makes the lambda return
        // false.
        return a.read(r.region_header) && a.read(r.region_start) && a.read(r.region_end) && a.read(r.tag) &&
               a.read(r.max_similarity) && a.read(r.most_similar_target) && a.read(r.left_primer_penalty) &&
               a.read(r.right_primer_penalty);
      });
}

PyObject* specificity_result_repr(PyObject* self) {
  // The body runs under guard with null as its fallback, because fixed_decimals calls qv::panic
  // when a value does not fit its buffer.
  return guard<PyObject*>(nullptr, [&]() -> PyObject* {
    const PrimerSpecificityResult& r = unbox<PrimerSpecificityResult>(self);
    Ref header = Ref::steal(to_python(r.region_header));
    Ref target = Ref::steal(to_python(r.most_similar_target));
    // Both strings must convert before formatting because %U reads them; either failure returns
    // null.
    if (!header || !target) return nullptr;
    // Similarity gets two decimals and the penalties one, rounded from the exact binary value:
    // 87.456 gives 87.46, 3.25 gives 3.2 by ties to even, and NaN prints as NaN.
    const std::string max_sim = fixed_decimals(r.max_similarity, 2);
    const std::string left = fixed_decimals(r.left_primer_penalty, 1);
    const std::string right = fixed_decimals(r.right_primer_penalty, 1);
    // %% writes a literal percent sign, so a similarity of 87.46 shows as max_sim=87.46%; the tag
    // prints its tag_name text through %s.
    return PyUnicode_FromFormat(
        "PrimerSpecificityResult(region='%U', start=%zu, end=%zu, tag=%s, max_sim=%s%%, target='%U', "
        "L_penalty=%s, R_penalty=%s)",
        header.get(), r.region_start, r.region_end, qv::tag_name(r.tag), max_sim.c_str(), target.get(),
        left.c_str(), right.c_str());
  });
}

PyObject* make_specificity_result_type() {
  using R = PrimerSpecificityResult;
  // Only tag is exposed through read_only_field; the other seven use field, and the empty entry
  // closes the table.
  static PyGetSetDef getset[] = {
      field<R, &R::region_header>("region_header", "The header of the region being tested."),
      field<R, &R::region_start>("region_start", "start position of the region."),
      field<R, &R::region_end>("region_end", "End position of the region."),
      read_only_field<R, &R::tag>("tag", "The specificity classification tag."),
      field<R, &R::max_similarity>("max_similarity", "The maximum similarity percentage found in the database."),
      field<R, &R::most_similar_target>("most_similar_target",
                                        "The header of the target sequence with the highest similarity."),
      field<R, &R::left_primer_penalty>(
          "left_primer_penalty",
          "Weighted positional penalty score for the LEFT primer at the best off-target.\n"
          "0 = perfect binding (non-specific). Higher = more mismatches protecting specificity."),
      field<R, &R::right_primer_penalty>(
          "right_primer_penalty",
          "Weighted positional penalty score for the RIGHT primer at the best off-target.\n"
          "0 = perfect binding (non-specific). Higher = more mismatches protecting specificity."),
      {},
  };
  // The docstring is static, so the character pointer given to Py_tp_doc stays valid while the
  // type is made.
  static const std::string doc = docstring(kConstructor);
  static PyType_Slot slots[] = {
      {Py_tp_doc, const_cast<char*>(doc.c_str())},
      {Py_tp_new, slot(&specificity_result_new)},
      {Py_tp_dealloc, slot(&box_dealloc<R>)},
      {Py_tp_repr, slot(&specificity_result_repr)},
      {Py_tp_getset, getset},
      {0, nullptr},
  };
  // The builtins. prefix sets __module__ to builtins; each instance holds one boxed
  // PrimerSpecificityResult.
  static PyType_Spec spec{"builtins.PrimerSpecificityResult", sizeof(Boxed<R>), 0, Py_TPFLAGS_DEFAULT, slots};
  return make_type(spec);
}

}  // namespace

// Returns the cached class as a borrowed reference, or null with an exception set if building it
// failed.
PyTypeObject* specificity_result_type() {
  return reinterpret_cast<PyTypeObject*>(specificity_result_class.get(make_specificity_result_type));
}

}  // namespace qv::py
