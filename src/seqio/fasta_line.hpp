#pragma once
// The one rule for what a line of a FASTA file is, shared by the record
// reader and the line scan: trimmed of Unicode white space (a CR of a CR LF
// line end included), a line is blank, a header (text after '>'), or bases.

#include <string_view>

#include "seqio/white_space.hpp"

namespace qv {

struct FastaLine {
  enum class Kind { Blank, Header, Bases };
  Kind kind;
  // The header's text after '>', or the trimmed bases; a view into the line.
  std::string_view text;
};

// `line` must be valid UTF-8 (the line reader checks it).
inline FastaLine classify_fasta_line(std::string_view line) {
  const std::string_view text = trim_white_space(line);
  if (text.empty()) return {FastaLine::Kind::Blank, text};
  if (text.front() == '>') return {FastaLine::Kind::Header, text.substr(1)};
  return {FastaLine::Kind::Bases, text};
}

}  // namespace qv
