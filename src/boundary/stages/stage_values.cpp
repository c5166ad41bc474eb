/*
 * Converts between Python values and the native structs the stage functions exchange. Incoming
 * values go through convert overloads that check shape (tuple size, buffer length, allowed words),
 * fill the output field by field, and return false with a Python exception set at the first
 * failure. Outgoing values go through to_python and to_bytes, which build lists of tuples with
 * Py_BuildValue and hold each intermediate object in a Ref, so an early nullptr return releases
 * whatever was already built. unwrap strips the CandidateRow wrappers once rows have been read.
 */
#include "boundary/stages/stage_values.hpp"

#include <cstring>
#include <string>
#include <utility>

#include "boundary/support/convert.hpp"
#include "boundary/support/py_ref.hpp"

namespace qv::py {
namespace {

// A tuple of exactly `size` items; TypeError otherwise.
bool check_tuple(PyObject* object, Py_ssize_t size, const char* what) {
  if (!PyTuple_Check(object)) return wrong_type(object, what);
  if (PyTuple_GET_SIZE(object) != size) {
    // %zd matches Py_ssize_t for both the expected and the actual size.
    PyErr_Format(PyExc_TypeError, "%s must be a tuple of %zd items, not %zd", what, size, PyTuple_GET_SIZE(object));
    return false;
  }
  return true;
}

// Returns a borrowed reference; callers only read it while the tuple lives, and check_tuple has
// already bounded i.
PyObject* item(PyObject* tuple, Py_ssize_t i) { return PyTuple_GET_ITEM(tuple, i); }

bool convert_bool(PyObject* object, bool& out) {
  // Any object is accepted by its Python truth value, so 0, '' and None all become false. A result
  // of -1 means evaluating its truth raised.
  const int truth = PyObject_IsTrue(object);
  if (truth < 0) return false;
  out = truth == 1;
  return true;
}

// The six items follow the order given in GroupPartials' comment. && stops at the first failing
// item and leaves later fields unset.
bool convert_partial(PyObject* object, qv::CandidatePartial& out) {
  if (!check_tuple(object, 6, "partial result")) return false;
  return convert(item(object, 0), out.distance) && convert(item(object, 1), out.target) &&
         convert(item(object, 2), out.target_header) && convert_bool(item(object, 3), out.amplified) &&
         convert(item(object, 4), out.left_penalty) && convert(item(object, 5), out.right_penalty);
}

}  // namespace

bool convert(PyObject* object, Words& out) {
  Py_buffer view;
  // PyBUF_SIMPLE asks for a contiguous byte view. The view must be released on every path, which
  // is why the ValueError is raised only after PyBuffer_Release.
  if (PyObject_GetBuffer(object, &view, PyBUF_SIMPLE) < 0) return false;
  const std::size_t bytes = static_cast<std::size_t>(view.len);
  // For example, 24 bytes give 3 words, while 20 bytes fail with ValueError and leave out
  // untouched. The bytes are copied as they are, so the words keep the byte order in which they
  // were written.
  const bool whole = bytes % sizeof(std::uint64_t) == 0;
  if (whole) {
    out.values.resize(bytes / sizeof(std::uint64_t));
    // Skipping memcpy for an empty buffer avoids passing it a pointer that may be null.
    if (bytes) std::memcpy(out.values.data(), view.buf, bytes);
  }
  PyBuffer_Release(&view);
  if (!whole) PyErr_Format(PyExc_ValueError, "a code array of %zu bytes is not a whole number of 64-bit words", bytes);
  return whole;
}

bool convert(PyObject* object, CandidateRow& out) {
  if (!check_tuple(object, 8, "candidate")) return false;
  qv::PrimerCandidate& c = out.value;
  return convert(item(object, 0), c.header) && convert(item(object, 1), c.region_sequence) &&
         convert(item(object, 2), c.start) && convert(item(object, 3), c.end) &&
         convert(item(object, 4), c.left_primer_seq) && convert(item(object, 5), c.right_primer_seq) &&
         convert(item(object, 6), c.left_primer_offset) && convert(item(object, 7), c.right_primer_offset);
}

bool convert(PyObject* object, GroupPartials& out) {
  if (!check_tuple(object, 2, "partial results")) return false;
  // target_count is read first; if that fails, partials are left as they were.
  if (!convert(item(object, 0), out.value.target_count)) return false;
  std::size_t hint = 0;
  PyObject* list = item(object, 1);
  // The length hint only sizes the reserve. The items are then read through an iterator.
  if (!check_sequence(list, hint)) return false;
  out.value.partials.clear();
  out.value.partials.reserve(hint);
  Ref iterator = Ref::steal(PyObject_GetIter(list));
  if (!iterator) return false;
  while (Ref entry = Ref::steal(PyIter_Next(iterator.get()))) {
    // Each partial is built in place at the back. On a bad entry the vector keeps that partly
    // filled element and the error propagates.
    if (!convert_partial(entry.get(), out.value.partials.emplace_back())) return false;
  }
  // PyIter_Next returns null both at the end and on error, so PyErr_Occurred tells the two apart.
  return !PyErr_Occurred();
}

PyObject* to_bytes(std::span<const std::uint64_t> words) {
  // The inverse of convert(Words): the raw bytes of the words in machine order, so 3 words give 24
  // bytes.
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(words.data()),
                                   static_cast<Py_ssize_t>(words.size_bytes()));
}

