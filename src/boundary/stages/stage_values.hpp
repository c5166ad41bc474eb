#pragma once
// The plain Python values the stages exchange, so that they pickle and travel
// between machines as they are: code arrays and the packed reference as bytes
// (64-bit words in the machine's byte order; codes ascending), marks as
// bytes, candidates and partial results as tuples.

#include <Python.h>

#include <cstdint>
#include <span>
#include <vector>

#include "regions/exclusive_kmers.hpp"
#include "regions/region_settings.hpp"
#include "regions/contig_regions.hpp"
#include "regions/slot_marks.hpp"
#include "seqio/record_count.hpp"
#include "boundary/support/convert.hpp"
#include "specificity/candidate_partial.hpp"
#include "specificity/check_settings.hpp"
#include "specificity/primer_types.hpp"
#include "specificity/product_search.hpp"
#include "specificity/product_settings.hpp"

namespace qv::py {

// A bytes-like object read as 64-bit words.
struct Words {
  std::vector<std::uint64_t> values;
};
// (header, region_sequence, start, end, left_primer_seq, right_primer_seq,
//  left_primer_offset, right_primer_offset)
struct CandidateRow {
  qv::PrimerCandidate value;
};
// (target_count, [(distance, target, target_header, amplified, left_penalty,
//  right_penalty), ...]); a distance or target of 2**64-1 means none.
struct GroupPartials {
  qv::TargetGroupPartials value;
};

// (left, right, probe): a candidate's oligos, the probe '' when it has none.
struct OligoRow {
  qv::OligoSet value;
};

}  // namespace qv::py

namespace qv {
// 'match' or 'mismatch'; ValueError otherwise.
bool convert(PyObject* object, TargetAmbiguity& out);
// 'forward' or 'both'; ValueError otherwise. (In qv, beside Strands, so that a
// settings field of that type finds it.)
bool convert(PyObject* object, Strands& out);
}  // namespace qv

namespace qv::py {

// A settings value of the Python side (quorvex_glue), read into its native
// struct field by field, by the names for_each_field gives: a missing
// attribute is its AttributeError, a value of the wrong kind a TypeError
// that names the field.
template <class S>
struct Settings {
  S value;
};

template <class S>
bool convert(PyObject* object, Settings<S>& out) {
  bool ok = true;
  for_each_field(out.value, [&](const char* name, auto& field) {
    if (!ok) return;
    Ref value = Ref::steal(PyObject_GetAttrString(object, name));
    ok = value && convert_arg(value.get(), name, field);
  });
  return ok;
}

// The field names of S in for_each_field's order, as a tuple of str.
template <class S>
PyObject* settings_fields() {
  S settings{};
  Ref names = Ref::steal(PyList_New(0));
  if (!names) return nullptr;
  bool ok = true;
  for_each_field(settings, [&](const char* name, auto&) {
    Ref text = Ref::steal(PyUnicode_FromString(name));
    ok = ok && text && PyList_Append(names.get(), text.get()) == 0;
  });
  return ok ? PyList_AsTuple(names.get()) : nullptr;
}

bool convert(PyObject* object, Words& out);
bool convert(PyObject* object, CandidateRow& out);
bool convert(PyObject* object, GroupPartials& out);
bool convert(PyObject* object, OligoRow& out);

PyObject* to_bytes(std::span<const std::uint64_t> words);
PyObject* to_python(const qv::TargetGroupPartials& group);
// [(header, sequence_length, [(start, end, subsequence), ...]), ...]
PyObject* to_python(const std::vector<qv::ContigRegions>& contigs);
// [(path, error text, errno), ...]: errno is 0 for an error that is not the
// system's, and the path is decoded as the interpreter decodes file names.
PyObject* to_python(const std::vector<qv::SkippedFile>& skipped);
// [(line, header), ...]
PyObject* to_python(const std::vector<qv::RecordHeader>& headers);
// (records, [(candidate, file, record, target, start, end, fwd_oligo,
//  rev_oligo, fwd_site, rev_site, probe_edits), ...]) with each site as
// (edits, matched_3prime, oligo_bases, site_bases), the oligos by role name
// and probe_edits None when no probe site lies within.
PyObject* to_python(const qv::ProductSearch& search);
// (region_header, region_start, region_end, tag name, max_similarity,
//  most_similar_target, left_primer_penalty, right_primer_penalty)
PyObject* to_python(const qv::PrimerSpecificityResult& result);

std::vector<qv::PrimerCandidate> unwrap(std::vector<CandidateRow> rows);

}  // namespace qv::py
