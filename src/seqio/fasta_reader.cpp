#include "seqio/fasta_reader.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "seqio/line_reader.hpp"
#include "seqio/unique_fd.hpp"
#include "seqio/fasta_line.hpp"

namespace qv {

namespace {

// Past this size the first sequence grows by doubling instead: a huge file
// must not ask for its whole size up front where overcommit is strict.
constexpr std::size_t kMaxFirstHint = std::size_t{256} << 20;

std::size_t first_sequence_hint(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return std::min(static_cast<std::size_t>(st.st_size), kMaxFirstHint);
}

}  // namespace

struct MultiFastaReader::State {
  State(UniqueFd fd, GzipInput gzip)
      : sequence_hint(first_sequence_hint(fd.get())), lines(std::move(fd), kBufferSize, gzip) {}

  // Capacity reserved for the next sequence: the file's size before the first
  // record (typically one chromosome fills the file), then the previous
  // record's length. Reserved but untouched memory costs no pages, and the
  // growth copies and page faults of doubling are what it saves.
  std::size_t sequence_hint;
  LineReader lines;
  // Empty, or the raw header line that ended the previous record.
  std::string pending;
};

namespace {

// Appends the trimmed sequence lines that follow a record's first line to
// `seq`, up to the next header (left in `pending`) or the end of the file.
// Lines are trimmed where the reader holds them and copied once, to their
// place in `seq`.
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
    const std::string_view line = got->text;
    if (line.empty()) return {};

    const FastaLine kind = classify_fasta_line(line);
    if (kind.kind != FastaLine::Kind::Bases) {
      if (kind.kind == FastaLine::Kind::Header) pending.assign(line);
      if (got->spilled) seq.resize(mark);
      if (kind.kind == FastaLine::Kind::Blank) continue;
      return {};
    }
    const std::string_view text = kind.text;
    if (got->spilled) {
      // A long line already sits in `seq`: trim it there.
      const std::size_t lead = static_cast<std::size_t>(text.data() - line.data());
      seq.resize(mark + lead + text.size());
      if (lead > 0) seq.erase(mark, lead);
    } else {
      seq.append(text);
    }
  }
}

}  // namespace

IoResult<MultiFastaReader> MultiFastaReader::open(const std::string& path, const StopSource* stop,
                                                  GzipInput gzip) {
  auto fd = open_read_only(path, stop);
  if (!fd) return std::unexpected(fd.error());
  return MultiFastaReader(std::move(*fd), gzip);
}

MultiFastaReader::MultiFastaReader(int fd) : MultiFastaReader(UniqueFd(fd)) {}

// The descriptor is owned first, so it is closed even if the buffer cannot be
// allocated.
MultiFastaReader::MultiFastaReader(UniqueFd fd, GzipInput gzip)
    : state_(std::make_unique<State>(std::move(fd), gzip)) {}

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
      if (got->text.empty()) return std::nullopt;
      if (!got->spilled) pending.assign(got->text);
    }
    SeqRecord record;
    record.sequence.reserve(state_->sequence_hint);
    const FastaLine first = classify_fasta_line(pending);
    if (first.kind == FastaLine::Kind::Header) {
      record.header.assign(first.text);
    } else {
      // Text before the first header, or after a failed line, is kept as the
      // sequence of a record without a header rather than dropped.
      record.sequence.assign(first.text);
    }
    pending.clear();
    if (auto status = append_sequence_lines(lines, record.sequence, pending); !status) {
      return std::unexpected(status.error());
    }
    if (!record.header.empty() || !record.sequence.empty()) {
      state_->sequence_hint = record.sequence.size();
      return record;
    }
  }
}

}  // namespace qv
