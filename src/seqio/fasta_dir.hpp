#pragma once
// Which entries of a directory are sequence files, and loading all of them.

#include <string>
#include <vector>

#include "runtime/io_error.hpp"
#include "runtime/stop.hpp"
#include "seqio/seq_record.hpp"

namespace qv {

// Paths ("<dir>/<name>") of the entries whose extension is exactly fa, fna,
// fas or fasta, in directory-listing order. Entry types are not examined.
IoResult<std::vector<std::string>> list_fasta_files(const std::string& dir);

// Every record of every file of `paths`, file by file; the first error fails
// all and names its file. `stop` (may be null) ends a wait for a FIFO's writer.
IoResult<std::vector<SeqRecord>> load_sequence_files(const std::vector<std::string>& paths,
                                                     const StopSource* stop = nullptr);

// Every record of every listed file, file by file; the first error fails all.
IoResult<std::vector<SeqRecord>> load_sequences_from_directory(const std::string& dir, const StopSource* stop = nullptr);

}  // namespace qv
