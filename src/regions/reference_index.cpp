#include "regions/reference_index.hpp"

#include <array>
#include <atomic>
#include <optional>

#include "regions/distinct_sketch.hpp"
#include "regions/partitioned_batch.hpp"
#include "runtime/pool.hpp"

namespace qv {

namespace {

// Shards of the table, one worker's share at a time; a table too small to
// cut this fine is one shard.
constexpr unsigned kShardBits = 6;
constexpr std::size_t kMinShardSlots = std::size_t{1} << 12;

// K-mers between two looks at the stop flag in a worker.
constexpr std::size_t kKmersPerStopLook = std::size_t{1} << 18;

// References with fewer k-mers than this (a few bacterial genomes) are sized
// for all of them: the estimate would save a few megabytes.
constexpr std::size_t kMinKmersToEstimate = std::size_t{1} << 22;

// Runs body(worker, workers) on the pool's workers, or here when there is no pool.
template <class Body>
void on_workers(StopSource* stop, Body&& body) {
  const std::size_t workers = std::max<std::size_t>(pool::size(), 1);
  if (workers == 1) {
    body(0, 1);
    return;
  }
  pool::parallel_for(workers, [&](std::size_t w) { body(w, workers); }, stop);
}

// Calls f(j) for every set bit j of words[first, last), in order.
template <class F>
void for_each_bit(const std::vector<std::uint64_t>& words, std::size_t first, std::size_t last, F&& f) {
  for (std::size_t w = first; w < last; ++w)
    for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1)
      f((w << 6) + static_cast<std::size_t>(std::countr_zero(bits)));
}

}  // namespace

template <class Word, class Entry>
ReferenceIndex<Word, Entry>::ReferenceIndex(ReferenceBases&& bases)
    : k_(bases.k),
      mask_(bases.k <= kMaxKmerLength ? kmer_mask(bases.k) : 0),
      bases_(std::move(bases.bases)),
      ends_(std::move(bases.ends)),
      n_(bases.n) {
  ends_.resize((n_ >> 6) + 2, 0);
}

template <class Word, class Entry>
std::optional<ReferenceIndex<Word, Entry>> ReferenceIndex<Word, Entry>::build(
    ReferenceBases bases, StopSource* stop, std::optional<std::size_t> expected_distinct) {
  ReferenceIndex index(std::move(bases));
  index.reset_repeats();
  std::size_t kmers = 0;
  for (const std::uint64_t w : index.ends_) kmers += static_cast<std::size_t>(std::popcount(w));
  // A little over the estimate, as the estimate may be low by a few tenths of
  // a percent; never over every k-mer.
  std::size_t planned = std::min(kmers, expected_distinct.value_or(kmers));
  if (!expected_distinct && kmers >= kMinKmersToEstimate && index.k_ <= kMaxKmerLength)
    planned = std::min(kmers, static_cast<std::size_t>(index.estimate_distinct() * 1.04) + 1024);
  index.size_table(slots_for(planned));
  bool overflow = false;
  if (!index.insert_all(stop, overflow)) {
    if (!overflow) return std::nullopt;
    // A shard filled up: the estimate missed by far more than its error.
    // Counted again with room for every k-mer, which cannot fill up.
    index.reset_repeats();
    index.size_table(slots_for(kmers));
    if (!index.insert_all(stop, overflow)) return std::nullopt;
  }
  index.index_repeats();
  return index;
}

template <class Word, class Entry>
void ReferenceIndex<Word, Entry>::reset_repeats() {
  later_.assign(ends_.size(), 0);
  multi_.assign(ends_.size(), 0);
}

