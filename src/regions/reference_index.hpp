#pragma once
// The reference's k-mers, indexed by the position where each first occurs.
//
// The reference is kept as 2-bit bases, with a bit at every position where a
// k-mer ends and one where that k-mer occurred before. A hash table from
// k-mer to first position makes them distinct; a slot holds that position and
// a few more bits of the hash, so a probe reads the bases only when those
// bits agree. Distinct k-mers are thus named by their first position, and one
// bit per position marks them. Most k-mers of a genome occur once: only the
// later occurrences keep the position of their first, and only the k-mers
// that occur more than once keep a count, each in an array indexed by the
// rank of its bit.
//
// The bases are read first (ReferenceBases) and counted from memory. The
// table is sized from an estimate of the distinct k-mers, and is cut into
// shards by the top bits of the hash, a probe wrapping within its shard: the
// pool's workers each insert the k-mers of their own shards, in position
// order, so first occurrences are the same for any number of workers.
//
// Comparison genomes of a species are mostly the reference with differences:
// k-mer after k-mer of theirs is the next k-mer of the reference. A cursor
// steps through the reference base by base with the file; where its k-mer is
// the file's, the hit costs a compare against bases read in order. Only
// where they disagree is the file's k-mer looked up in the table.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "regions/bit_ranks.hpp"
#include "regions/exclusive_positions.hpp"
#include "regions/huge_page_allocator.hpp"
#include "regions/kmer_codes.hpp"
#include "regions/kmer_table.hpp"
#include "regions/reference_bases.hpp"
#include "regions/slot_marks.hpp"
#include "runtime/stop.hpp"

namespace qv {

// Word is the type of a slot, Entry that of a first position or a count.
// 32 and 32 bits name up to 16.7 Mb; 64 and 32 bits up to 2.1 Gb, which holds
// every reference of a known size that fits a machine's memory; 64 and 64
// bits reach 1 Tb.
template <class Word, class Entry>
class ReferenceIndex {
 public:
  static constexpr unsigned kWordBits = sizeof(Word) * 8;
  static constexpr unsigned kEntryBits = sizeof(Entry) * 8;
  static constexpr unsigned kPosBits = kWordBits == 32 ? 24 : 40;
  static constexpr Word kPosMask = (Word{1} << kPosBits) - 1;
  // A stored position is below kPosMask, so no slot in use is all ones; a
  // position or a count leaves an Entry's top bit to spare.
  static constexpr std::size_t kMaxBases =
      std::min<std::size_t>(kPosMask, (std::size_t{1} << (kEntryBits - 1)) - 1);
  static constexpr Word kEmpty = ~Word{0};
  static constexpr Word kNotFound = kEmpty;

  // Batches of inserts by table part: 256 KiB of slots, which with its share
  // of the filter stays in cache while two workers fill their parts at once,
  // and up to four inserts gathered per slot cache line before the part is
  // visited.
  static constexpr unsigned kPartSlotsLog2 = kWordBits == 32 ? 16 : 15;
  static constexpr unsigned kBufferLog2 = kPartSlotsLog2 - 2;

  // An insert waiting in a batch: the k-mer's hash and its position. Narrow
  // words fit both in 64 bits, the hash keeping its top 40 (the home slot
  // and fingerprint take at most 33 of them at kMaxBases).
  using Pending = std::conditional_t<kWordBits == 32, std::uint64_t, std::pair<std::uint64_t, std::uint64_t>>;

  static Pending pending(std::uint64_t h, Word pos) {
    if constexpr (kWordBits == 32)
      return (h & ~std::uint64_t{kPosMask}) | pos;
    else
      return {h, pos};
  }
  static std::uint64_t item_hash(const Pending& p) {
    if constexpr (kWordBits == 32)
      return p & ~std::uint64_t{kPosMask};
    else
      return p.first;
  }
  static Word item_pos(const Pending& p) {
    if constexpr (kWordBits == 32)
      return static_cast<Word>(p & kPosMask);
    else
      return p.second;
  }

