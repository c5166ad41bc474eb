// PrimerCandidate: a candidate region with its designed primers, the input of
// the specificity check.

#include "boundary/support/class_support.hpp"
#include "boundary/quorvex/class_types.hpp"
#include "boundary/support/convert.hpp"
#include "boundary/support/field_access.hpp"
#include "boundary/support/process_object.hpp"

namespace qv::py {
namespace {

using qv::PrimerCandidate;

// Caches the class object, so every primer_candidate_type call after the first returns the same
// type.
constinit ProcessObject primer_candidate_class;

// Constructor parameter order, mirrored by the read order in primer_candidate_new and by the
// getset order below.
constexpr const char* kParams[] = {"header",          "region_sequence",  "start",
                                   "end",             "left_primer_seq",  "right_primer_seq",
                                   "left_primer_offset", "right_primer_offset"};
constexpr Constructor kConstructor{{"PrimerCandidate.__new__()", kParams},
                                   "A struct representing a candidate region for primer design.\n"
                                   "\n"
                                   "This struct holds information about a specific genomic region and the primers\n"
                                   "designed for it, which will be evaluated for specificity."};

PyObject* primer_candidate_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<PrimerCandidate>(
      type, args, kwargs, kConstructor.signature, [](Arguments& a, PrimerCandidate& c) {
        // Reads the eight fields in kParams order; the && chain stops at the first failure and the
        // lambda reports false.
        return a.read(c.header) && a.read(c.region_sequence) && a.read(c.start) && a.read(c.end) &&
               a.read(c.left_primer_seq) && a.read(c.right_primer_seq) && a.read(c.left_primer_offset) &&
               a.read(c.right_primer_offset);
      });
}

PyObject* make_primer_candidate_type() {
  using C = PrimerCandidate;
  // Each entry exposes one member through its member pointer; the empty entry ends the table, as
  // CPython requires.
  static PyGetSetDef getset[] = {
      field<C, &C::header>("header", ""),
      field<C, &C::region_sequence>("region_sequence", ""),
      field<C, &C::start>("start", ""),
      field<C, &C::end>("end", ""),
      field<C, &C::left_primer_seq>("left_primer_seq", ""),
      field<C, &C::right_primer_seq>("right_primer_seq", ""),
      field<C, &C::left_primer_offset>("left_primer_offset", ""),
      field<C, &C::right_primer_offset>("right_primer_offset", ""),
      {},
  };
  static const std::string doc = docstring(kConstructor);
  // No repr slot is given, so instances use the default object repr.
  static PyType_Slot slots[] = {
      {Py_tp_doc, const_cast<char*>(doc.c_str())},
      {Py_tp_new, slot(&primer_candidate_new)},
      {Py_tp_dealloc, slot(&box_dealloc<C>)},
      {Py_tp_getset, getset},
      {0, nullptr},
  };
  // The builtins. prefix sets __module__; without Py_TPFLAGS_BASETYPE the class cannot be
  // subclassed in Python.
  static PyType_Spec spec{"builtins.PrimerCandidate", sizeof(Boxed<C>), 0, Py_TPFLAGS_DEFAULT, slots};
  return make_type(spec);
}

}  // namespace

PyTypeObject* primer_candidate_type() {
  return reinterpret_cast<PyTypeObject*>(primer_candidate_class.get(make_primer_candidate_type));
}

// Turns a Python object into a PrimerCandidate. A null type means an exception is already set, an
// object of another type is reported through wrong_type, and a match assigns the boxed value to
// out.
bool convert(PyObject* object, PrimerCandidate& out) {
  PyTypeObject* type = primer_candidate_type();
  if (!type) return false;
  if (!PyObject_TypeCheck(object, type)) return wrong_type(object, "PrimerCandidate");
  out = unbox<PrimerCandidate>(object);
  return true;
}

}  // namespace qv::py
