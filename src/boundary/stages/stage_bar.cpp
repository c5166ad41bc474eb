// StageBar: the progress bar of a run whose files are read elsewhere, advanced
// from Python as results come back, drawn like the single-machine bars.

#include <string>

#include "boundary/support/boxed.hpp"
#include "boundary/support/class_support.hpp"
#include "boundary/support/process_object.hpp"
#include "regions/exclusive_kmers.hpp"
#include "runtime/progress.hpp"
#include "specificity/check_stages.hpp"
#include "boundary/stages/stage_functions.hpp"

namespace qv::py {
namespace {

// Holds the type object, which stage_bar_class builds from make_stage_bar_type when stage_bar_type
// first asks for it; constinit makes its own initialization constant rather than dynamic.
constinit ProcessObject stage_bar_class;

constexpr const char* kParams[] = {"kind", "files"};
constexpr Signature kSignature{"StageBar.__new__()", kParams};

// Each StageBar instance is a Boxed<Progress>, so unbox yields the Progress that every method
// below advances, reports on or clears.
Progress& bar_of(PyObject* self) { return unbox<Progress>(self); }

PyObject* stage_bar_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // guard is given nullptr as its fallback result, the value Python reads as failure with an error
  // set.
  return guard<PyObject*>(nullptr, [&]() -> PyObject* {
    Arguments arguments(kSignature);
    if (!arguments.match(args, kwargs)) return nullptr;
    std::string kind;
    std::size_t files = 0;
    if (!(arguments.read(kind) && arguments.read(files))) return nullptr;
    arguments.check_all_read();
    // The kind string picks which bar factory builds the Progress. For example, kind='check' with
    // files=12 boxes check_files_bar(12). An unknown kind raises ValueError and creates no object.
    if (kind == "subtract") return box(type, subtraction_bar(files));
    if (kind == "check") return box(type, check_files_bar(files));
    if (kind == "conserve") return box(type, group_bar(files));
    if (kind == "products") return box(type, product_files_bar(files));
    if (kind == "design") return box(type, design_bar(files));
    PyErr_Format(PyExc_ValueError,
                 "unknown bar kind '%s' (expected 'subtract', 'check', 'conserve', 'products' or 'design')",
                 kind.c_str());
    return nullptr;
  });
}

PyObject* bar_inc(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr const char* params[] = {"n"};
  // with_arguments binds n by position or keyword to this signature before the lambda runs. A
  // failed read returns nullptr with the Python error already set.
  return with_arguments(Signature{"StageBar.inc()", params}, args, nargs, kwnames, [&](Arguments& a) -> PyObject* {
    std::size_t n = 0;
    if (!a.read(n)) return nullptr;
    bar_of(self).inc(n);
    Py_RETURN_NONE;
  });
}

PyObject* bar_report(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr const char* params[] = {"line"};
  return with_arguments(Signature{"StageBar.report()", params}, args, nargs, kwnames, [&](Arguments& a) -> PyObject* {
    std::string line;
    if (!a.read(line)) return nullptr;
    // report_skipped takes the bar itself so that, per the docstring, the line is printed above a
    // drawn bar or on standard error when none is drawn.
    report_skipped(bar_of(self), line);
    Py_RETURN_NONE;
  });
}

PyObject* bar_finish_subtraction(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr const char* params[] = {"exclusive"};
  return with_arguments(Signature{"StageBar.finish_subtraction()", params}, args, nargs, kwnames,
                        [&](Arguments& a) -> PyObject* {
                          std::size_t exclusive = 0;
                          if (!a.read(exclusive)) return nullptr;
                          // Per its docstring this clears the bar as well as printing the count of
                          // exclusive k-mers left.
                          finish_subtraction(bar_of(self), exclusive);
                          Py_RETURN_NONE;
                        });
}

// As a METH_NOARGS method it receives a null second argument, which is ignored.
PyObject* bar_clear(PyObject* self, PyObject*) {
  return guard<PyObject*>(nullptr, [&]() -> PyObject* {
    bar_of(self).finish_and_clear();
    Py_RETURN_NONE;
  });
}

PyObject* make_stage_bar_type() {
  // The empty entry at the end is the sentinel that ends a CPython method table.
  static PyMethodDef methods[] = {
      {"inc", fast_call(&bar_inc), kFastCall, "inc($self, n)\n--\n\nAdvances the bar by n files (regions)."},
      {"report", fast_call(&bar_report), kFastCall,
       "report($self, line)\n--\n\nPrints a line above the bar, or on standard error when no bar is drawn."},
      {"finish_subtraction", fast_call(&bar_finish_subtraction), kFastCall,
       "finish_subtraction($self, exclusive)\n--\n\nClears the bar and prints how many exclusive k-mers remain."},
      {"clear", reinterpret_cast<PyCFunction>(&bar_clear), METH_NOARGS, "clear($self)\n--\n\nClears the bar."},
      {},
  };
  // The tables and spec are static because a type made from a spec keeps pointers into its method
  // table.
  static PyType_Slot slots[] = {
      {Py_tp_doc, const_cast<char*>("StageBar(kind, files)\n--\n\n"
                                    "A bar of files done on standard error ('subtract': comparison files, "
                                    "'check': target files, 'conserve': group files, 'products': target files "
                                    "searched for products; 'design': regions given to Primer3), drawn only on a "
                                    "terminal.")},
      {Py_tp_new, slot(&stage_bar_new)},
      {Py_tp_dealloc, slot(&box_dealloc<Progress>)},
      {Py_tp_methods, methods},
      {0, nullptr},
  };
  // The basic size is that of Boxed<Progress>, matching the box_dealloc<Progress> slot that tears
  // down each instance's Progress.
  static PyType_Spec spec{"quorvex_stages.StageBar", sizeof(Boxed<Progress>), 0, Py_TPFLAGS_DEFAULT, slots};
  return make_type(spec);
}

}  // namespace

// Passes make_stage_bar_type to stage_bar_class, which holds the type it produces.
PyTypeObject* stage_bar_type() { return reinterpret_cast<PyTypeObject*>(stage_bar_class.get(make_stage_bar_type)); }

}  // namespace qv::py
