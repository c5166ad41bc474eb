#pragma once
// Storage for the large k-mer tables. Their probes land on random pages: with
// 4 KiB pages nearly every probe of a table larger than the TLB's reach also
// misses the TLB. Large tables are therefore aligned to 2 MiB and offered to
// the kernel for transparent huge pages (a hint: where it is refused the
// memory is ordinary).

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace qv {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

template <class T>
struct TableAllocator {
  using value_type = T;

  TableAllocator() = default;
  template <class U>
  TableAllocator(const TableAllocator<U>&) {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) {
      if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return static_cast<T*>(p);
      throw std::bad_alloc();
    }
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p == nullptr) throw std::bad_alloc();
    ::madvise(p, rounded, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t) { std::free(p); }

  template <class U>
  bool operator==(const TableAllocator<U>&) const { return true; }
};

}  // namespace qv
