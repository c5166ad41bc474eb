#include "regions/reference_kmers.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "regions/file_codes.hpp"
#include "regions/prefetch_ring.hpp"
#include "regions/partitioned_batch.hpp"
#include "seqio/fasta_lines.hpp"

namespace qv {

namespace {

// Thrown out of a scan; never leaves this file.
struct StopRequested {};
struct TooLong {};

// How many bases pass between two stop checks: a check reads the clock.
constexpr std::size_t kBasesPerStopCheck = std::size_t{1} << 18;

// Misses in flight while the table is probed.
constexpr std::size_t kProbeDepth = 16;

// A regular file holds at most one base per byte; anything else has no size
// to go by.
std::optional<std::size_t> size_bound(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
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

// Builds the index of `path` in words of type Word; nullopt when the file
// holds more bases than that width can name.
template <class Word>
IoResult<std::optional<ReferenceIndex<Word>>> build(const std::string& path, std::size_t k, std::size_t hint,
                                                    StopSource* stop) {
  using Index = ReferenceIndex<Word>;
  auto lines = FastaLines::open(path, stop);
  if (!lines) return std::unexpected(lines.error());
  Index index(k, hint);
  typename Index::BuildState state;
  IoStatus read;
  try {
    // Inserts wait in batches by table part, so that each lands in cache.
    using Pending = typename Index::Pending;
    auto insert = [](Index& table, const Pending& p) { table.insert(p); };
    PartitionedBatch<Index, decltype(insert), Pending> batch(index, insert);
    StopEvery every([stop] { return stop_check(stop); });
    read = lines->scan([&](std::string_view) { state = {}; },
                       [&](std::string_view bases) {
                         if (!index.append(bases, state, [&batch](const auto& p) { batch.push(p); }))
                           throw TooLong{};
                         every.passed(bases.size());
                       });
    if (read) batch.finish();
  } catch (const StopRequested&) {
    return std::unexpected(IoError::interrupted());
  } catch (const TooLong&) {
    return std::optional<Index>{};
  }
  if (!read) return std::unexpected(read.error());
  index.seal();
  if (stop_check(stop)) return std::unexpected(IoError::interrupted());
  return std::optional<Index>(std::move(index));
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

template <class Word>
IoResult<SlotMarks> walk_file(const ReferenceIndex<Word>& index, const std::string& path, const StopSource* stop,
                              Strands strands) {
  using Index = ReferenceIndex<Word>;
  SlotMarks marks(index.position_count());
  auto lines = FastaLines::open(path, stop);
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
    const Word first = index.find(m.code, m.hash);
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
  const bool both = strands == Strands::Both;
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
        },
        [&](std::string_view bases) {
          index.walk(bases, state, marks, later);
          if (both) record.append(bases);
          every.passed(bases.size());
        });
    if (read) walk_reverse();
  } catch (const StopRequested&) {
    return std::unexpected(IoError::interrupted());
  }
  if (!read) return std::unexpected(read.error());
  ring.drain();
  slots.drain();
  return marks;
}

}  // namespace

IoResult<ReferenceKmers> ReferenceKmers::count(const std::string& path, std::size_t k, StopSource* stop) {
  if (k > kMaxKmerLength) {
    // Fails as reading k-mers fails: with the read error, or on the length
    // once a record is read. A file without records has no k-mers.
    auto read = for_each_file_code(path, k, [](std::uint64_t) {}, stop);
    if (!read) return std::unexpected(read.error());
    return ReferenceKmers(Narrow(k, 0));
  }
  const std::optional<std::size_t> bound = size_bound(path);
  if (bound && *bound <= Narrow::kMaxBases) {
    auto narrow = build<std::uint32_t>(path, k, *bound, stop);
    if (!narrow) return std::unexpected(narrow.error());
    if (*narrow) return ReferenceKmers(std::move(**narrow));
    // The file grew past its size while it was read: read it again, wide.
  }
  auto wide = build<std::uint64_t>(path, k, bound.value_or(0), stop);
  if (!wide) return std::unexpected(wide.error());
  if (!*wide) return std::unexpected(IoError::other("reference too long"));
  return ReferenceKmers(std::move(**wide));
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

IoResult<SlotMarks> ReferenceKmers::file_hits(const std::string& path, const StopSource* stop) const {
  return file_hits(path, Strands::Forward, stop);
}

IoResult<SlotMarks> ReferenceKmers::file_hits(const std::string& path, Strands strands,
                                              const StopSource* stop) const {
  return std::visit(
      [&](const auto& index) -> IoResult<SlotMarks> {
        if (index.k() > kMaxKmerLength) {
          auto read = for_each_file_code(path, index.k(), [](std::uint64_t) {}, stop);
          if (!read) return std::unexpected(read.error());
          return SlotMarks(0);
        }
        return walk_file(index, path, stop, strands);
      },
      index_);
}

std::vector<std::uint64_t> ReferenceKmers::packed() const {
  return std::visit([](const auto& index) { return index.packed(); }, index_);
}

std::optional<ReferenceKmers> ReferenceKmers::unpack(std::span<const std::uint64_t> words) {
  // The width is the one count() picks for that many bases; positions, and
  // so the marks, are the same in either.
  if (words.size() >= 2 && words[1] <= Narrow::kMaxBases) {
    if (auto narrow = Narrow::unpack(words)) return ReferenceKmers(std::move(*narrow));
    return std::nullopt;
  }
  if (auto wide = Wide::unpack(words)) return ReferenceKmers(std::move(*wide));
  return std::nullopt;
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
