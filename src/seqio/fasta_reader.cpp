#include "seqio/fasta_reader.hpp"

#include <fcntl.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "seqio/line_reader.hpp"
#include "seqio/unique_fd.hpp"
#include "seqio/white_space.hpp"

namespace qv {

struct MultiFastaReader::State {
  explicit State(UniqueFd fd) : lines(std::move(fd), kBufferSize) {}

  LineReader lines;
  // Empty, or the raw header line that ended the previous record.
  std::string pending;
};

namespace {

// Appends the trimmed sequence lines that follow a record's first line to
// `seq`, up to the next header (left in `pending`) or the end of the file.
// Lines are read straight into `seq` and trimmed there, so a sequence line is
// copied once, from the read buffer to its place.
IoStatus append_sequence_lines(LineReader& lines, std::string& seq, std::string& pending) {
  for (;;) {
    const std::size_t mark = seq.size();
    auto got = lines.read_line(seq);
    if (!got) {
      // What was read before an OS failure opens the next call.
      pending.assign(seq, mark);
      seq.resize(mark);
      return std::unexpected(got.error());
    }
    if (*got == 0) return {};

    std::string_view line(seq.data() + mark, *got);
    const std::size_t tail = trailing_white_space(line);
    line.remove_suffix(tail);
    const std::size_t lead = leading_white_space(line);
    if (lead == line.size()) {
      seq.resize(mark);
      continue;
    }
    if (line[lead] == '>') {
      pending.assign(seq, mark);
      seq.resize(mark);
      return {};
    }
    seq.resize(mark + line.size());
    if (lead > 0) seq.erase(mark, lead);
  }
}

}  // namespace

IoResult<MultiFastaReader> MultiFastaReader::open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  return MultiFastaReader(fd);
}

MultiFastaReader::MultiFastaReader(int fd) {
  UniqueFd owned(fd);  // closed even if the buffer cannot be allocated
  state_ = std::make_unique<State>(std::move(owned));
}

MultiFastaReader::MultiFastaReader(MultiFastaReader&&) noexcept = default;
MultiFastaReader& MultiFastaReader::operator=(MultiFastaReader&&) noexcept = default;
MultiFastaReader::~MultiFastaReader() = default;

std::optional<IoResult<SeqRecord>> MultiFastaReader::next() {
  LineReader& lines = state_->lines;
  std::string& pending = state_->pending;
  // Each pass builds one record. Records with neither header nor sequence
  // (which is what a blank line or a bare ">" amounts to) are passed over so
  // that the records after them are still read.
  for (;;) {
    if (pending.empty()) {
      auto got = lines.read_line(pending);
      if (!got) return std::unexpected(got.error());
      if (*got == 0) return std::nullopt;
    }
    SeqRecord record;
    const std::string_view first = trim_white_space(pending);
    if (!first.empty() && first.front() == '>') {
      record.header.assign(first.substr(1));
    } else {
      // Text before the first header, or after a failed line, is kept as the
      // sequence of a record without a header rather than dropped.
      record.sequence.assign(first);
    }
    pending.clear();
    if (auto status = append_sequence_lines(lines, record.sequence, pending); !status) {
      return std::unexpected(status.error());
    }
    if (!record.header.empty() || !record.sequence.empty()) return record;
  }
}

}  // namespace qv
