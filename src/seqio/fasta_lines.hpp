#pragma once
// A FASTA file seen line by line, without building records: the path for
// callers that only consume sequence bytes (k-mer counting and probing) and
// gain nothing from a copy of every record. Lines are split, validated and
// trimmed exactly as MultiFastaReader does, so both see the same records.

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/io_error.hpp"
#include "seqio/gzip_input.hpp"
#include "seqio/line_reader.hpp"
#include "seqio/unique_fd.hpp"
#include "seqio/fasta_line.hpp"
#include "seqio/fasta_shape.hpp"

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
      ++line_number_;
      const FastaLine line = classify_fasta_line(got->text);
      if (line.kind == FastaLine::Kind::Header) {
        shape_.headed |= !shape_.any_line;
        shape_.any_line = true;
        on_header(line.text);
      } else if (line.kind == FastaLine::Kind::Bases) {
        shape_.any_line = shape_.any_bases = true;
        on_bases(line.text);
      }
    }
  }

  // The 1-based number of the line last read (inside a callback, its line);
  // lines are counted in the decoded text of a gzip file.
  std::size_t line_number() const { return line_number_; }

  // What the lines scanned so far hold.
  FastaShape shape() const {
    FastaShape shape = shape_;
    shape.gzip = lines_.decodes_gzip();
    shape.first_byte = lines_.first_byte();
    return shape;
  }

  // A failed scan's error as `gzip`'s reading reports it: a file that fails
  // before any line and does not begin as FASTA is named as no FASTA.
  IoError failure(IoError error, GzipInput gzip) const {
    if (sequence_required(gzip))
      if (auto other = not_fasta(shape())) return std::move(*other);
    return error;
  }

  // After a whole scan: the reason the file is unreadable under `gzip`'s
  // reading when it holds no sequence (see fasta_shape.hpp).
  IoStatus require_sequence(GzipInput gzip) const {
    if (!sequence_required(gzip)) return {};
    if (auto missing = missing_sequence(shape())) return std::unexpected(std::move(*missing));
    return {};
  }

 private:
  LineReader lines_;
  // Holds a line that crosses a buffer refill.
  std::string spill_;
  std::size_t line_number_ = 0;
  FastaShape shape_;
};

}  // namespace qv
