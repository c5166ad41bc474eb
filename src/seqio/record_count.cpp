#include "seqio/record_count.hpp"

#include "seqio/fasta_lines.hpp"

namespace qv {

IoResult<RecordTally> tally_records(const std::string& path, const StopSource* stop, GzipInput gzip) {
  auto lines = FastaLines::open(path, stop, gzip);
  if (!lines) return std::unexpected(lines.error());
  RecordTally tally;
  // The record being read is one the reader yields: it has a header or bases.
  bool open_record_counts = false;
  auto read = lines->scan(
      [&](std::string_view header) {
        tally.records += open_record_counts;
        open_record_counts = !header.empty();
      },
      [&](std::string_view) { open_record_counts = true; });
  // The reader drops the record that an error cuts short.
  if (!read)
    tally.failure = read.error();
  else
    tally.records += open_record_counts;
  return tally;
}

IoResult<std::size_t> count_records(const std::string& path, const StopSource* stop, GzipInput gzip) {
  auto tally = tally_records(path, stop, gzip);
  if (!tally) return std::unexpected(tally.error());
  if (tally->failure) return std::unexpected(*tally->failure);
  return tally->records;
}

}  // namespace qv