  // The state of one comparison file's walk.
  struct WalkState {
    std::size_t cursor = 0;   // reference position in step with the file, or n (parked)
    std::uint64_t ref_code = 0;  // the reference's k-mer ending at the cursor
    std::uint64_t code = 0;   // the file's k-mer
    std::size_t run = 0;
    std::size_t misses = 0;   // the file's k-mers since the cursor last agreed
  };

  // The file's k-mers where the cursor disagrees are sampled for a lookup that
  // moves the cursor only after more than k of them in a row: fewer are a
  // substitution, after which the cursor agrees again by itself.
  static constexpr unsigned kAnchorSampleBits = 4;

  // The index of `bases` (at most kMaxBases positions), counted on the
  // pool's workers when there is a pool; nullopt once `stop` is stopped. A k
  // above kMaxKmerLength only ever meets an empty reference. The table is
  // sized for `expected_distinct` k-mers when given; a count that outgrows
  // it is made again in a table for every k-mer.
  static std::optional<ReferenceIndex> build(ReferenceBases bases, StopSource* stop = nullptr,
                                             std::optional<std::size_t> expected_distinct = std::nullopt);

  std::size_t k() const { return k_; }
  std::size_t position_count() const { return n_; }
  std::size_t distinct() const { return distinct_; }
  std::size_t slot_count() const { return slots_.size(); }

  // ---- building

  // Counts the k-mer ending at `pos`, whose hash is `h`: a first occurrence
  // takes a slot (true); a later one sets its repeat bit and its first's.
  // Workers may insert at once, each into shards of its own.
  bool insert(const Pending& item);

  void prefetch(const Pending& item) const {
    __builtin_prefetch(&slots_[home(item_hash(item))]);
  }

  // Where find() will look first for a code of hash `h`.
  void prefetch_slot(std::uint64_t h) const { __builtin_prefetch(&slots_[home(h)]); }

  // Reads one part of the slots through in order, so that the scattered
  // inserts that follow find them in cache.
  void warm_part(std::size_t part, unsigned part_bits, bool with_values) const;

  // ---- the index as words, and back

  // The bases and the k-mer ends, which are all the index is built from: a
  // compact form (under half a byte per base) to send to another process.
  // Laid out as k, the position count, the base words, the end words.
  std::vector<std::uint64_t> packed() const;

  // The index that packed() came from, equal in every count and position;
  // nullopt when the words are not such a form.
  static std::optional<ReferenceIndex> unpack(std::span<const std::uint64_t> words);

  // ---- queries

  // False only for a k-mer the reference lacks; `h` is its hash. Nearly
  // every k-mer the walk's cursor cannot vouch for is absent from the
  // reference (it spans a difference): the filter turns most of them away
  // without touching the table.
  bool may_hold(std::uint64_t h) const {
    const std::uint64_t bits = filter_bits(h);
    return (filter_[h >> filter_shift_] & bits) == bits;
  }

  void prefetch_filter(std::uint64_t h) const { __builtin_prefetch(&filter_[h >> filter_shift_]); }

  // The first position of `code`, or kNotFound.
  Word find(std::uint64_t code) const { return find(code, kmer_table::hash(code)); }

  // The same, given the code's hash `h`.
  Word find(std::uint64_t code, std::uint64_t h) const {
    const Word fp = fingerprint(h);
    std::size_t i = home(h);
    const std::size_t end = shard_end(h);
    while (true) {
      const Word here = slots_[i];
      if (here == kEmpty) return kNotFound;
      if ((here & ~kPosMask) == fp && code_at(here & kPosMask) == code) return here & kPosMask;
      if (++i == end) i = end - shard_slots_;
    }
  }