bool convert(PyObject* object, OligoRow& out) {
  // Unlike candidate rows, any sequence is accepted here because PySequence_Tuple copies it into a
  // tuple first. A wrong length raises ValueError rather than TypeError.
  Ref tuple = Ref::steal(PySequence_Tuple(object));
  if (!tuple) return false;
  if (PyTuple_GET_SIZE(tuple.get()) != 3) {
    PyErr_SetString(PyExc_ValueError, "an oligo row is (left, right, probe)");
    return false;
  }
  return convert(PyTuple_GET_ITEM(tuple.get(), 0), out.value.left) &&
         convert(PyTuple_GET_ITEM(tuple.get(), 1), out.value.right) &&
         convert(PyTuple_GET_ITEM(tuple.get(), 2), out.value.probe);
}

namespace {

const char* role_name(qv::OligoRole role) {
  switch (role) {
    case qv::OligoRole::Left: return "left";
    case qv::OligoRole::Right: return "right";
    case qv::OligoRole::Probe: return "probe";
  }
  // Reached only for a value outside the three named roles.
  return "";
}

PyObject* site_value(const qv::PrimerSite& site) {
  Ref oligo = Ref::steal(PyUnicode_FromStringAndSize(site.oligo_bases.data(),
                                                     static_cast<Py_ssize_t>(site.oligo_bases.size())));
  Ref bases = Ref::steal(PyUnicode_FromStringAndSize(site.site_bases.data(),
                                                     static_cast<Py_ssize_t>(site.site_bases.size())));
  if (!oligo || !bases) return nullptr;
  // The casts to unsigned long long let K carry any size_t count. O takes references of its own,
  // so oligo and bases are freed when their Refs go out of scope.
  return Py_BuildValue("(KKOO)", static_cast<unsigned long long>(site.edits),
                       static_cast<unsigned long long>(site.matched_3prime), oligo.get(), bases.get());
}

}  // namespace

PyObject* to_python(const qv::ProductSearch& search) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(search.products.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < search.products.size(); ++i) {
    const qv::Product& p = search.products[i];
    // Target names are decoded as UTF-8 with invalid bytes replaced, so a malformed header does
    // not fail the conversion.
    Ref target = Ref::steal(PyUnicode_DecodeUTF8(p.target.data(), static_cast<Py_ssize_t>(p.target.size()), "replace"));
    Ref fwd = Ref::steal(site_value(p.fwd));
    Ref rev = Ref::steal(site_value(p.rev));
    if (!target || !fwd || !rev) return nullptr;
    // A negative probe_edits marks that no probe site lies within and becomes None; otherwise the
    // count becomes an int. Py_NewRef gives the Ref its own reference to None.
    Ref probe = p.probe_edits < 0 ? Ref::steal(Py_NewRef(Py_None)) : Ref::steal(PyLong_FromLong(p.probe_edits));
    if (!probe) return nullptr;
    PyObject* entry = Py_BuildValue(
        "(KKKOKKssOOO)", static_cast<unsigned long long>(p.candidate), static_cast<unsigned long long>(p.file),
        static_cast<unsigned long long>(p.record), target.get(), static_cast<unsigned long long>(p.start),
        static_cast<unsigned long long>(p.end), role_name(p.fwd_oligo), role_name(p.rev_oligo), fwd.get(), rev.get(),
        probe.get());
    if (!entry) return nullptr;
    // PyList_SET_ITEM steals entry. On an earlier return the list's unfilled slots are still null,
    // which list deallocation tolerates.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), entry);
  }
  // O adds a reference to list, and the Ref drops its own on return, so the tuple holds the only
  // one.
  return Py_BuildValue("(KO)", static_cast<unsigned long long>(search.records), list.get());
}

PyObject* to_python(const qv::TargetGroupPartials& group) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(group.partials.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < group.partials.size(); ++i) {
    const qv::CandidatePartial& p = group.partials[i];
    Ref header = Ref::steal(to_python(p.target_header));
    if (!header) return nullptr;
    PyObject* entry = Py_BuildValue("(KKOOdd)", static_cast<unsigned long long>(p.distance),
                                    static_cast<unsigned long long>(p.target), header.get(),
                                    p.amplified ? Py_True : Py_False, p.left_penalty, p.right_penalty);
    if (!entry) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), entry);
  }
  return Py_BuildValue("(KO)", static_cast<unsigned long long>(group.target_count), list.get());
}

