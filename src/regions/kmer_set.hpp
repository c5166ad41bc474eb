#pragma once
// Flat open-addressing tables keyed by k-mer code: KmerSet (a set) and
// KmerCounts (code -> occurrence count). Linear probing over a power-of-two
// slot array; the all-ones word marks an empty slot, which no code can be
// (codes use at most 62 bits).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "regions/huge_page_allocator.hpp"

namespace qv {

namespace kmer_table {

inline constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
inline constexpr std::size_t kMinSlots = 16;

// Slots needed to hold n keys at a load of at most 3/4.
inline std::size_t slots_for(std::size_t n) {
  std::size_t want = n + n / 3 + 1;
  return std::bit_ceil(want < kMinSlots ? kMinSlots : want);
}

// Fibonacci hashing: the multiply spreads every bit of the code into the high
// bits, which pick the slot. Codes differ mostly in their low bits (the last
// bases), so taking low bits directly would cluster.
inline std::uint64_t hash(std::uint64_t code) { return code * 0x9E3779B97F4A7C15ull; }

inline std::size_t home_slot(std::uint64_t code, unsigned shift) {
  return static_cast<std::size_t>(hash(code) >> shift);
}

// A KmerSet's presence filter has this many bits per slot.
inline constexpr unsigned kFilterBitsLog2 = 3;

inline unsigned shift_for(std::size_t slots) {
  return 64u - static_cast<unsigned>(std::countr_zero(slots));
}

}  // namespace kmer_table

class KmerSet {
 public:
  KmerSet() = default;
  explicit KmerSet(std::size_t expected) { rehash(kmer_table::slots_for(expected)); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t slot_count() const { return slots_.size(); }

  // True when the code was not there before.
  bool insert(std::uint64_t code) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    std::size_t i = kmer_table::home_slot(code, shift_);
    while (true) {
      const std::uint64_t here = slots_[i];
      if (here == code) return false;
      if (here == kmer_table::kEmpty) {
        slots_[i] = code;
        set_filter(code);
        ++size_;
        return true;
      }
      i = (i + 1) & mask_;
    }
  }

  // Most lookups of the contig scan are for codes the set lacks. One bit test
  // in a filter an eighth the table's size turns nearly all of them away,
  // where walking a probe chain to its empty slot costs a miss and a
  // mispredicted branch or two.
  bool contains(std::uint64_t code) const { return size_ != 0 && may_contain(code) && holds(code); }

  // The filter alone: false only for a code the set lacks. The set must not
  // be empty.
  bool may_contain(std::uint64_t code) const {
    const std::size_t bit = static_cast<std::size_t>(kmer_table::hash(code) >> filter_shift_);
    return (filter_[bit >> 6] >> (bit & 63)) & 1;
  }

  // The probe alone, for a code that passed may_contain().
  bool holds(std::uint64_t code) const {
    std::size_t i = kmer_table::home_slot(code, shift_);
    while (true) {
      const std::uint64_t here = slots_[i];
      if (here == code) return true;
      if (here == kmer_table::kEmpty) return false;
      i = (i + 1) & mask_;
    }
  }

  // A hint only: the slot may move if the table grows before it is used.
  void prefetch(std::uint64_t code) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[kmer_table::home_slot(code, shift_)]);
  }

  // Backward-shift deletion keeps every probe chain unbroken without
  // tombstones, so lookups stay short after heavy subtraction. The filter
  // bit stays: other codes may share it, and a stale bit only costs a probe.
  bool erase(std::uint64_t code) {
    if (size_ == 0) return false;
    std::size_t hole = kmer_table::home_slot(code, shift_);
    while (slots_[hole] != code) {
      if (slots_[hole] == kmer_table::kEmpty) return false;
      hole = (hole + 1) & mask_;
    }
    std::size_t j = hole;
    while (true) {
      j = (j + 1) & mask_;
      const std::uint64_t moved = slots_[j];
      if (moved == kmer_table::kEmpty) break;
      const std::size_t home = kmer_table::home_slot(moved, shift_);
      // The key at j may fill the hole only if the hole lies on its probe
      // path, i.e. between its home slot and j (cyclically).
      if (((j - home) & mask_) >= ((j - hole) & mask_)) {
        slots_[hole] = moved;
        hole = j;
      }
    }
    slots_[hole] = kmer_table::kEmpty;
    --size_;
    return true;
  }

  template <class F>
  void for_each(F&& f) const {
    for (std::uint64_t code : slots_)
      if (code != kmer_table::kEmpty) f(code);
  }

  // Drops spare slots after bulk removal or an oversized reservation.
  void shrink_to_fit() {
    const std::size_t want = kmer_table::slots_for(size_);
    if (want < slots_.size()) rehash(want);
  }

 private:
  void grow() { rehash(slots_.empty() ? kmer_table::kMinSlots : slots_.size() * 2); }

  void rehash(std::size_t slots) {
    std::vector<std::uint64_t> old = std::exchange(slots_, std::vector<std::uint64_t>(slots, kmer_table::kEmpty));
    filter_.assign((slots << kmer_table::kFilterBitsLog2) / 64, 0);
    mask_ = slots - 1;
    shift_ = kmer_table::shift_for(slots);
    filter_shift_ = shift_ - kmer_table::kFilterBitsLog2;
    for (std::uint64_t code : old) {
      if (code == kmer_table::kEmpty) continue;
      std::size_t i = kmer_table::home_slot(code, shift_);
      while (slots_[i] != kmer_table::kEmpty) i = (i + 1) & mask_;
      slots_[i] = code;
      set_filter(code);
    }
  }

  void set_filter(std::uint64_t code) {
    const std::size_t bit = static_cast<std::size_t>(kmer_table::hash(code) >> filter_shift_);
    filter_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
  }

  std::vector<std::uint64_t> slots_;
  // One bit per 1 << kFilterBitsLog2 hash buckets: set when a code of that
  // bucket was inserted.
  std::vector<std::uint64_t> filter_;
  std::size_t mask_ = 0;
  unsigned shift_ = 64;
  unsigned filter_shift_ = 64;
  std::size_t size_ = 0;
};