  // The code of the k-mer ending at `end`, which must be one.
  std::uint64_t code_at(std::size_t end) const {
    if (k_ == 0) return 0;
    const std::size_t start = end + 1 - k_;
    const std::size_t w = start >> 5;
    const unsigned off = 2 * static_cast<unsigned>(start & 31);
    std::uint64_t bits = bases_[w] << off;
    if (off != 0) bits |= bases_[w + 1] >> (64 - off);
    return bits >> (64 - 2 * k_);
  }

  // How many distinct k-mers were counted at most `max` times.
  std::size_t count_at_most(std::size_t max) const;

  // Calls f(code) for every k-mer counted at most `max` times whose first
  // position is not marked, in order of first position. After a subtraction
  // most positions are marked: the unmarked bits are walked a word at a time.
  template <class F>
  void for_each_unmarked(std::size_t max, const SlotMarks& marks, F&& f) const {
    const std::span<const std::uint64_t> words = marks.words();
    for (std::size_t w = 0; w < words.size(); ++w) {
      std::uint64_t open = ~words[w];
      while (open != 0) {
        const std::size_t j = (w << 6) + static_cast<std::size_t>(std::countr_zero(open));
        open &= open - 1;
        if (j >= n_) return;
        if (is_candidate(j, max)) f(code_at(j));
      }
    }
  }

  // A bit at every position where a k-mer counted at most `max` times ends
  // whose first position `marks` leaves unmarked; `distinct` gets how many
  // such k-mers there are.
  SlotMarks exclusive_ends(std::size_t max, const SlotMarks& marks, std::size_t& distinct) const;

  // BasesDigest of the bases.
  std::uint64_t digest() const;

  // ---- walking a comparison file

  WalkState walk_start() const {
    WalkState s;
    s.cursor = n_;
    s.misses = k_ + 1;
    return s;
  }

  // A new record of the file: its first k-mer follows nothing.
  void walk_record(WalkState& s) const {
    s.cursor = n_;
    s.code = 0;
    s.run = 0;
    s.misses = k_ + 1;
  }

