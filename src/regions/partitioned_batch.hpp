#pragma once
// Applies an operation to a stream of codes one table part at a time.
//
// The k-mer table of a bacterial genome spans tens of megabytes, so a code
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

namespace qv {

namespace partitioned {

// Small tables are a single part, still buffered: the lookups then run as a
// plain prefetched batch.
inline constexpr std::size_t kMinBuffer = std::size_t{1} << 12;

// The buffers of all parts together stay within this: a table of hundreds of
// millions of slots would otherwise buffer about a twentieth of its own size.
inline constexpr std::size_t kBufferBudgetBytes = std::size_t{32} << 20;

// A table of `slots` seen as parts of about 1 << part_slots_log2 slots.
inline unsigned part_bits(std::size_t slots, unsigned part_slots_log2) {
  const unsigned slot_bits = static_cast<unsigned>(std::bit_width(std::max<std::size_t>(slots, 1))) - 1;
  return slot_bits > part_slots_log2 ? slot_bits - part_slots_log2 : 0;
}

// As many parts as part_bits() asks for, but no more than the buffer budget
// holds: beyond that a part is larger than a cache and is not read through
// first; its items are still applied together, prefetched.
inline unsigned budget_part_bits(unsigned wanted, std::size_t part_buffer_bytes) {
  unsigned bits = wanted;
  while (bits > 0 && (std::size_t{1} << bits) * part_buffer_bytes > kBufferBudgetBytes) --bits;
  return bits;
}

}  // namespace partitioned

// Calls op(item) for every pushed item, in an order grouped by part, once
// finish() runs; items of one part keep the order they were pushed in.
// Items still buffered when the batch is destroyed without finish() are
// dropped: the callers discard their result on that path.
//
// Table provides slot_count(), item_hash(item) (whose top bits pick the home
// slot), warm_part(part, part_bits, with_values) and prefetch(item);
// kPartSlotsLog2, the slots of a part that fit in a core's L2 cache; and
// kBufferLog2, the items gathered per part before it is visited. op may
// change the table.
template <class Table, class Op, class Item = std::uint64_t>
class PartitionedBatch {
 public:
  PartitionedBatch(Table& table, Op op)
      : table_(table),
        op_(op),
        capacity_(std::max(partitioned::kMinBuffer, std::size_t{1} << Table::kBufferLog2)),
        wanted_bits_(partitioned::part_bits(table.slot_count(), Table::kPartSlotsLog2)),
        bits_(partitioned::budget_part_bits(wanted_bits_, capacity_ * sizeof(Item))),
        parts_(std::size_t{1} << bits_),
        items_(std::make_unique_for_overwrite<Item[]>(parts_ * capacity_)),
        fill_(std::make_unique<std::size_t[]>(parts_)) {}

  PartitionedBatch(const PartitionedBatch&) = delete;
  PartitionedBatch& operator=(const PartitionedBatch&) = delete;

  void push(const Item& item) {
    const std::size_t part = bits_ == 0 ? 0 : static_cast<std::size_t>(table_.item_hash(item) >> (64 - bits_));
    std::size_t& n = fill_[part];
    items_[part * capacity_ + n] = item;
    if (++n == capacity_) apply(part);
  }

  void finish() {
    for (std::size_t part = 0; part < parts_; ++part)
      if (fill_[part] != 0) apply(part);
  }

 private:
  static constexpr std::size_t kDepth = 16;

  void apply(std::size_t part) {
    const Item* items = &items_[part * capacity_];
    const std::size_t n = fill_[part];
    fill_[part] = 0;
    if (bits_ != 0 && bits_ == wanted_bits_) table_.warm_part(part, bits_, true);
    // Even from L2 a lookup waits a dozen cycles; keep several in flight.
    const std::size_t ahead = std::min(n, kDepth);
    for (std::size_t i = 0; i < ahead; ++i) table_.prefetch(items[i]);
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kDepth < n) table_.prefetch(items[i + kDepth]);
      op_(table_, items[i]);
    }
  }

  Table& table_;
  Op op_;
  std::size_t capacity_;
  unsigned wanted_bits_;
  unsigned bits_;
  std::size_t parts_;
  std::unique_ptr<Item[]> items_;
  std::unique_ptr<std::size_t[]> fill_;
};

}  // namespace qv