template <class Word, class Entry>
void ReferenceIndex<Word, Entry>::index_repeats() {
  later_ranks_ = BitRanks<Entry>(later_);
  multi_ranks_ = BitRanks<Entry>(multi_);
  firsts_.assign(later_ranks_.total(), 0);
  counts_.assign(multi_ranks_.total(), 1);
  if (firsts_.empty()) return;
  // Each later occurrence finds its first in the table, a block at a time so
  // that the block's slots are fetched together. Each worker takes the
  // k-mers of its own shards, so a count has one writer.
  on_workers(nullptr, [&](std::size_t w, std::size_t workers) {
    const std::uint64_t mine = owned_shards(w, workers);
    constexpr std::size_t kBlock = 32;
    std::size_t ends[kBlock];
    std::uint64_t codes[kBlock];
    std::uint64_t hashes[kBlock];
    std::size_t held = 0;
    auto settle = [&] {
      for (std::size_t b = 0; b < held; ++b) prefetch_slot(hashes[b]);
      for (std::size_t b = 0; b < held; ++b) {
        const auto first = static_cast<std::size_t>(find(codes[b], hashes[b]));
        firsts_[later_ranks_.rank(later_.data(), ends[b])] = static_cast<Entry>(first);
        ++counts_[multi_ranks_.rank(multi_.data(), first)];
      }
      held = 0;
    };
    for_each_bit(later_, 0, later_.size(), [&](std::size_t j) {
      ends[held] = j;
      codes[held] = code_at(j);
      hashes[held] = kmer_table::hash(codes[held]);
      held += (mine >> shard_of(hashes[held])) & 1;
      if (held == kBlock) settle();
    });
    settle();
  });
}

template <class Word, class Entry>
double ReferenceIndex<Word, Entry>::estimate_distinct() const {
  std::vector<DistinctSketch> sketches(std::max<std::size_t>(pool::size(), 1));
  on_workers(nullptr, [&](std::size_t w, std::size_t workers) {
    const std::size_t words = ends_.size();
    for_each_bit(ends_, words * w / workers, words * (w + 1) / workers,
                 [&](std::size_t j) { sketches[w].add(code_at(j)); });
  });
  for (std::size_t i = 1; i < sketches.size(); ++i) sketches[0].merge(sketches[i]);
  return sketches[0].estimate();
}

template <class Word, class Entry>
void ReferenceIndex<Word, Entry>::size_table(std::size_t slots) {
  shard_bits_ = slots >= (kMinShardSlots << kShardBits) ? kShardBits : 0;
  shard_slots_ = (slots + (std::size_t{1} << shard_bits_) - 1) >> shard_bits_;
  slots_ = HugeVector<Word>(shard_slots_ << shard_bits_, kEmpty);
  // About eight filter bits per slot, three set per k-mer: about one absent
  // k-mer in 70 passes (E. coli's against S. aureus's table). A lookup that
  // follows a pass costs more than the filter's words: with half the bits
  // and two set (one in ten passing) a walk off the reference's species took
  // a fifth longer. Its words are a power of two, picked by the hash's top
  // bits, so every shard has words of its own.
  filter_.assign(std::bit_ceil(std::max<std::size_t>(slots_.size() * 8 / 64, 2)), 0);
  filter_shift_ = 64 - static_cast<unsigned>(std::countr_zero(filter_.size()));
  distinct_ = 0;
}

