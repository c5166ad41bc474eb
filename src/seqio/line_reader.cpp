#include "seqio/line_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "seqio/utf8.hpp"

namespace qv {

LineReader::LineReader(UniqueFd fd, std::size_t buffer_size, GzipInput gzip)
    : fd_(std::move(fd)),
      buf_(std::make_unique_for_overwrite<char[]>(buffer_size)),
      capacity_(buffer_size),
      gzip_accepted_(gzip == GzipInput::Decoded) {
  // Only a hint for read-ahead; a descriptor that is not a file ignores it.
  ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

namespace {

// The UTF-8 encoding of U+FEFF, which some editors put before a file's text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

IoResult<std::size_t> LineReader::read_some(std::size_t at) {
  if (gzip_) return gzip_->read(fd_.get(), buf_.get() + at, capacity_ - at);
  for (;;) {
    const ssize_t got = ::read(fd_.get(), buf_.get() + at, capacity_ - at);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
  }
}

IoStatus LineReader::start_decoding_gzip() {
  // A pipe may hand over the magic's first byte alone.
  while (end_ == 1 && buf_[0] == kGzipMagic[0]) {
    auto more = read_some(end_);
    if (!more) return std::unexpected(more.error());
    if (*more == 0) break;
    end_ += *more;
  }
  if (!std::string_view(buf_.get(), end_).starts_with(kGzipMagic)) return {};
  gzip_ = std::make_unique<GzipDecoder>(std::string_view(buf_.get(), end_));
  // The compressed bytes are the decoder's now, never lines.
  end_ = 0;
  auto decoded = read_some(0);
  if (!decoded) return std::unexpected(decoded.error());
  end_ = *decoded;
  return {};
}

IoResult<std::size_t> LineReader::fill() {
  if (pos_ < end_) return end_ - pos_;
  auto got = read_some(0);
  if (!got) return std::unexpected(got.error());
  pos_ = 0;
  end_ = *got;
  if (at_start_) {
    if (gzip_accepted_) {
      gzip_accepted_ = false;
      if (auto started = start_decoding_gzip(); !started) return std::unexpected(started.error());
    }
    // A byte order mark is not text: left in place it would hide the first
    // header behind a character that is neither '>' nor white space. A pipe
    // may hand over fewer than its three bytes at first.
    while (end_ > 0 && end_ < kByteOrderMark.size() &&
           kByteOrderMark.starts_with(std::string_view(buf_.get(), end_))) {
      auto more = read_some(end_);
      if (!more) return std::unexpected(more.error());
      if (*more == 0) break;
      end_ += *more;
    }
    if (std::string_view(buf_.get(), end_).starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
    at_start_ = false;
    // A read that brought the mark alone is not the end of the file.
    if (pos_ == end_ && end_ > 0) return fill();
  }
  if (first_byte_ < 0 && pos_ < end_) first_byte_ = static_cast<unsigned char>(buf_[pos_]);
  buffer_ascii_ = is_ascii(std::string_view(buf_.get() + pos_, end_ - pos_));
  return end_ - pos_;
}

IoResult<LineReader::Line> LineReader::read_line(std::string& spill) {
  if (pos_ < end_) {
    const char* from = buf_.get() + pos_;
    if (const void* lf = std::memchr(from, '\n', end_ - pos_)) {
      const std::string_view text(from, static_cast<const char*>(lf) - from + 1);
      pos_ += text.size();
      if (!buffer_ascii_ && !is_valid_utf8(text)) return std::unexpected(IoError::invalid_utf8());
      return Line{text, false};
    }
  }

  const std::size_t start = spill.size();
  IoStatus status;
  bool all_ascii = true;
  for (;;) {
    auto avail = fill();
    if (!avail) {
      status = std::unexpected(avail.error());
      break;
    }
    if (*avail == 0) break;
    const char* from = buf_.get() + pos_;
    const auto* lf = static_cast<const char*>(std::memchr(from, '\n', *avail));
    const std::size_t take = lf ? static_cast<std::size_t>(lf - from) + 1 : *avail;
    spill.append(from, take);
    pos_ += take;
    all_ascii = all_ascii && buffer_ascii_;
    if (lf) break;
  }
  // Validated once per line, so a character split across two refills is whole.
  if (!all_ascii && !is_valid_utf8(std::string_view(spill).substr(start))) {
    spill.resize(start);
    if (status) status = std::unexpected(IoError::invalid_utf8());
  }
  if (!status) return std::unexpected(status.error());
  return Line{std::string_view(spill).substr(start), true};
}

}  // namespace qv
