#include "seqio/fasta_shape.hpp"

namespace qv {

std::optional<IoError> missing_sequence(const FastaShape& shape) {
  if (!shape.any_line)
    return IoError::other(shape.gzip ? "no sequence: its gzip stream decodes to no text"
                                     : "no sequence: the file holds no text");
  // Text before the first header is a record of its own to the reader; a
  // genome file that starts that way is something else saved under its name.
  if (!shape.headed) return IoError::other("not FASTA: its first line that is not blank is no '>' header");
  if (!shape.any_bases) return IoError::other("no sequence: its records have no bases");
  return std::nullopt;
}

}  // namespace qv
