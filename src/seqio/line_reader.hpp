#pragma once
// LF-terminated lines from one open file, read through a fixed buffer; a
// gzip file, where the caller accepts one, is decoded into that buffer.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/io_error.hpp"
#include "seqio/gzip_decoder.hpp"
#include "seqio/gzip_input.hpp"
#include "seqio/unique_fd.hpp"

namespace qv {

class LineReader {
 public:
  LineReader(UniqueFd fd, std::size_t buffer_size, GzipInput gzip = GzipInput::AsText);

  struct Line {
    // The line through its LF, or up to the end of the file; empty only at
    // the end of the file.
    std::string_view text;
    // Whether `text` lies in the caller's spill string rather than in the
    // reader's buffer (where it stays valid only until the next call).
    bool spilled;
  };

  // The next line, validated as UTF-8. A line that lies whole in the buffer is
  // returned in place; one that crosses a refill is appended to `spill` and
  // returned from there. A line that is not valid UTF-8 is consumed and
  // yields the error, appending nothing. On an OS read error the valid bytes
  // read before it stay appended to `spill`.
  IoResult<Line> read_line(std::string& spill);

  // Whether the bytes are being decoded from gzip (known once a line is read).
  bool decodes_gzip() const { return gzip_ != nullptr; }
  // The first byte of the text (decoded, after a byte order mark), once read;
  // -1 before that and for a file without text.
  int first_byte() const { return first_byte_; }

 private:
  // Refills an exhausted buffer; returns the number of unread bytes (0 at end
  // of file). Reads interrupted by a signal are retried.
  IoResult<std::size_t> fill();
  // One read(2) into the buffer at `at`, or as much as the decoder can
  // decode there; the count read, 0 at end of file.
  IoResult<std::size_t> read_some(std::size_t at);
  // The first bytes of the file: when they are the gzip magic, the bytes read
  // so far go to a decoder and the buffer is refilled from it.
  IoStatus start_decoding_gzip();

  UniqueFd fd_;
  std::unique_ptr<char[]> buf_;
  std::size_t capacity_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  // The whole buffer is ASCII: its lines need no per-line UTF-8 check.
  bool buffer_ascii_ = true;
  // Nothing has been read yet: a leading byte order mark is still to be skipped.
  bool at_start_ = true;
  // Whether the first bytes are to be checked for the gzip magic.
  bool gzip_accepted_;
  // Set once the file is seen to be gzip; the bytes then come through it.
  std::unique_ptr<GzipDecoder> gzip_;
  int first_byte_ = -1;
};

}  // namespace qv
