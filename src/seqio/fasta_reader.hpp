#pragma once
// Lazy multi-FASTA record iterator over one open file, read through a 1 MiB
// buffer. It holds one record at a time, whole, and reserves room for its
// sequence up front: for the first record the size of the file (a regular
// one), up to 256 MiB; then the previous record's length. A genome of one
// record is therefore held whole while it is read; records already returned
// are the caller's.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "runtime/io_error.hpp"
#include "seqio/gzip_input.hpp"
#include "seqio/seq_record.hpp"
#include "seqio/unique_fd.hpp"

namespace qv {

class MultiFastaReader {
 public:
  static constexpr std::size_t kBufferSize = 1 << 20;

  // Opens `path` read-only (see open_read_only: a FIFO waits for its writer
  // until `stop`); an open failure is returned as the OS error. `gzip` says
  // whether a gzip file is decoded.
  static IoResult<MultiFastaReader> open(const std::string& path, const StopSource* stop = nullptr,
                                         GzipInput gzip = GzipInput::AsText);
  // Takes ownership of an open file descriptor; it is closed with the reader.
  explicit MultiFastaReader(int fd);
  explicit MultiFastaReader(UniqueFd fd, GzipInput gzip = GzipInput::AsText);

  MultiFastaReader(MultiFastaReader&&) noexcept;
  MultiFastaReader& operator=(MultiFastaReader&&) noexcept;
  ~MultiFastaReader();

  // The next record, a read error, or nullopt at the end of iteration.
  std::optional<IoResult<SeqRecord>> next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qv
