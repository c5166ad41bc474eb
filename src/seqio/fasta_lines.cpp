/*
 * An open failure is passed back unchanged. The line reader gets MultiFastaReader's buffer size
 * and the same gzip choice.
 */
#include "seqio/fasta_lines.hpp"

#include "seqio/fasta_reader.hpp"

namespace qv {

IoResult<FastaLines> FastaLines::open(const std::string& path, const StopSource* stop, GzipInput gzip) {
  auto fd = open_read_only(path, stop);
  if (!fd) return std::unexpected(fd.error());
  return FastaLines(std::move(*fd), gzip);
}

FastaLines::FastaLines(UniqueFd fd, GzipInput gzip) : lines_(std::move(fd), MultiFastaReader::kBufferSize, gzip) {}

}  // namespace qv
