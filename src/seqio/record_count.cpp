#include "seqio/record_count.hpp"

#include <optional>
#include <utility>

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
  tally.shape = lines->shape();
  if (!read) {
    tally.failure = read.error();
    return tally;
  }
  tally.records += open_record_counts;
  return tally;
}

IoResult<std::vector<RecordHeader>> record_headers(const std::string& path, const StopSource* stop,
                                                   GzipInput gzip) {
  auto lines = FastaLines::open(path, stop, gzip);
  if (!lines) return std::unexpected(lines.error());
  std::vector<RecordHeader> headers;
  // As in tally_records: the open record is one the reader yields once it
  // has a header or bases; text before the first header is a record too.
  std::optional<RecordHeader> open;
  bool open_record_counts = false;
  auto read = lines->scan(
      [&](std::string_view header) {
        if (open_record_counts) headers.push_back(std::move(*open));
        open = RecordHeader{lines->line_number(), std::string(header)};
        open_record_counts = !header.empty();
      },
      [&](std::string_view) {
        if (!open) open = RecordHeader{lines->line_number(), std::string()};
        open_record_counts = true;
      });
  if (!read) return std::unexpected(lines->failure(read.error(), gzip));
  if (auto held = lines->require_sequence(gzip); !held) return std::unexpected(held.error());
  if (open_record_counts) headers.push_back(std::move(*open));
  return headers;
}

IoResult<std::size_t> count_records(const std::string& path, const StopSource* stop, GzipInput gzip) {
  auto tally = tally_records(path, stop, gzip);
  if (!tally) return std::unexpected(tally.error());
  if (sequence_required(gzip)) {
    if (auto other = tally->failure ? not_fasta(tally->shape) : missing_sequence(tally->shape))
      return std::unexpected(std::move(*other));
  }
  if (tally->failure) return std::unexpected(*tally->failure);
  return tally->records;
}

}  // namespace qv
