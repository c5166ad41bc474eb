#include "seqio/fasta_shape.hpp"

namespace qv {

namespace {

IoError not_fasta_error() { return IoError::other("not FASTA: it does not begin with a '>' header"); }

}  // namespace

std::optional<IoError> missing_sequence(const FastaShape& shape) {
  if (!shape.any_line)
    return IoError::other(shape.gzip ? "no sequence: its gzip stream decodes to no text"
                                     : "no sequence: the file holds no text");
  // Text before the first header is a record of its own to the reader; a
  // genome file that starts that way is something else saved under its name.
  if (!shape.headed) return not_fasta_error();
  if (!shape.any_bases) return IoError::other("no sequence: its records have no bases");
  return std::nullopt;
}

std::optional<IoError> not_fasta(const FastaShape& shape) {
  const int c = shape.first_byte;
  if (shape.any_line || c < 0 || c == '>' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
      c == '\f')
    return std::nullopt;
  return not_fasta_error();
}

}  // namespace qv
