#pragma once

#include <string>

namespace qv {

// One FASTA record: the header line after '>' (trimmed, not cut at spaces) and
// the record's trimmed sequence lines joined, every byte and its case kept.
struct SeqRecord {
  std::string header;
  std::string sequence;
};

}  // namespace qv