  // Marks, by first position, the k-mers of the piece that the reference
  // holds; a k-mer the cursor cannot vouch for goes to later(code, hash), whose
  // caller must look it up (may_hold(), then find()) and mark what it finds.
  template <class Later>
  void walk(std::string_view piece, WalkState& s, SlotMarks& marks, Later&& later) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
    // Locals, not members: a store into the marks could otherwise alias them
    // and force a reload every base.
    const std::uint64_t* bases = bases_.data();
    const std::uint64_t* ends = ends_.data();
    const std::uint64_t* repeated = later_.data();
    const std::size_t n = n_;
    const std::size_t k = k_;
    const std::uint64_t mask = mask_;
    std::size_t cursor = s.cursor;
    std::uint64_t ref_code = s.ref_code;
    std::uint64_t code = s.code;
    std::size_t run = s.run;
    std::size_t misses = s.misses;
    const std::size_t size = piece.size();
    for (std::size_t i = 0; i < size; ++i) {
      // In step (the file's last k bases are the reference's up to the
      // cursor, as the last k-mer agreed): the bases that follow are compared
      // 32 at a time, and every k-mer ending in the stretch that agrees is a
      // hit without a look at it. A difference, a byte that is no base, or a
      // reference position without a k-mer ends the stretch; that base then
      // takes the way below.
      while (misses == 0 && run >= k && size - i >= 32 && cursor + 1 < n) {
        std::uint32_t not_bases = 0;
        const std::uint64_t diff = pack_bases32(bytes + i, not_bases) ^ bases_from(cursor + 1);
        std::size_t agree = diff == 0 ? 32 : static_cast<std::size_t>(std::countl_zero(diff)) / 2;
        agree = std::min(agree, static_cast<std::size_t>(std::countr_zero(std::uint64_t{not_bases} | (std::uint64_t{1} << 32))));
        agree = std::min(agree, static_cast<std::size_t>(std::countr_zero(~bits_at(ends, cursor + 1))));
        agree = std::min(agree, n - 1 - cursor);
        if (agree == 0) break;
        const std::uint64_t span = (std::uint64_t{1} << agree) - 1;
        const std::uint64_t repeats = bits_at(repeated, cursor + 1) & span;
        marks.mark_bits(cursor + 1, span & ~repeats);
        for (std::uint64_t r = repeats; r != 0; r &= r - 1)
          marks.mark(first_of(cursor + 1 + static_cast<std::size_t>(std::countr_zero(r))));
        cursor += agree;
        i += agree;
        run += agree;
        code = ref_code = code_at(cursor);
      }
      if (i == size) break;
      // One reference base per file base, hit or miss: after a substitution
      // the cursor is back in step k bases later. Parked at n, it stays.
      cursor += cursor < n;
      ref_code = ((ref_code << 2) | ((bases[cursor >> 5] >> (62 - 2 * (cursor & 31))) & 3)) & mask;
      if (!roll_base(kBaseCodes[bytes[i]], mask, code, run) || run < k) continue;
      // A position with a k-mer has k real bases behind it, so ref_code is
      // exactly that k-mer, as the bitmap of k-mer ends says.
      if (ref_code == code && ((ends[cursor >> 6] >> (cursor & 63)) & 1)) {
        marks.mark(((repeated[cursor >> 6] >> (cursor & 63)) & 1) ? first_of(cursor) : cursor);
        misses = 0;
        continue;
      }
      const std::uint64_t h = kmer_table::hash(code);
      if (++misses > k && ((h >> 32) & ((1u << kAnchorSampleBits) - 1)) == 0) {
        if (!may_hold(h)) continue;
        const Word first = find(code, h);
        if (first != kNotFound) {
          marks.mark(first);
          cursor = first;
          ref_code = code;
          misses = 0;
        }
        continue;
      }
      later(code, h);
    }
    s = {cursor, ref_code, code, run, misses};
  }

 private:
  // The first position of the k-mer that ends at `j`, a later occurrence.
  std::size_t first_of(std::size_t j) const {
    return static_cast<std::size_t>(firsts_[later_ranks_.rank(later_.data(), j)]);
  }

  // How many times the k-mer first found at `first` occurs.
  std::size_t count_of(std::size_t first) const {
    if (!((multi_[first >> 6] >> (first & 63)) & 1)) return 1;
    return static_cast<std::size_t>(counts_[multi_ranks_.rank(multi_.data(), first)]);
  }

  // Whether a k-mer first found at `j` ends there, occurring at most `max` times.
  bool is_candidate(std::size_t j, std::size_t max) const {
    const std::uint64_t bit = std::uint64_t{1} << (j & 63);
    return (ends_[j >> 6] & bit) && !(later_[j >> 6] & bit) && count_of(j) <= max;
  }

  // The 32 bases from position j, first base highest, as pack_bases32 packs.
  std::uint64_t bases_from(std::size_t j) const {
    const std::size_t w = j >> 5;
    const unsigned off = 2 * static_cast<unsigned>(j & 31);
    return off == 0 ? bases_[w] : (bases_[w] << off) | (bases_[w + 1] >> (64 - off));
  }

  // Bits j .. j+63 of a bitmap, bit j lowest.
  static std::uint64_t bits_at(const std::uint64_t* words, std::size_t j) {
    const std::size_t w = j >> 6;
    const unsigned off = j & 63;
    return off == 0 ? words[w] : (words[w] >> off) | (words[w + 1] << (64 - off));
  }

  // The hash bits just below those that pick the home slot.
  // The table holds any number of slots: the home slot scales the hash's top
  // 32 bits to it (or the whole hash, past 2^32 slots), so the bits below
  // those are free for the fingerprint. A narrow insert keeps only the top
  // 40 bits of its hash (Pending), which is all either needs.
  std::size_t home(std::uint64_t h) const {
    if (slots_.size() <= (std::size_t{1} << 32)) return static_cast<std::size_t>(((h >> 32) * slots_.size()) >> 32);
    return static_cast<std::size_t>((static_cast<unsigned __int128>(h) * slots_.size()) >> 64);
  }

