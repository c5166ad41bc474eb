#pragma once
// A gzip stream decoded as it is read, through fixed buffers, with ISA-L's
// igzip: every member of a multi-member file in turn, each one's CRC-32 and
// length checked. A stream that ends inside a member, or whose data or
// checksum is wrong, is an error, as an OS read error would be.

#include <cstddef>
#include <memory>
#include <string_view>

#include "runtime/io_error.hpp"

namespace qv {

// The two bytes every gzip member opens with.
inline constexpr std::string_view kGzipMagic = "\x1f\x8b";

class GzipDecoder {
 public:
  // Compressed bytes read from the file at a time.
  static constexpr std::size_t kInputSize = std::size_t{256} << 10;

  // `start` holds the bytes already read from the file (the stream's first
  // ones); the rest is read from the descriptor each call is given.
  explicit GzipDecoder(std::string_view start);
  GzipDecoder(GzipDecoder&&) noexcept;
  GzipDecoder& operator=(GzipDecoder&&) noexcept;
  ~GzipDecoder();

  // Decodes into `out`, reading `fd` as needed, until `capacity` bytes are
  // there or the stream has ended; the count decoded, 0 once it has ended.
  // Reads interrupted by a signal are retried. A failure (an OS read error,
  // a truncated or corrupt stream) is returned again by every later call.
  IoResult<std::size_t> read(int fd, char* out, std::size_t capacity);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qv
