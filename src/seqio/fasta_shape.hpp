#pragma once
// What a genome file turned out to hold, and the rule the command's reading
// applies to it: a file with no sequence (an empty download, a gzip file of
// nothing) or one that is no FASTA at all (an error page saved under a
// genome's name) adds nothing to a run and would leave a result that looks
// complete, so it is an unreadable file there. quorvex.process_seqs and
// quorvex.check_specificity read such a file as they always have.

#include <optional>

#include "runtime/io_error.hpp"
#include "seqio/gzip_input.hpp"

namespace qv {

struct FastaShape {
  int first_byte = -1;     // of the text (see LineReader::first_byte)
  bool any_line = false;   // a line that is not blank
  bool headed = false;     // the first such line is a header
  bool any_bases = false;  // a line of bases
  bool gzip = false;       // the lines were decoded from gzip
};

// The command's stages read with GzipInput::Decoded, and they alone require
// a sequence of every file.
constexpr bool sequence_required(GzipInput gzip) { return gzip == GzipInput::Decoded; }

// Why a file of this shape, read whole, holds no sequence to read, or nullopt
// when it holds one.
std::optional<IoError> missing_sequence(const FastaShape& shape);

// For a read that failed before its first line that is not blank (on bytes
// that are not UTF-8, most often): that the file is no FASTA, when its first
// byte is neither '>' nor white space (a zip or bzip2 file under a genome's
// name), or nullopt when the read's own failure says it best.
std::optional<IoError> not_fasta(const FastaShape& shape);

}  // namespace qv
