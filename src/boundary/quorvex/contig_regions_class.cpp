// ContigRegions: all regions of one reference contig, with its header and length.

#include "boundary/support/class_support.hpp"
#include "boundary/quorvex/class_types.hpp"
#include "boundary/support/convert.hpp"
#include "boundary/support/field_access.hpp"
#include "boundary/support/process_object.hpp"

namespace qv::py {
namespace {

using qv::ContigRegions;

// Holds the class object built by make_contig_regions_type on the first contig_regions_type call
// and gives the same object on later calls.
constinit ProcessObject contig_regions_class;

constexpr const char* kParams[] = {"header", "regions", "sequence_length"};
constexpr Constructor kConstructor{{"ContigRegions.__new__()", kParams},
                                   "A struct collecting all exclusive regions found in a contig."};

// Reads header, regions and sequence_length in kParams order into a fresh ContigRegions; the
// lambda returns false at the first failed read.
PyObject* contig_regions_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct<ContigRegions>(type, args, kwargs, kConstructor.signature, [](Arguments& a, ContigRegions& c) {
    return a.read(c.header) && a.read(c.regions) && a.read(c.sequence_length);
  });
}

PyObject* contig_regions_repr(PyObject* self) {
  const ContigRegions& c = unbox<ContigRegions>(self);
  // The header becomes a Python string first because %U needs a str object, and a failed
  // conversion returns null. Example: header chr1 with three regions over 5000 bases prints
  // ContigRegions(header='chr1', num_regions=3, seq_len=5000).
  Ref header = Ref::steal(to_python(c.header));
  if (!header) return nullptr;
  return PyUnicode_FromFormat("ContigRegions(header='%U', num_regions=%zu, seq_len=%zu)", header.get(),
                              c.regions.size(), c.sequence_length);
}

PyObject* make_contig_regions_type() {
  // The table is static because the type keeps a pointer to it, not a copy.
  static PyGetSetDef getset[] = {
      field<ContigRegions, &ContigRegions::header>("header", ""),
      field<ContigRegions, &ContigRegions::regions>("regions", ""),
      field<ContigRegions, &ContigRegions::sequence_length>(
          "sequence_length", "Full length of the original contig sequence (for visualization)."),
      {},
  };
  static const std::string doc = docstring(kConstructor);
  static PyType_Slot slots[] = {
      {Py_tp_doc, const_cast<char*>(doc.c_str())},
      {Py_tp_new, slot(&contig_regions_new)},
      {Py_tp_dealloc, slot(&box_dealloc<ContigRegions>)},
      {Py_tp_repr, slot(&contig_regions_repr)},
      {Py_tp_getset, getset},
      {0, nullptr},
  };
  // The builtins. prefix sets __module__ to builtins; instances are one boxed ContigRegions with
  // no variable part.
  static PyType_Spec spec{"builtins.ContigRegions", sizeof(Boxed<ContigRegions>), 0, Py_TPFLAGS_DEFAULT, slots};
  return make_type(spec);
}

}  // namespace

PyTypeObject* contig_regions_type() {
  return reinterpret_cast<PyTypeObject*>(contig_regions_class.get(make_contig_regions_type));
}

}  // namespace qv::py
