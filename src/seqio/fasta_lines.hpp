#pragma once
// A FASTA file seen line by line, without building records: the path for
// callers that only consume sequence bytes (k-mer counting and probing) and
// gain nothing from a copy of every record. Lines are split, validated and
// trimmed exactly as MultiFastaReader does, so both see the same records.

#include <string>
#include <string_view>

#include "runtime/io_error.hpp"
#include "seqio/gzip_input.hpp"
#include "seqio/line_reader.hpp"
#include "seqio/unique_fd.hpp"
#include "seqio/fasta_line.hpp"

namespace qv {

class FastaLines {
 public:
  // Opens `path` read-only (see open_read_only: a FIFO waits for its writer
  // until `stop`); an open failure is returned as the OS error. `gzip` says
  // whether a gzip file is decoded.
  static IoResult<FastaLines> open(const std::string& path, const StopSource* stop = nullptr,
                                   GzipInput gzip = GzipInput::AsText);
  explicit FastaLines(UniqueFd fd, GzipInput gzip = GzipInput::AsText);

  // Walks the rest of the file: on_header(text after '>') for every header
  // line, on_bases(line) for every other non-blank line, both trimmed; blank
  // lines are skipped. Lines before the first header belong to a record
  // without a header, as MultiFastaReader yields them. A record therefore runs
  // from one on_header to the next, and it is one the reader would yield when
  // its header is non-empty or it has a bases line. Stops at the first read
  // error and returns it; the views live only during the call.
  template <class OnHeader, class OnBases>
  IoStatus scan(OnHeader&& on_header, OnBases&& on_bases) {
    for (;;) {
      spill_.clear();
      auto got = lines_.read_line(spill_);
      if (!got) return std::unexpected(got.error());
      if (got->text.empty()) return {};
      const FastaLine line = classify_fasta_line(got->text);
      if (line.kind == FastaLine::Kind::Header)
        on_header(line.text);
      else if (line.kind == FastaLine::Kind::Bases)
        on_bases(line.text);
    }
  }

 private:
  LineReader lines_;
  // Holds a line that crosses a buffer refill.
  std::string spill_;
};

}  // namespace qv
