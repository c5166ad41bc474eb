#include "seqio/record_count.hpp"

#include "seqio/fasta_lines.hpp"

namespace qv {

IoResult<std::size_t> count_records(const std::string& path, const StopSource* stop) {
  auto lines = FastaLines::open(path, stop);
  if (!lines) return std::unexpected(lines.error());
  std::size_t records = 0;
  // The record being read is one the reader yields: it has a header or bases.
  bool open_record_counts = false;
  auto read = lines->scan(
      [&](std::string_view header) {
        records += open_record_counts;
        open_record_counts = !header.empty();
      },
      [&](std::string_view) { open_record_counts = true; });
  if (!read) return std::unexpected(read.error());
  return records + open_record_counts;
}

}  // namespace qv
