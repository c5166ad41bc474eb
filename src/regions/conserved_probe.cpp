#include "regions/conserved_probe.hpp"

#include <algorithm>

#include "regions/file_codes.hpp"

namespace qv {

namespace {

// Thrown out of the k-mer loop when the call is stopped; never leaves this file.
struct StopRequested {};

// How many codes pass between two looks at the stop flag.
constexpr std::size_t kCodesPerStopCheck = std::size_t{1} << 18;

}  // namespace

std::uint64_t reverse_complement_code(std::uint64_t code, std::size_t k) {
  std::uint64_t out = 0;
  for (std::size_t i = 0; i < k; ++i, code >>= 2) out = (out << 2) | (3 - (code & 3));
  return out;
}

LiveKmers::LiveKmers(std::span<const std::uint64_t> codes, std::size_t k)
    : k_(k), size_(codes.size()), either_(2 * codes.size()) {
  places_.reserve(2 * codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::uint64_t reverse = k <= kMaxKmerLength ? reverse_complement_code(codes[i], k) : codes[i];
    for (std::uint64_t code : {codes[i], reverse}) {
      either_.insert(code);
      places_.emplace_back(code, i);
    }
  }
  std::sort(places_.begin(), places_.end());
}

IoResult<SlotMarks> LiveKmers::file_marks(const std::string& path, const StopSource* stop) const {
  SlotMarks marks(size_);
  std::size_t until_check = kCodesPerStopCheck;
  IoStatus read;
  try {
    read = for_each_file_code(path, k_, [&](std::uint64_t code) {
      if (either_.contains(code)) {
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
