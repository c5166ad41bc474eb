// PrimerSpecificityTag: the closed set of three classifications. Its members
// are made with the class; Python code cannot make more.

#include "boundary/support/class_support.hpp"
#include "boundary/quorvex/class_types.hpp"
#include "boundary/support/convert.hpp"
#include "boundary/support/process_object.hpp"

namespace qv::py {
namespace {

using qv::SpecificityTag;

// Holds the class object once make_specificity_tag_type has built it with its three members.
constinit ProcessObject specificity_tag_class;

// The three members set as class attributes, each under the name that tag_name gives it.
constexpr SpecificityTag kMembers[] = {SpecificityTag::Specific_LowGlobalSim,
                                       SpecificityTag::NonSpecific_Amplification,
                                       SpecificityTag::Specific_PositionalMismatches};

// Serves both repr and str, so print and the interactive echo show the same tag_name text.
PyObject* tag_name_text(PyObject* self) { return PyUnicode_FromString(qv::tag_name(unbox<SpecificityTag>(self))); }

// Backs int(tag) with the enum's underlying value, widened to long.
PyObject* tag_int(PyObject* self) { return PyLong_FromLong(static_cast<long>(unbox<SpecificityTag>(self))); }

PyObject* make_specificity_tag_type() {
  // No constructor, so no signature line: the docstring is the summary alone.
  static PyType_Slot slots[] = {
      {Py_tp_doc, const_cast<char*>("Tag indicating primer specificity classification")},
      {Py_tp_dealloc, slot(&box_dealloc<SpecificityTag>)},
      {Py_tp_repr, slot(&tag_name_text)},
      {Py_tp_str, slot(&tag_name_text)},
      {Py_nb_int, slot(&tag_int)},
      {0, nullptr},
  };
  // DISALLOW_INSTANTIATION: calling the class raises
  // "cannot create 'builtins.PrimerSpecificityTag' instances".
  static PyType_Spec spec{"builtins.PrimerSpecificityTag", sizeof(Boxed<SpecificityTag>), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
  // Ref owns the new type, so a failure while adding members drops it and null is returned instead
  // of a half-built class.
  Ref type = Ref::steal(make_type(spec));
  if (!type) return nullptr;
  for (SpecificityTag tag : kMembers) {
    // Calling the class is disallowed, so box is how members are made; each one is stored on the
    // class under its tag_name.
    Ref member = Ref::steal(box(reinterpret_cast<PyTypeObject*>(type.get()), tag));
    if (!member || PyObject_SetAttrString(type.get(), qv::tag_name(tag), member.get()) < 0) return nullptr;
  }
  return type.release();
}

}  // namespace

PyTypeObject* specificity_tag_type() {
  return reinterpret_cast<PyTypeObject*>(specificity_tag_class.get(make_specificity_tag_type));
}

// Only PrimerSpecificityTag instances convert, so a plain int is rejected through wrong_type; a
// match assigns the boxed tag to out.
bool convert(PyObject* object, SpecificityTag& out) {
  PyTypeObject* type = specificity_tag_type();
  if (!type) return false;
  if (!PyObject_TypeCheck(object, type)) return wrong_type(object, "PrimerSpecificityTag");
  out = unbox<SpecificityTag>(object);
  return true;
}

PyObject* to_python(SpecificityTag value) { return box(specificity_tag_type(), value); }

}  // namespace qv::py