template <class Word, class Entry>
bool ReferenceIndex<Word, Entry>::insert_all(StopSource* stop, bool& overflow) {
  if (k_ > kMaxKmerLength) return true;  // no k-mers
  // Past this a shard's probes grow long; a table sized from the estimate
  // reaches it only when the estimate is far off.
  const std::size_t limit = shard_slots_ - shard_slots_ / 8;
  std::atomic<bool> stopped{false};
  std::atomic<bool> full{false};
  std::vector<std::size_t> added(std::max<std::size_t>(pool::size(), 1), 0);
  on_workers(stop, [&](std::size_t w, std::size_t workers) {
    std::array<std::size_t, std::size_t{1} << kShardBits> filled{};
    const std::uint64_t mine = owned_shards(w, workers);
    std::size_t first_seen = 0;
    bool over = false;
    auto insert = [&](ReferenceIndex& table, const Pending& p) {
      if (over || !table.insert(p)) return;
      ++first_seen;
      over = ++filled[table.shard_of(item_hash(p))] > limit;
    };
    // Inserts wait in batches by table part, so that each lands in cache;
    // those of one k-mer keep their order, so the first position is first.
    PartitionedBatch<ReferenceIndex, decltype(insert), Pending> batch(*this, insert);
    Pending kept[64];
    for (std::size_t word = 0; word < ends_.size(); ++word) {
      // The word's k-mers of this worker's shards, gathered without a branch
      // on each, then batched.
      std::size_t held = 0;
      for (std::uint64_t bits = ends_[word]; bits != 0; bits &= bits - 1) {
        const std::size_t j = (word << 6) + static_cast<std::size_t>(std::countr_zero(bits));
        const std::uint64_t h = kmer_table::hash(code_at(j));
        kept[held] = pending(h, static_cast<Word>(j));
        held += (mine >> shard_of(h)) & 1;
      }
      for (std::size_t t = 0; t < held; ++t) batch.push(kept[t]);
      if ((word & (kKmersPerStopLook / 64 - 1)) == 0 || over) {
        // Alone, this thread also polls for signals; with workers, the pool's caller does.
        if (over || full.load(std::memory_order_relaxed) || (workers == 1 ? stop_check(stop) : stop_requested(stop))) {
          stopped = true;
          break;
        }
      }
    }
    if (!stopped.load(std::memory_order_relaxed)) batch.finish();
    if (over) full = true;
    added[w] = first_seen;
  });
  overflow = full;
  if (stopped || full || stop_requested(stop)) return false;
  for (const std::size_t a : added) distinct_ += a;
  return true;
}

template <class Word, class Entry>
std::uint64_t ReferenceIndex<Word, Entry>::owned_shards(std::size_t worker, std::size_t workers) const {
  // A run of neighbours, so that the table parts the worker visits are its own.
  std::uint64_t mine = 0;
  for (std::size_t shard = 0; shard < (std::size_t{1} << shard_bits_); ++shard)
    if (((shard * workers) >> shard_bits_) == worker) mine |= std::uint64_t{1} << shard;
  return mine;
}

template <class Word, class Entry>
bool ReferenceIndex<Word, Entry>::insert(const Pending& item) {
  const std::uint64_t h = item_hash(item);
  const Word pos = item_pos(item);
  const Word fp = fingerprint(h);
  std::size_t i = home(h);
  const std::size_t end = shard_end(h);
  while (true) {
    const Word here = slots_[i];
    if (here == kEmpty) {
      slots_[i] = fp | pos;
      set_filter(h);
      return true;
    }
    if ((here & ~kPosMask) == fp && code_at(here & kPosMask) == code_at(pos)) {
      const Word first = here & kPosMask;
      // Repeats of k-mers of other shards may share the words.
      std::atomic_ref<std::uint64_t>(later_[pos >> 6]).fetch_or(std::uint64_t{1} << (pos & 63),
                                                                std::memory_order_relaxed);
      std::atomic_ref<std::uint64_t>(multi_[first >> 6]).fetch_or(std::uint64_t{1} << (first & 63),
                                                                  std::memory_order_relaxed);
      return false;
    }
    if (++i == end) i = end - shard_slots_;
  }
}

template <class Word, class Entry>
void ReferenceIndex<Word, Entry>::warm_part(std::size_t part, unsigned part_bits, bool) const {
  // The slots whose home lies in the part: its share of the hash's top bits.
  const std::size_t first = (part * slots_.size()) >> part_bits;
  const std::size_t end = ((part + 1) * slots_.size()) >> part_bits;
  for (std::size_t i = first; i < end; i += 64 / sizeof(Word)) __builtin_prefetch(&slots_[i]);
}

