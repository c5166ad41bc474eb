#pragma once
// How many records a FASTA file holds, counted from its lines without
// building them.

#include <cstddef>
#include <string>

#include "runtime/io_error.hpp"
#include "runtime/stop.hpp"

namespace qv {

// The records MultiFastaReader would yield for `path`, or the first error it
// would yield instead (neither names the file). `stop` (may be null) ends a
// wait for a FIFO's writer.
IoResult<std::size_t> count_records(const std::string& path, const StopSource* stop = nullptr);

}  // namespace qv
