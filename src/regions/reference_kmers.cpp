#include "regions/reference_kmers.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "regions/file_codes.hpp"
#include "regions/prefetch_ring.hpp"
#include "seqio/fasta_lines.hpp"
#include "seqio/gzip_decoder.hpp"
#include "seqio/unique_fd.hpp"

namespace qv {

namespace {

// Thrown out of a scan; never leaves this file.
struct StopRequested {};
struct TooLong {};

// How many bases pass between two stop checks: a check reads the clock.
constexpr std::size_t kBasesPerStopCheck = std::size_t{1} << 18;

// Misses in flight while the table is probed.
constexpr std::size_t kProbeDepth = 16;

bool starts_as_gzip(const std::string& path) {
  auto fd = open_descriptor(path, O_RDONLY);
  char head[2];
  return fd && ::pread(fd->get(), head, sizeof head, 0) == sizeof head &&
         std::string_view(head, sizeof head) == kGzipMagic;
}

// A regular file holds at most one base per byte, which is room enough to
// read it into; anything else, gzip included, grows as it is read.
std::optional<std::size_t> size_bound(const std::string& path, GzipInput gzip) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (gzip == GzipInput::Decoded && starts_as_gzip(path)) return std::nullopt;
  return static_cast<std::size_t>(st.st_size);
}

template <class Counter>
class StopEvery {
 public:
  explicit StopEvery(Counter check) : check_(check) {}
  void passed(std::size_t bases) {
    seen_ += bases;
    if (seen_ >= kBasesPerStopCheck) {
      seen_ = 0;
      if (check_()) throw StopRequested{};
    }
  }

