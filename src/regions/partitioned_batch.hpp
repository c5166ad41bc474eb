#pragma once
// Applies an operation to a stream of codes one table part at a time.
//
// A count table of a bacterial genome spans tens of megabytes, so a code
// sent straight to its slot costs a cache miss, however deep the prefetch.
// The table is instead seen as parts of 1 << kPartSlotsLog2 consecutive
// slots, each small enough to stay in the core's L2 cache. Codes are scattered by their home part into one buffer per part
// (sequential writes); a full buffer is applied to its part in one go, after
// the part has been read through once in order, so that its slots are in
// cache when the scattered lookups arrive.
//
// A table's home slots are the top bits of the code's hash, so the top bits
// also name its part at any table size; an operation that grows the table
// still finds every code, it only loses the locality for the rest of the
// buffer.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "regions/kmer_set.hpp"

namespace qv {

namespace partitioned {

// 1 MiB of keys: with the counts beside them, one part fills about three
// quarters of a 2 MiB L2.
inline constexpr unsigned kPartSlotsLog2 = 17;
// Codes gathered per part before it is visited: one per key cache line.
// Reading a part through is then paid once per code, a streamed line
// against a random miss; larger buffers amortise it further but cost a
// worker (1 << kBufferLog2) * 8 bytes per part, 4 MiB for a 48 MB table.
inline constexpr unsigned kBufferLog2 = kPartSlotsLog2 - 3;
// Small tables are a single part, still buffered: the lookups then run as a
// plain prefetched batch.
inline constexpr std::size_t kMinBuffer = std::size_t{1} << 12;

inline unsigned part_bits(std::size_t slots) {
  const unsigned slot_bits = static_cast<unsigned>(std::countr_zero(std::max<std::size_t>(slots, 1)));
  return slot_bits > kPartSlotsLog2 ? slot_bits - kPartSlotsLog2 : 0;
}

}  // namespace partitioned

// Calls op(code) for every pushed code, in an order grouped by part, once
// finish() runs. Codes still buffered when the batch is destroyed without
// finish() are dropped: the callers discard their result on that path.
//
// Table provides slot_count(), warm_part(part, part_bits) and
// prefetch_slot_of(code); op may change the table.
template <class Table, class Op>
class PartitionedBatch {
 public:
  PartitionedBatch(Table& table, Op op)
      : table_(table),
        op_(op),
        bits_(partitioned::part_bits(table.slot_count())),
        parts_(std::size_t{1} << bits_),
        capacity_(std::max(partitioned::kMinBuffer, std::size_t{1} << partitioned::kBufferLog2)),
        codes_(std::make_unique_for_overwrite<std::uint64_t[]>(parts_ * capacity_)),
        fill_(std::make_unique<std::size_t[]>(parts_)) {}

  PartitionedBatch(const PartitionedBatch&) = delete;
  PartitionedBatch& operator=(const PartitionedBatch&) = delete;

  void push(std::uint64_t code) {
    const std::size_t part = bits_ == 0 ? 0 : static_cast<std::size_t>(kmer_table::hash(code) >> (64 - bits_));
    std::size_t& n = fill_[part];
    codes_[part * capacity_ + n] = code;
    if (++n == capacity_) apply(part);
  }

  void finish() {
    for (std::size_t part = 0; part < parts_; ++part)
      if (fill_[part] != 0) apply(part);
  }

 private:
  static constexpr std::size_t kDepth = 16;

  void apply(std::size_t part) {
    const std::uint64_t* codes = &codes_[part * capacity_];
    const std::size_t n = fill_[part];
    fill_[part] = 0;
    if (bits_ != 0) table_.warm_part(part, bits_, !std::is_const_v<Table>);
    // Even from L2 a lookup waits a dozen cycles; keep several in flight.
    const std::size_t ahead = std::min(n, kDepth);
    for (std::size_t i = 0; i < ahead; ++i) prefetch(codes[i]);
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kDepth < n) prefetch(codes[i + kDepth]);
      op_(table_, codes[i]);
    }
  }

  // A read-only table is only probed: its keys alone are read.
  void prefetch(std::uint64_t code) const {
    if constexpr (std::is_const_v<Table>)
      table_.prefetch_key(code);
    else
      table_.prefetch(code);
  }

  Table& table_;
  Op op_;
  unsigned bits_;
  std::size_t parts_;
  std::size_t capacity_;
  std::unique_ptr<std::uint64_t[]> codes_;
  std::unique_ptr<std::size_t[]> fill_;
};

}  // namespace qv
