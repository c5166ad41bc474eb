#include "seqio/fasta_lines.hpp"

#include "seqio/fasta_reader.hpp"

namespace qv {

IoResult<FastaLines> FastaLines::open(const std::string& path, const StopSource* stop) {
  auto fd = open_read_only(path, stop);
  if (!fd) return std::unexpected(fd.error());
  return FastaLines(std::move(*fd));
}

FastaLines::FastaLines(UniqueFd fd) : lines_(std::move(fd), MultiFastaReader::kBufferSize) {}

}  // namespace qv