 private:
  Counter check_;
  std::size_t seen_ = 0;
};

// Reads the bases of `path` for the index, up to `max_bases` positions;
// nullopt past that.
IoResult<std::optional<ReferenceBases>> read_bases(const std::string& path, std::size_t k, std::size_t max_bases,
                                                   StopSource* stop, GzipInput gzip) {
  auto lines = FastaLines::open(path, stop, gzip);
  if (!lines) return std::unexpected(lines.error());
  ReferenceBases bases(k);
  if (const auto bound = size_bound(path, gzip)) bases.reserve(*bound);
  IoStatus read;
  try {
    StopEvery every([stop] { return stop_check(stop); });
    read = lines->scan([&](std::string_view) { bases.start_record(); },
                       [&](std::string_view piece) {
                         if (!bases.append(piece, max_bases)) throw TooLong{};
                         every.passed(piece.size());
                       });
  } catch (const StopRequested&) {
    return std::unexpected(IoError::interrupted());
  } catch (const TooLong&) {
    return std::optional<ReferenceBases>{};
  }
  if (!read) return std::unexpected(lines->failure(read.error(), gzip));
  if (stop_check(stop)) return std::unexpected(IoError::interrupted());
  if (auto held = lines->require_sequence(gzip); !held) return std::unexpected(held.error());
  bases.seal();
  return std::optional<ReferenceBases>(std::move(bases));
}

// Complements of every byte, upper case; anything that is no base becomes N,
// which breaks a run of bases as the byte it replaces did.
constexpr std::array<char, 256> kComplement = [] {
  std::array<char, 256> t{};
  t.fill('N');
  t['A'] = t['a'] = 'T';
  t['C'] = t['c'] = 'G';
  t['G'] = t['g'] = 'C';
  t['T'] = t['t'] = 'A';
  return t;
}();

void reverse_complement_in_place(std::string& seq) {
  std::reverse(seq.begin(), seq.end());
  for (char& c : seq) c = kComplement[static_cast<unsigned char>(c)];
}

// The reverse complements of a record's k-mers, rolled along its bases in
// file order: each is the next base's complement put in front.
struct ReverseCodes {
  std::uint64_t code = 0;
  std::size_t run = 0;
};

// With `wanted`, the reverse strand is looked up in it rather than walked.
template <class Index>
IoResult<SlotMarks> walk_file(const Index& index, const std::string& path, const StopSource* stop,
                              GzipInput gzip, Strands strands, const KmerSet* wanted = nullptr) {
  SlotMarks marks(index.position_count());
  auto lines = FastaLines::open(path, stop, gzip);
  if (!lines) return std::unexpected(lines.error());
  auto state = index.walk_start();
  // Two rings: the filter word of every k-mer the cursor cannot vouch for is
  // fetched first; only those the filter lets through have their slot
  // fetched and are looked up. Each k-mer travels with its hash.
  struct Miss {
    std::uint64_t code;
    std::uint64_t hash;
  };
  auto look_up = [&index, &marks](const Miss& m) {
    const auto first = index.find(m.code, m.hash);
    if (first != Index::kNotFound) marks.mark(first);
  };
  auto prefetch_slot = [&index](const Miss& m) { index.prefetch_slot(m.hash); };
  PrefetchRing<Miss, kProbeDepth, decltype(prefetch_slot), decltype(look_up)> slots(prefetch_slot, look_up);
  auto sift = [&index, &slots](const Miss& m) {
    if (index.may_hold(m.hash)) slots.push(m);
  };
  auto prefetch_filter = [&index](const Miss& m) { index.prefetch_filter(m.hash); };
  PrefetchRing<Miss, kProbeDepth, decltype(prefetch_filter), decltype(sift)> ring(prefetch_filter, sift);
  // Workers only read the flag; the calling thread does the polling.
  StopEvery every([stop] { return stop_requested(stop); });
  auto later = [&ring](std::uint64_t code, std::uint64_t h) { ring.push({code, h}); };
  // With both strands the record's bases are kept, and once the record ends
  // they are walked again reverse-complemented: a k-mer never spans records.
  const bool both = strands == Strands::Both && wanted == nullptr;
  const std::size_t k = index.k();
  const unsigned top = 2 * static_cast<unsigned>(k - 1);
  ReverseCodes reverse;
  auto look_up_reverse = [&](std::string_view bases) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(bases.data());
    for (std::size_t i = 0; i < bases.size(); ++i) {
      const std::uint64_t base = kBaseCodes[bytes[i]];
      if (base == kNotBase) {
        reverse = {};
        continue;
      }
      reverse.code = (reverse.code >> 2) | ((3 - base) << top);
      if (++reverse.run < k || !wanted->contains(reverse.code)) continue;
      const auto first = index.find(reverse.code);
      if (first != Index::kNotFound) marks.mark(first);
    }
  };
  std::string record;
  auto reverse_state = index.walk_start();
  auto walk_reverse = [&] {
    if (record.empty()) return;
    reverse_complement_in_place(record);
    index.walk_record(reverse_state);
    index.walk(record, reverse_state, marks, later);
    every.passed(record.size());
    record.clear();
  };
  IoStatus read;
  try {
    read = lines->scan(
        [&](std::string_view) {
          walk_reverse();
          index.walk_record(state);
          reverse = {};
        },
        [&](std::string_view bases) {
          index.walk(bases, state, marks, later);
          if (both) record.append(bases);
          if (wanted != nullptr) look_up_reverse(bases);
          every.passed(bases.size());
        });
    if (read) walk_reverse();
  } catch (const StopRequested&) {
    return std::unexpected(IoError::interrupted());
  }
  if (!read) return std::unexpected(lines->failure(read.error(), gzip));
  if (auto held = lines->require_sequence(gzip); !held) return std::unexpected(held.error());
  ring.drain();
  slots.drain();
  return marks;
}

}  // namespace

IoResult<ReferenceKmers> ReferenceKmers::count(const std::string& path, std::size_t k, StopSource* stop,
                                               GzipInput gzip) {
  if (k > kMaxKmerLength) {
    // Fails as reading k-mers fails: with the read error, or on the length
    // once a record is read. A file without records has no k-mers.
    auto read = for_each_file_code(path, k, [](std::uint64_t) {}, stop, gzip);
    if (!read) return std::unexpected(read.error());
    return ReferenceKmers(*Narrow::build(ReferenceBases(k)));
  }
  auto bases = read_bases(path, k, Huge::kMaxBases, stop, gzip);
  if (!bases) return std::unexpected(bases.error());
  if (!*bases) return std::unexpected(IoError::other("reference too long"));
  // The narrowest index for that many bases.
  auto counted = [stop](auto index) -> IoResult<ReferenceKmers> {
    if (!index || stop_check(stop)) return std::unexpected(IoError::interrupted());
    return ReferenceKmers(std::move(*index));
  };
  const std::size_t n = (*bases)->n;
  if (n <= Narrow::kMaxBases) return counted(Narrow::build(std::move(**bases), stop));
  if (n <= Wide::kMaxBases) return counted(Wide::build(std::move(**bases), stop));
  return counted(Huge::build(std::move(**bases), stop));
}