  // The shard of hash `h`: its top shard_bits_ bits, which also pick a range
  // of home slots, shard_slots_ of them.
  std::size_t shard_of(std::uint64_t h) const {
    return static_cast<std::size_t>((h >> 1) >> (63 - shard_bits_));  // no shift by 64 when unsharded
  }
  std::size_t shard_end(std::uint64_t h) const { return (shard_of(h) + 1) * shard_slots_; }

  Word fingerprint(std::uint64_t h) const {
    return static_cast<Word>((h << 32) >> (64 - (kWordBits - kPosBits))) << kPosBits;
  }

  // Bits per group of hash values, set for every k-mer held: the top bits of
  // the hash pick a word, the next three sixes three bits in it.
  void set_filter(std::uint64_t h) { filter_[h >> filter_shift_] |= filter_bits(h); }

  // Three bits of the word, from the hash bits below those that pick it.
  std::uint64_t filter_bits(std::uint64_t h) const {
    return (std::uint64_t{1} << ((h >> (filter_shift_ - 6)) & 63)) | (std::uint64_t{1} << ((h >> (filter_shift_ - 12)) & 63)) |
           (std::uint64_t{1} << ((h >> (filter_shift_ - 18)) & 63));
  }

  explicit ReferenceIndex(ReferenceBases&& bases);

  // An empty table of about `slots` slots, cut into shards, and its filter.
  void size_table(std::size_t slots);
  // Every k-mer, inserted by the pool's workers; false when a shard filled
  // past its limit (the estimate was far too low) or `stop` stopped.
  bool insert_all(StopSource* stop, bool& overflow);
  // A bit for each shard that worker `worker` of `workers` fills.
  std::uint64_t owned_shards(std::size_t worker, std::size_t workers) const;
  // The repeat bits as they are before any insert.
  void reset_repeats();
  // The first positions of the later occurrences and the counts of the
  // k-mers that occur more than once, from the repeat bits the inserts set.
  void index_repeats();
  double estimate_distinct() const;

  // Slots for `n` k-mers at a load of at most 3/4: any number, not a power of two.
  static std::size_t slots_for(std::size_t n) { return std::max<std::size_t>(n + n / 3 + 1, 16); }

  std::size_t k_;
  std::uint64_t mask_;
  // Base j in bits 63-2(j%32)..62-2(j%32) of word j/32, first base highest,
  // so that a k-mer is a shift of two words; one spare word past the last.
  std::vector<std::uint64_t> bases_;
  // Bit j set when a k-mer ends at position j; when that k-mer occurred
  // before; when it is the first occurrence of a k-mer that occurs again.
  std::vector<std::uint64_t> ends_;
  std::vector<std::uint64_t> later_;
  std::vector<std::uint64_t> multi_;
  // By rank among later_'s bits, the first position; by rank among multi_'s,
  // the count.
  BitRanks<Entry> later_ranks_;
  std::vector<Entry> firsts_;
  BitRanks<Entry> multi_ranks_;
  std::vector<Entry> counts_;
  HugeVector<Word> slots_;
  std::vector<std::uint64_t> filter_;
  unsigned filter_shift_ = 64;
  unsigned shard_bits_ = 0;
  std::size_t shard_slots_ = 0;
  std::size_t n_ = 0;
  std::size_t distinct_ = 0;
};

extern template class ReferenceIndex<std::uint32_t, std::uint32_t>;
extern template class ReferenceIndex<std::uint64_t, std::uint32_t>;
extern template class ReferenceIndex<std::uint64_t, std::uint64_t>;

}  // namespace qv