template <class Word, class Entry>
std::vector<std::uint64_t> ReferenceIndex<Word, Entry>::packed() const {
  std::vector<std::uint64_t> words;
  words.reserve(2 + bases_.size() + ends_.size());
  words.push_back(k_);
  words.push_back(n_);
  words.insert(words.end(), bases_.begin(), bases_.end());
  words.insert(words.end(), ends_.begin(), ends_.end());
  return words;
}

template <class Word, class Entry>
std::optional<ReferenceIndex<Word, Entry>> ReferenceIndex<Word, Entry>::unpack(std::span<const std::uint64_t> words) {
  // A k the reading refuses comes only with an empty reference, as count() makes it.
  if (words.size() < 2 || words[1] > kMaxBases || (words[0] > kMaxKmerLength && words[1] != 0)) return std::nullopt;
  const std::size_t k = static_cast<std::size_t>(words[0]);
  const std::size_t n = static_cast<std::size_t>(words[1]);
  // As ReferenceBases leaves them: a spare base word past the last base,
  // two spare end words past the last end.
  const std::size_t base_words = n == 0 ? 2 : 2 + (n - 1) / 32;
  const std::size_t end_words = (n >> 6) + 2;
  if (words.size() != 2 + base_words + end_words) return std::nullopt;
  const std::span<const std::uint64_t> ends = words.subspan(2 + base_words);
  // A k-mer ends only where k bases lie behind it, and nowhere past the last base.
  for (std::size_t w = 0; w < end_words; ++w) {
    std::uint64_t bits = ends[w];
    while (bits != 0) {
      const std::size_t j = (w << 6) + static_cast<std::size_t>(std::countr_zero(bits));
      bits &= bits - 1;
      if (k == 0 || j + 1 < k || j >= n) return std::nullopt;
    }
  }
  ReferenceBases bases(k);
  bases.n = n;
  bases.bases.assign(words.begin() + 2, words.begin() + 2 + static_cast<std::ptrdiff_t>(base_words));
  bases.ends.assign(ends.begin(), ends.end());
  return build(std::move(bases));
}

template <class Word, class Entry>
SlotMarks ReferenceIndex<Word, Entry>::exclusive_ends(std::size_t max, const SlotMarks& marks,
                                                     std::size_t& distinct) const {
  SlotMarks out(n_);
  distinct = 0;
  if (max == 0) return out;
  const std::span<const std::uint64_t> hit = marks.words();
  for (std::size_t w = 0; w < hit.size(); ++w) {
    // The k-mers that occur once and were not hit, a word at a time: most of
    // a genome's.
    const std::uint64_t once = ends_[w] & ~later_[w] & ~multi_[w] & ~hit[w];
    out.mark_bits(w << 6, once);
    distinct += static_cast<std::size_t>(std::popcount(once));
    // Those that occur again, by their first occurrence's count and mark.
    for (std::uint64_t bits = ends_[w] & (later_[w] | multi_[w]); bits != 0; bits &= bits - 1) {
      const std::size_t j = (w << 6) + static_cast<std::size_t>(std::countr_zero(bits));
      const bool repeat = (later_[w] >> (j & 63)) & 1;
      const std::size_t first = repeat ? first_of(j) : j;
      if (!is_candidate(first, max) || marks.marked(first)) continue;
      out.mark(j);
      distinct += !repeat;
    }
  }
  return out;
}

template <class Word, class Entry>
std::uint64_t ReferenceIndex<Word, Entry>::digest() const {
  return BasesDigest::of_words(bases_, n_);
}

template <class Word, class Entry>
std::size_t ReferenceIndex<Word, Entry>::count_at_most(std::size_t max) const {
  if (max == 0) return 0;
  std::size_t over = 0;
  for (const Entry c : counts_) over += c > max;
  return distinct_ - over;
}

template class ReferenceIndex<std::uint32_t, std::uint32_t>;
template class ReferenceIndex<std::uint64_t, std::uint32_t>;
template class ReferenceIndex<std::uint64_t, std::uint64_t>;

}  // namespace qv
