#include "seqio/gzip_decoder.hpp"

#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace qv {

namespace {

IoError truncated() { return IoError::other("truncated gzip stream: the file ends inside a compressed member"); }

IoError trailing() { return IoError::other("corrupt gzip stream: bytes after the last member are not a gzip member"); }

// The first bytes of every gzip member (RFC 1952).
constexpr std::uint8_t kMagic0 = 0x1f;
constexpr std::uint8_t kMagic1 = 0x8b;

IoError corrupt(int code) {
  const char* what = "the decoder failed";
  switch (code) {
    case ISAL_INVALID_BLOCK: what = "invalid deflate block"; break;
    case ISAL_INVALID_SYMBOL: what = "invalid deflate code"; break;
    case ISAL_INVALID_LOOKBACK: what = "distance too far back"; break;
    case ISAL_INVALID_WRAPPER: what = "invalid gzip header"; break;
    case ISAL_UNSUPPORTED_METHOD: what = "unsupported compression method"; break;
    case ISAL_INCORRECT_CHECKSUM: what = "CRC-32 or length mismatch"; break;
    default: break;
  }
  return IoError::other(std::string("corrupt gzip stream: ") + what);
}

}  // namespace

struct GzipDecoder::State {
  explicit State(std::string_view start) : input(std::max(kInputSize, start.size())) {
    isal_inflate_init(&inflate);
    inflate.crc_flag = ISAL_GZIP;
    std::memcpy(input.data(), start.data(), start.size());
    inflate.next_in = input.data();
    inflate.avail_in = static_cast<std::uint32_t>(start.size());
  }

  inflate_state inflate{};
  std::vector<std::uint8_t> input;
  bool file_ended = false;
  std::optional<IoError> failure;
};

GzipDecoder::GzipDecoder(std::string_view start) : state_(std::make_unique<State>(start)) {}
GzipDecoder::GzipDecoder(GzipDecoder&&) noexcept = default;
GzipDecoder& GzipDecoder::operator=(GzipDecoder&&) noexcept = default;
GzipDecoder::~GzipDecoder() = default;

IoResult<std::size_t> GzipDecoder::read(int fd, char* out, std::size_t capacity) {
  State& s = *state_;
  if (s.failure) return std::unexpected(*s.failure);
  inflate_state& z = s.inflate;
  const auto fail = [&s](IoError error) {
    s.failure = error;
    return std::unexpected(std::move(error));
  };
  const auto wanted =
      static_cast<std::uint32_t>(std::min<std::size_t>(capacity, std::numeric_limits<std::uint32_t>::max()));
  z.next_out = reinterpret_cast<std::uint8_t*>(out);
  z.avail_out = wanted;
  while (z.avail_out > 0) {
    if (z.avail_in == 0 && !s.file_ended) {
      const ssize_t got = ::read(fd, s.input.data(), s.input.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        return fail(IoError::from_errno(errno));
      }
      s.file_ended = got == 0;
      z.next_in = s.input.data();
      z.avail_in = static_cast<std::uint32_t>(got);
      continue;
    }
    if (z.block_state == ISAL_BLOCK_FINISH) {
      // A member has ended, trailer checked: the file ends here, or the next
      // member follows (concatenated .gz files, bgzip's blocks).
      if (z.avail_in == 0) break;
      // Text appended to a file (a log line, a shell's echo) is no member; the
      // decoder would call it a bad header, or a cut member when it is short.
      // A lone first byte that may begin a member waits for the next read.
      if (z.next_in[0] != kMagic0 || (z.avail_in > 1 && z.next_in[1] != kMagic1)) return fail(trailing());
      isal_inflate_reset(&z);
      z.crc_flag = ISAL_GZIP;
    }
    const std::uint32_t room = z.avail_out;
    if (const int code = isal_inflate(&z); code != ISAL_DECOMP_OK) return fail(corrupt(code));
    // Nothing more to read, nothing decoded, and the member still open.
    if (z.block_state != ISAL_BLOCK_FINISH && z.avail_in == 0 && s.file_ended && z.avail_out == room)
      return fail(truncated());
  }
  return wanted - z.avail_out;
}

}  // namespace qv
