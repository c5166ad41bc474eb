#pragma once
// A short queue that overlaps the cache misses of scattered lookups.

#include <cstddef>

namespace qv {

// Applies op(item) `Depth` pushes after the item arrived, its slot having
// been prefetched on arrival, so that as many misses are in flight as the
// ring is deep. Items leave in the order they came.
template <class Item, std::size_t Depth, class Prefetch, class Op>
class PrefetchRing {
 public:
  PrefetchRing(Prefetch prefetch, Op op) : prefetch_(prefetch), op_(op) {}
  PrefetchRing(const PrefetchRing&) = delete;
  PrefetchRing& operator=(const PrefetchRing&) = delete;

  void push(const Item& item) {
    prefetch_(item);
    Item& place = items_[n_ % Depth];
    if (n_ >= Depth) op_(place);
    place = item;
    ++n_;
  }

  // Applies what is still queued; the ring can be used again after.
  void drain() {
    const std::size_t held = n_ < Depth ? n_ : Depth;
    for (std::size_t i = n_ - held; i < n_; ++i) op_(items_[i % Depth]);
    n_ = 0;
  }

 private:
  Prefetch prefetch_;
  Op op_;
  Item items_[Depth];
  std::size_t n_ = 0;
};

}  // namespace qv
