#pragma once
// Zeroed 64-bit words whose first one sits on a 64-byte boundary, for the
// lane kernels' aligned vector loads.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

class AlignedWords {
 public:
  static constexpr std::size_t kAlign = 64;

  explicit AlignedWords(std::size_t n) : buf_(n + kAlign / sizeof(std::uint64_t), 0) {
    const auto addr = reinterpret_cast<std::uintptr_t>(buf_.data());
    first_ = buf_.data() + ((kAlign - addr % kAlign) % kAlign) / sizeof(std::uint64_t);
  }
  AlignedWords(const AlignedWords&) = delete;
  AlignedWords& operator=(const AlignedWords&) = delete;

  std::uint64_t* data() { return first_; }
  const std::uint64_t* data() const { return first_; }

 private:
  std::vector<std::uint64_t> buf_;
  std::uint64_t* first_;
};

}  // namespace qv