std::size_t ReferenceKmers::distinct() const {
  return std::visit([](const auto& index) { return index.distinct(); }, index_);
}

std::size_t ReferenceKmers::count_at_most(std::size_t max) const {
  return std::visit([max](const auto& index) { return index.count_at_most(max); }, index_);
}

std::size_t ReferenceKmers::position_count() const {
  return std::visit([](const auto& index) { return index.position_count(); }, index_);
}

IoResult<SlotMarks> ReferenceKmers::file_hits(const std::string& path, const StopSource* stop,
                                              GzipInput gzip) const {
  return file_hits(path, Strands::Forward, stop, gzip);
}

IoResult<SlotMarks> ReferenceKmers::file_hits(const std::string& path, Strands strands, const StopSource* stop,
                                              GzipInput gzip) const {
  return std::visit(
      [&](const auto& index) -> IoResult<SlotMarks> {
        if (index.k() > kMaxKmerLength) {
          auto read = for_each_file_code(path, index.k(), [](std::uint64_t) {}, stop, gzip);
          if (!read) return std::unexpected(read.error());
          return SlotMarks(0);
        }
        return walk_file(index, path, stop, gzip, strands);
      },
      index_);
}

IoResult<SlotMarks> ReferenceKmers::file_hits(const std::string& path, const KmerSet& wanted, const StopSource* stop,
                                              GzipInput gzip) const {
  return std::visit(
      [&](const auto& index) -> IoResult<SlotMarks> {
        if (index.k() == 0 || index.k() > kMaxKmerLength) return file_hits(path, Strands::Both, stop, gzip);
        return walk_file(index, path, stop, gzip, Strands::Both, &wanted);
      },
      index_);
}

std::vector<std::uint64_t> ReferenceKmers::packed() const {
  return std::visit([](const auto& index) { return index.packed(); }, index_);
}

std::optional<ReferenceKmers> ReferenceKmers::unpack(std::span<const std::uint64_t> words) {
  // The narrowest width for that many bases; positions, and so the marks,
  // are the same in every width.
  if (words.size() < 2) return std::nullopt;
  if (words[1] <= Narrow::kMaxBases) {
    if (auto narrow = Narrow::unpack(words)) return ReferenceKmers(std::move(*narrow));
  } else if (words[1] <= Wide::kMaxBases) {
    if (auto wide = Wide::unpack(words)) return ReferenceKmers(std::move(*wide));
  } else if (auto huge = Huge::unpack(words)) {
    return ReferenceKmers(std::move(*huge));
  }
  return std::nullopt;
}

ExclusivePositions ReferenceKmers::exclusive_positions(std::size_t max, const SlotMarks& hits) const {
  return std::visit(
      [&](const auto& index) {
        ExclusivePositions out;
        out.ends = index.exclusive_ends(max, hits, out.distinct);
        out.bases = index.position_count();
        out.digest = index.digest();
        return out;
      },
      index_);
}

std::vector<std::uint64_t> ReferenceKmers::unmarked_candidates(std::size_t max, const SlotMarks& hits) const {
  std::vector<std::uint64_t> codes;
  std::visit([&](const auto& index) { index.for_each_unmarked(max, hits, [&](std::uint64_t c) { codes.push_back(c); }); },
             index_);
  return codes;
}

SlotMarks ReferenceKmers::unmarked_candidate_marks(std::size_t max, const SlotMarks& hits) const {
  SlotMarks out(position_count());
  // Each candidate is named by its first position, which a lookup finds.
  std::visit(
      [&](const auto& index) {
        index.for_each_unmarked(max, hits, [&](std::uint64_t code) { out.mark(static_cast<std::size_t>(index.find(code))); });
      },
      index_);
  return out;
}

std::uint64_t ReferenceKmers::code_at(std::size_t position) const {
  return std::visit([position](const auto& index) { return index.code_at(position); }, index_);
}


}  // namespace qv
