#include "regions/conserved_probe.hpp"

#include <algorithm>
#include <bit>

#include "regions/file_codes.hpp"
#include "regions/kmer_table.hpp"

namespace qv {

namespace {

// Thrown out of the k-mer loop when the call is stopped; never leaves this file.
struct StopRequested {};

// How many codes pass between two looks at the stop flag.
constexpr std::size_t kCodesPerStopCheck = std::size_t{1} << 18;

// The top bits of the hash (from `shift` up) pick a filter word, the twelve
// below them two bits in it.
inline std::uint64_t filter_bits(std::uint64_t h, unsigned shift) {
  return (std::uint64_t{1} << ((h >> (shift - 6)) & 63)) | (std::uint64_t{1} << ((h >> (shift - 12)) & 63));
}

}  // namespace

std::uint64_t reverse_complement_code(std::uint64_t code, std::size_t k) {
  std::uint64_t out = 0;
  for (std::size_t i = 0; i < k; ++i, code >>= 2) out = (out << 2) | (3 - (code & 3));
  return out;
}

LiveKmers::LiveKmers(std::span<const std::uint64_t> codes, std::size_t k) : k_(k), size_(codes.size()) {
  // A word of filter per code (two orientations), and at least 8 KiB.
  const std::size_t words = std::bit_ceil(std::max<std::size_t>(2 * codes.size(), 1024));
  filter_.assign(words, 0);
  filter_shift_ = 64 - static_cast<unsigned>(std::countr_zero(words));
  places_.reserve(2 * codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::uint64_t reverse = k <= kMaxKmerLength ? reverse_complement_code(codes[i], k) : codes[i];
    for (std::uint64_t code : {codes[i], reverse}) {
      set_filter(code);
      places_.emplace_back(code, i);
    }
  }
  std::sort(places_.begin(), places_.end());
}

void LiveKmers::set_filter(std::uint64_t code) {
  const std::uint64_t h = kmer_table::hash(code);
  filter_[h >> filter_shift_] |= filter_bits(h, filter_shift_);
}


IoResult<SlotMarks> LiveKmers::file_marks(const std::string& path, const StopSource* stop) const {
  SlotMarks marks(size_);
  std::size_t until_check = kCodesPerStopCheck;
  // Locals, not members, in the loop: a store into the marks could otherwise
  // alias them and force a reload every k-mer.
  const std::uint64_t* filter = filter_.data();
  const unsigned shift = filter_shift_;
  IoStatus read;
  try {
    read = for_each_file_code(path, k_, [&](std::uint64_t code) {
      // Nearly every k-mer is neither live nor the reverse complement of one.
      const std::uint64_t h = kmer_table::hash(code);
      const std::uint64_t bits = filter_bits(h, shift);
      if ((filter[h >> shift] & bits) == bits) [[unlikely]] {
        // A palindrome is listed once per orientation, under one place.
        auto at = std::lower_bound(places_.begin(), places_.end(), std::pair{code, std::size_t{0}});
        for (; at != places_.end() && at->first == code; ++at) marks.mark(at->second);
      }
      // Workers only read the flag; the calling thread does the polling.
      if (--until_check == 0) {
        until_check = kCodesPerStopCheck;
        if (stop_requested(stop)) throw StopRequested{};
      }
    }, stop);
  } catch (const StopRequested&) {
    return std::unexpected(IoError::interrupted());
  }
  if (!read) return std::unexpected(read.error());
  return marks;
}

}  // namespace qv
