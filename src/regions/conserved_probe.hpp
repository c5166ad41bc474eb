#pragma once
// The group pass's lookup: only the live candidates (those that no neighbour
// holds) can still be kept, so a group file is read once, forward, and each
// of its k-mers is looked up in a small set of the live codes and their
// reverse complements. A hit on a reverse complement is the live k-mer on
// the file's other strand. Nearly every k-mer of a file is turned away by a
// filter of two bits per code among 64 bits per code (on large pages when
// it outgrows the cache); no record is copied or reversed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "regions/huge_page_allocator.hpp"
#include "regions/slot_marks.hpp"
#include "runtime/io_error.hpp"
#include "runtime/stop.hpp"

namespace qv {

// The code of the reverse complement of the k-mer `code`.
std::uint64_t reverse_complement_code(std::uint64_t code, std::size_t k);

class LiveKmers {
 public:
  // `codes` are the live candidates, each named by its place in the list.
  LiveKmers(std::span<const std::uint64_t> codes, std::size_t k);

  std::size_t size() const { return size_; }

  // The live candidates that the FASTA file at `path` holds on either
  // strand, as marks over their places; the first read error fails it. Once
  // `stop` is stopped it gives up part-way with IoError::interrupted().
  // Safe to call from many threads.
  IoResult<SlotMarks> file_marks(const std::string& path, const StopSource* stop = nullptr) const;

 private:
  void set_filter(std::uint64_t code);

  std::size_t k_;
  std::size_t size_;
  HugeVector<std::uint64_t> filter_;
  unsigned filter_shift_ = 64;
  // (code, place), both orientations, sorted: the place of a hit.
  std::vector<std::pair<std::uint64_t, std::size_t>> places_;
};

}  // namespace qv
