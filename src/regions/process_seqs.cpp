#include "regions/process_seqs.hpp"

namespace qv {

// Placeholder until the stages land.
IoResult<std::vector<ContigRegions>> process_seqs(const ProcessSeqsArgs&) {
  return std::unexpected(IoError::other("process_seqs: not built yet"));
}

}  // namespace qv
