// Region: one stretch of a reference contig covered by exclusive k-mers.

#include "boundary/support/class_support.hpp"
#include "boundary/quorvex/class_types.hpp"
#include "boundary/support/convert.hpp"
#include "boundary/support/field_access.hpp"
#include "boundary/support/process_object.hpp"

namespace qv::py {
namespace {

using qv::Region;

// Caches the Region class object, which make_region_type builds on the first region_type call.
constinit ProcessObject region_class;

constexpr const char* kParams[] = {"start", "end", "subsequence"};
constexpr Constructor kConstructor{{"Region.__new__()", kParams}, "A struct representing a genomic region."};

PyObject* region_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // Fills start, end and subsequence in kParams order; the lambda yields false at the first failed
  // read.
  return construct<Region>(type, args, kwargs, kConstructor.signature, [](Arguments& a, Region& r) {
    return a.read(r.start) && a.read(r.end) && a.read(r.subsequence);
  });
}

PyObject* region_repr(PyObject* self) {
  const Region& r = unbox<Region>(self);
  // len is the size of the stored subsequence, not end minus start. Example: start 100, end 250
  // and a 150-base subsequence print Region(start=100, end=250, len=150).
  return PyUnicode_FromFormat("Region(start=%zu, end=%zu, len=%zu)", r.start, r.end, r.subsequence.size());
}

PyObject* make_region_type() {
  // Only subsequence carries a docstring; the empty entry ends the table.
  static PyGetSetDef getset[] = {
      field<Region, &Region::start>("start", ""),
      field<Region, &Region::end>("end", ""),
      field<Region, &Region::subsequence>(
          "subsequence", "The extracted subsequence for this region (avoids storing the full contig)."),
      {},
  };
  static const std::string doc = docstring(kConstructor);
  static PyType_Slot slots[] = {
      {Py_tp_doc, const_cast<char*>(doc.c_str())},
      {Py_tp_new, slot(&region_new)},
      {Py_tp_dealloc, slot(&box_dealloc<Region>)},
      {Py_tp_repr, slot(&region_repr)},
      {Py_tp_getset, getset},
      {0, nullptr},
  };
  static PyType_Spec spec{"builtins.Region", sizeof(Boxed<Region>), 0, Py_TPFLAGS_DEFAULT, slots};
  return make_type(spec);
}

}  // namespace

PyTypeObject* region_type() { return reinterpret_cast<PyTypeObject*>(region_class.get(make_region_type)); }

// Accepts only Region instances and reports any other object through wrong_type; a null type
// returns false with its exception pending.
bool convert(PyObject* object, Region& out) {
  PyTypeObject* type = region_type();
  if (!type) return false;
  if (!PyObject_TypeCheck(object, type)) return wrong_type(object, "Region");
  out = unbox<Region>(object);
  return true;
}

// Builds a Python list of Region objects from a vector through boxed_list and the Region class.
PyObject* to_python(const std::vector<Region>& value) { return boxed_list(region_type(), value); }

}  // namespace qv::py
