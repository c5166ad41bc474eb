#pragma once
// A flat open-addressing set of k-mer codes: the exclusive k-mers that the
// contig scan looks up. Linear probing over a power-of-two slot array; the
// all-ones word marks an empty slot, which no code can be (codes use at most
// 62 bits).

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "regions/kmer_table.hpp"

namespace qv {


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

// A set holding exactly `codes`, sized to fit them.
inline KmerSet kmer_set_of(std::span<const std::uint64_t> codes) {
  KmerSet set(codes.size());
  for (std::uint64_t code : codes) set.insert(code);
  return set;
}

}  // namespace qv
