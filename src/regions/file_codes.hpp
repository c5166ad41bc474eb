#pragma once
// The k-mer codes of a whole FASTA file, streamed straight from its read
// buffer: no record is built, no sequence copied.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "regions/kmer_codes.hpp"
#include "runtime/io_error.hpp"
#include "seqio/fasta_lines.hpp"
#include "seqio/fasta_reader.hpp"
#include "seqio/gzip_input.hpp"

namespace qv {

// Calls emit(code) for every k-mer of every record of the file, in file
// order; stops at the first read error and returns it. A caller that meets an
// error must drop what it gathered: codes of the records before the error,
// and of the failing record's first lines, have already been emitted. `stop`
// (may be null) ends a wait for a FIFO's writer; `gzip` says whether a gzip
// file is decoded.
template <class Emit>
IoStatus for_each_file_code(const std::string& path, std::size_t k, Emit&& emit, const StopSource* stop = nullptr,
                            GzipInput gzip = GzipInput::AsText) {
  if (k > kMaxKmerLength) {
    // The length limit fires on the first record read whole, not before: a
    // file without records, or whose first record fails to read, reports
    // what record-by-record reading reports.
    auto reader = MultiFastaReader::open(path, stop, gzip);
    if (!reader) return std::unexpected(reader.error());
    while (auto item = reader->next()) {
      if (!*item) return std::unexpected(item->error());
      check_kmer_length(k);
    }
    return {};
  }
  auto lines = FastaLines::open(path, stop, gzip);
  if (!lines) return std::unexpected(lines.error());
  RollingCodes codes(k);
  return lines->scan([&](std::string_view) { codes.new_record(); },
                     [&](std::string_view bases) { codes.feed(bases, emit); });
}

}  // namespace qv
