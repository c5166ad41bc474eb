#pragma once
// How many records a FASTA file holds, counted from its lines without
// building them.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "runtime/io_error.hpp"
#include "runtime/stop.hpp"
#include "seqio/fasta_shape.hpp"
#include "seqio/gzip_input.hpp"

namespace qv {

// What MultiFastaReader would yield for a file: `records` records, then
// `failure` when it would end on an error instead of the end of the file.
struct RecordTally {
  std::size_t records = 0;
  std::optional<IoError> failure;
  // What the file holds, as far as it was read.
  FastaShape shape;
};

// The tally of `path`; an open failure is the error (neither names the
// file). `stop` (may be null) ends a wait for a FIFO's writer; `gzip` says
// whether a gzip file is decoded.
IoResult<RecordTally> tally_records(const std::string& path, const StopSource* stop = nullptr,
                                    GzipInput gzip = GzipInput::AsText);

// The header of every record the reader would yield for `path`, with the
// line it starts on (a record before the first header has an empty header
// and starts at its first bases line). Errors are those of the reader and,
// under a reading that requires a sequence, the reason a file holds none.
struct RecordHeader {
  std::size_t line = 0;
  std::string header;
};
IoResult<std::vector<RecordHeader>> record_headers(const std::string& path, const StopSource* stop = nullptr,
                                                   GzipInput gzip = GzipInput::AsText);

// The records of `path`, or the first error the reader would yield; under a
// reading that requires a sequence (fasta_shape.hpp), the reason a file
// holds none is an error too.
IoResult<std::size_t> count_records(const std::string& path, const StopSource* stop = nullptr,
                                    GzipInput gzip = GzipInput::AsText);

}  // namespace qv
