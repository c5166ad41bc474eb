#pragma once
// Which entries of a directory are sequence files, and loading one of them.

#include <string>
#include <vector>

#include "runtime/io_error.hpp"
#include "runtime/stop.hpp"
#include "seqio/gzip_input.hpp"
#include "seqio/seq_record.hpp"

namespace qv {

// Paths ("<dir>/<name>") of the entries whose extension is exactly fa, fna,
// fas or fasta, in directory-listing order; with GzipInput::Decoded also
// those whose name ends in one of them followed by .gz (x.fa.gz). Entry types
// are not examined.
IoResult<std::vector<std::string>> list_fasta_files(const std::string& dir, GzipInput gzip = GzipInput::AsText);

// Every record of the file at `path`; an error names `shown` (the path the
// user gave, where `path` is a copy of it). `stop` (may be null) ends a wait
// for a FIFO's writer; `gzip` says whether a gzip file is decoded.
IoResult<std::vector<SeqRecord>> load_records(const std::string& path, const std::string& shown,
                                              const StopSource* stop = nullptr,
                                              GzipInput gzip = GzipInput::AsText);

}  // namespace qv
