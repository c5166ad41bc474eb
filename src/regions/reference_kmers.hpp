#pragma once
// The reference's k-mers for region discovery: counted once, then probed by
// every comparison file. Wraps the index in the widths its length needs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "regions/exclusive_positions.hpp"
#include "regions/kmer_set.hpp"
#include "regions/reference_index.hpp"
#include "regions/slot_marks.hpp"
#include "runtime/io_error.hpp"
#include "runtime/stop.hpp"
#include "seqio/gzip_input.hpp"

namespace qv {

// The strands of a comparison file that are walked: its records as written,
// or also their reverse complements (a k-mer the file holds on either strand).
enum class Strands { Forward, Both };

class ReferenceKmers {
 public:
  // Reads and counts every k-mer of every record of the FASTA file at
  // `path`; the first read error fails it. Throws Panic for k > 31 once a
  // record has been read, as reading k-mers does everywhere. `gzip` says
  // whether a gzip file is decoded.
  static IoResult<ReferenceKmers> count(const std::string& path, std::size_t k, StopSource* stop = nullptr,
                                        GzipInput gzip = GzipInput::AsText);

  std::size_t distinct() const;
  std::size_t count_at_most(std::size_t max) const;

  // Hits are marked over this many positions.
  std::size_t position_count() const;

  // The k-mers of the comparison file at `path` that the reference holds, as
  // marks; the first read error fails it. Once `stop` is stopped it gives up
  // part-way with IoError::interrupted(). Safe to call from many threads.
  IoResult<SlotMarks> file_hits(const std::string& path, const StopSource* stop = nullptr,
                                GzipInput gzip = GzipInput::AsText) const;
  // The same on the strands asked for: with Both, each record is also walked
  // reverse-complemented, from a copy of that one record.
  IoResult<SlotMarks> file_hits(const std::string& path, Strands strands, const StopSource* stop = nullptr,
                                GzipInput gzip = GzipInput::AsText) const;
  // Both strands, where only the k-mers of `wanted` (reference k-mers) count
  // on the reverse one: the file is walked forward, and each reverse
  // complement is looked up in `wanted`, a set small enough to stay in cache,
  // instead of walking the record again. Marks outside `wanted` may come
  // from the forward walk.
  IoResult<SlotMarks> file_hits(const std::string& path, const KmerSet& wanted, const StopSource* stop = nullptr,
                                GzipInput gzip = GzipInput::AsText) const;

  // The index in a compact form that unpack() rebuilds, for a process that
  // reads comparison files elsewhere; nullopt from unpack() for words that
  // are no such form.
  std::vector<std::uint64_t> packed() const;
  static std::optional<ReferenceKmers> unpack(std::span<const std::uint64_t> words);

  // Where the k-mers counted at most `max` times and not marked in `hits`
  // end, for the contig scan.
  ExclusivePositions exclusive_positions(std::size_t max, const SlotMarks& hits) const;

  // The codes counted at most `max` times and not marked in `hits`.
  std::vector<std::uint64_t> unmarked_candidates(std::size_t max, const SlotMarks& hits) const;
  // The same candidates as marks over the positions that name them.
  SlotMarks unmarked_candidate_marks(std::size_t max, const SlotMarks& hits) const;

  // The code of the k-mer whose first position is `position`.
  std::uint64_t code_at(std::size_t position) const;

 private:
  using Narrow = ReferenceIndex<std::uint32_t, std::uint32_t>;
  using Wide = ReferenceIndex<std::uint64_t, std::uint32_t>;
  using Huge = ReferenceIndex<std::uint64_t, std::uint64_t>;
  explicit ReferenceKmers(std::variant<Narrow, Wide, Huge> index) : index_(std::move(index)) {}

  std::variant<Narrow, Wide, Huge> index_;
};

}  // namespace qv
