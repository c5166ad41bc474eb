#pragma once
// How many records a FASTA file holds, counted from its lines without
// building them.

#include <cstddef>
#include <optional>
#include <string>

#include "runtime/io_error.hpp"
#include "runtime/stop.hpp"
#include "seqio/gzip_input.hpp"

namespace qv {

// What MultiFastaReader would yield for a file: `records` records, then
// `failure` when it would end on an error instead of the end of the file.
struct RecordTally {
  std::size_t records = 0;
  std::optional<IoError> failure;
};

// The tally of `path`; an open failure is the error (neither names the
// file). `stop` (may be null) ends a wait for a FIFO's writer; `gzip` says
// whether a gzip file is decoded.
IoResult<RecordTally> tally_records(const std::string& path, const StopSource* stop = nullptr,
                                    GzipInput gzip = GzipInput::AsText);

// The records of `path`, or the first error the reader would yield.
IoResult<std::size_t> count_records(const std::string& path, const StopSource* stop = nullptr,
                                    GzipInput gzip = GzipInput::AsText);

}  // namespace qv