class KmerCounts {
 public:
  // For batches by table part: 1 MiB of keys, with the counts beside them
  // about three quarters of a 2 MiB L2; one code gathered per key cache line,
  // so that reading a part through is paid once per code, a streamed line
  // against a random miss (4 MiB of buffers for a 48 MB table).
  static constexpr unsigned kPartSlotsLog2 = 17;
  static constexpr unsigned kBufferLog2 = kPartSlotsLog2 - 3;

  KmerCounts() = default;
  explicit KmerCounts(std::size_t expected) { rehash(kmer_table::slots_for(expected)); }

  std::size_t size() const { return size_; }

  // Counts saturate instead of wrapping, so a huge repeat never looks rare.
  void add(std::uint64_t code) {
    if ((size_ + 1) * 4 > keys_.size() * 3) grow();
    std::size_t i = kmer_table::home_slot(code, shift_);
    while (true) {
      const std::uint64_t here = keys_[i];
      if (here == code) {
        if (counts_[i] != std::numeric_limits<std::uint32_t>::max()) ++counts_[i];
        return;
      }
      if (here == kmer_table::kEmpty) {
        keys_[i] = code;
        counts_[i] = 1;
        ++size_;
        return;
      }
      i = (i + 1) & mask_;
    }
  }

  void prefetch(std::uint64_t code) const {
    if (!keys_.empty()) {
      const std::size_t i = kmer_table::home_slot(code, shift_);
      __builtin_prefetch(&keys_[i]);
      __builtin_prefetch(&counts_[i]);
    }
  }

  // 0 for a code never added.
  std::uint32_t count(std::uint64_t code) const {
    if (size_ == 0) return 0;
    std::size_t i = kmer_table::home_slot(code, shift_);
    while (true) {
      if (keys_[i] == code) return counts_[i];
      if (keys_[i] == kmer_table::kEmpty) return 0;
      i = (i + 1) & mask_;
    }
  }

  template <class F>
  void for_each(F&& f) const {
    for (std::size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i] != kmer_table::kEmpty) f(keys_[i], counts_[i]);
  }

  static constexpr std::size_t kNoSlot = ~std::size_t{0};

  std::size_t slot_count() const { return keys_.size(); }

  // The slot holding `code`, or kNoSlot. Slots stay put while nothing is
  // added, so marks made by slot hold for the whole table.
  std::size_t find(std::uint64_t code) const {
    if (size_ == 0) return kNoSlot;
    std::size_t i = kmer_table::home_slot(code, shift_);
    while (true) {
      const std::uint64_t here = keys_[i];
      if (here == code) return i;
      if (here == kmer_table::kEmpty) return kNoSlot;
      i = (i + 1) & mask_;
    }
  }

  // Reads one part of the slots through in order, keys and counts, so that
  // the scattered accesses that follow find them in cache. The part is the
  // slots whose home slot's top `part_bits` bits are `part`.
  void warm_part(std::size_t part, unsigned part_bits, bool with_counts = true) const {
    const std::size_t span = keys_.size() >> part_bits;
    const std::size_t first = part * span;
    for (std::size_t i = first; i < first + span; i += 8) __builtin_prefetch(&keys_[i]);
    if (with_counts)
      for (std::size_t i = first; i < first + span; i += 16) __builtin_prefetch(&counts_[i]);
  }

  static std::uint64_t item_hash(std::uint64_t code) { return kmer_table::hash(code); }

  // Probing reads the keys alone.
  void prefetch_key(std::uint64_t code) const {
    if (!keys_.empty()) __builtin_prefetch(&keys_[kmer_table::home_slot(code, shift_)]);
  }

 private:
  void grow() { rehash(keys_.empty() ? kmer_table::kMinSlots : keys_.size() * 2); }

  void rehash(std::size_t slots) {
    HugeVector<std::uint64_t> old_keys = std::exchange(keys_, HugeVector<std::uint64_t>(slots, kmer_table::kEmpty));
    HugeVector<std::uint32_t> old_counts = std::exchange(counts_, HugeVector<std::uint32_t>(slots, 0));
    mask_ = slots - 1;
    shift_ = kmer_table::shift_for(slots);
    for (std::size_t j = 0; j < old_keys.size(); ++j) {
      if (old_keys[j] == kmer_table::kEmpty) continue;
      std::size_t i = kmer_table::home_slot(old_keys[j], shift_);
      while (keys_[i] != kmer_table::kEmpty) i = (i + 1) & mask_;
      keys_[i] = old_keys[j];
      counts_[i] = old_counts[j];
    }
  }

  HugeVector<std::uint64_t> keys_;
  HugeVector<std::uint32_t> counts_;
  std::size_t mask_ = 0;
  unsigned shift_ = 64;
  std::size_t size_ = 0;
};

}  // namespace qv