PyObject* to_python(const std::vector<qv::ContigRegions>& contigs) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(contigs.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < contigs.size(); ++i) {
    const qv::ContigRegions& c = contigs[i];
    Ref regions = Ref::steal(PyList_New(static_cast<Py_ssize_t>(c.regions.size())));
    if (!regions) return nullptr;
    for (std::size_t j = 0; j < c.regions.size(); ++j) {
      const qv::Region& r = c.regions[j];
      // Each contig's inner list of (start, end, subsequence) is filled first, then packed into
      // its (header, sequence_length, regions) tuple.
      Ref sub = Ref::steal(to_python(r.subsequence));
      if (!sub) return nullptr;
      PyObject* entry = Py_BuildValue("(KKO)", static_cast<unsigned long long>(r.start),
                                      static_cast<unsigned long long>(r.end), sub.get());
      if (!entry) return nullptr;
      PyList_SET_ITEM(regions.get(), static_cast<Py_ssize_t>(j), entry);
    }
    Ref header = Ref::steal(to_python(c.header));
    if (!header) return nullptr;
    PyObject* entry =
        Py_BuildValue("(OKO)", header.get(), static_cast<unsigned long long>(c.sequence_length), regions.get());
    if (!entry) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), entry);
  }
  // release hands the caller the Ref's own reference, whereas the tuple-returning overloads build
  // a new object around the list.
  return list.release();
}

PyObject* to_python(const std::vector<qv::SkippedFile>& skipped) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(skipped.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < skipped.size(); ++i) {
    const qv::SkippedFile& file = skipped[i];
    Ref path = Ref::steal(
        PyUnicode_DecodeFSDefaultAndSize(file.path.data(), static_cast<Py_ssize_t>(file.path.size())));
    Ref text = Ref::steal(to_python(file.error.display()));
    if (!path || !text) return nullptr;
    PyObject* entry = Py_BuildValue("(OOi)", path.get(), text.get(), file.error.os_code());
    if (!entry) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), entry);
  }
  return list.release();
}

PyObject* to_python(const std::vector<qv::RecordHeader>& headers) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(headers.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    Ref header = Ref::steal(to_python(headers[i].header));
    if (!header) return nullptr;
    PyObject* entry = Py_BuildValue("(KO)", static_cast<unsigned long long>(headers[i].line), header.get());
    if (!entry) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), entry);
  }
  return list.release();
}

PyObject* to_python(const qv::PrimerSpecificityResult& r) {
  Ref header = Ref::steal(to_python(r.region_header));
  Ref target = Ref::steal(to_python(r.most_similar_target));
  if (!header || !target) return nullptr;
  // tag_name gives a C string that s copies into a new str.
  return Py_BuildValue("(OKKsdOdd)", header.get(), static_cast<unsigned long long>(r.region_start),
                       static_cast<unsigned long long>(r.region_end), qv::tag_name(r.tag), r.max_similarity,
                       target.get(), r.left_primer_penalty, r.right_primer_penalty);
}

// Takes the rows by value so each candidate can be moved out rather than copied; the rows are left
// moved-from.
std::vector<qv::PrimerCandidate> unwrap(std::vector<CandidateRow> rows) {
  std::vector<qv::PrimerCandidate> out;
  out.reserve(rows.size());
  for (CandidateRow& row : rows) out.push_back(std::move(row.value));
  return out;
}

}  // namespace qv::py

namespace qv {

// An exact lowercase match is required, so 'Match' raises ValueError.
bool convert(PyObject* object, TargetAmbiguity& out) {
  std::string text;
  if (!py::convert(object, text)) return false;
  if (text == "match") {
    out = TargetAmbiguity::Match;
  } else if (text == "mismatch") {
    out = TargetAmbiguity::Mismatch;
  } else {
    PyErr_Format(PyExc_ValueError, "target_ambiguity must be 'match' or 'mismatch', not '%s'", text.c_str());
    return false;
  }
  return true;
}

// The text is read first, so a value that is not a string fails inside py::convert before any name
// check.
bool convert(PyObject* object, Strands& out) {
  std::string text;
  if (!py::convert(object, text)) return false;
  if (text == "forward") {
    out = Strands::Forward;
  } else if (text == "both") {
    out = Strands::Both;
  } else {
    PyErr_Format(PyExc_ValueError, "neighbour_strands must be 'forward' or 'both', not '%s'", text.c_str());
    return false;
  }
  return true;
}

}  // namespace qv
