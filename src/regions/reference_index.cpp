#include "regions/reference_index.hpp"

#include <optional>

#include "regions/partitioned_batch.hpp"

namespace qv {

template <class Word, class Entry>
ReferenceIndex<Word, Entry>::ReferenceIndex(std::size_t k, std::size_t expected_bases)
    : k_(k), mask_(k <= kMaxKmerLength ? kmer_mask(k) : 0), bases_(2, 0) {
  entries_.reserve(expected_bases + 1);
  bases_.reserve(expected_bases / 32 + 2);
  ends_.reserve(expected_bases / 64 + 2);
  later_.reserve(expected_bases / 64 + 2);
  rehash(slots_for(expected_bases));
}

template <class Word, class Entry>
void ReferenceIndex<Word, Entry>::insert(const Pending& item) {
  if ((distinct_ + 1) * 4 > slots_.size() * 3) rehash(slots_.size() * 2);
  const std::uint64_t h = item_hash(item);
  const Word pos = item_pos(item);
  const Word fp = fingerprint(h);
  std::size_t i = home(h);
  while (true) {
    const Word here = slots_[i];
    if (here == kEmpty) {
      slots_[i] = fp | pos;
      set_filter(h);
      ++distinct_;
      return;
    }
    if ((here & ~kPosMask) == fp && code_at(here & kPosMask) == code_at(pos)) {
      const Word first = here & kPosMask;
      entries_[pos] = static_cast<Entry>(first);
      later_[pos >> 6] |= std::uint64_t{1} << (pos & 63);
      if (entries_[first] != ~Entry{0}) ++entries_[first];  // saturates
      return;
    }
    if (++i == slots_.size()) i = 0;
  }
}

template <class Word, class Entry>
void ReferenceIndex<Word, Entry>::warm_part(std::size_t part, unsigned part_bits, bool) const {
  // The slots whose home lies in the part: its share of the hash's top bits.
  const std::size_t first = (part * slots_.size()) >> part_bits;
  const std::size_t end = ((part + 1) * slots_.size()) >> part_bits;
  for (std::size_t i = first; i < end; i += 64 / sizeof(Word)) __builtin_prefetch(&slots_[i]);
}

template <class Word, class Entry>
void ReferenceIndex<Word, Entry>::seal() {
  entries_.push_back(kNoKmer);
  // Spare words, so that 64 bits from any position can be read.
  ends_.resize((n_ >> 6) + 2, 0);
  later_.resize((n_ >> 6) + 2, 0);
}

template <class Word, class Entry>
std::vector<std::uint64_t> ReferenceIndex<Word, Entry>::packed() const {
  std::vector<std::uint64_t> words;
  words.reserve(2 + bases_.size() + ends_.size());
  words.push_back(k_);
  words.push_back(n_);
  words.insert(words.end(), bases_.begin(), bases_.end());
  words.insert(words.end(), ends_.begin(), ends_.end());
  return words;
}

template <class Word, class Entry>
std::optional<ReferenceIndex<Word, Entry>> ReferenceIndex<Word, Entry>::unpack(std::span<const std::uint64_t> words) {
  // A k the reading refuses comes only with an empty reference, as count() makes it.
  if (words.size() < 2 || words[1] > kMaxBases || (words[0] > kMaxKmerLength && words[1] != 0)) return std::nullopt;
  const std::size_t k = static_cast<std::size_t>(words[0]);
  const std::size_t n = static_cast<std::size_t>(words[1]);
  // As append() and seal() leave them: a spare base word past the last base,
  // two spare end words past the last end.
  const std::size_t base_words = n == 0 ? 2 : 2 + (n - 1) / 32;
  const std::size_t end_words = (n >> 6) + 2;
  if (words.size() != 2 + base_words + end_words) return std::nullopt;
  const std::span<const std::uint64_t> ends = words.subspan(2 + base_words);
  // A k-mer ends only where k bases lie behind it, and nowhere past the last base.
  for (std::size_t w = 0; w < end_words; ++w) {
    std::uint64_t bits = ends[w];
    while (bits != 0) {
      const std::size_t j = (w << 6) + static_cast<std::size_t>(std::countr_zero(bits));
      bits &= bits - 1;
      if (k == 0 || j + 1 < k || j >= n) return std::nullopt;
    }
  }
  ReferenceIndex index(k, n);
  index.bases_.assign(words.begin() + 2, words.begin() + 2 + static_cast<std::ptrdiff_t>(base_words));
  index.ends_.assign(ends.begin(), ends.end());
  index.later_.assign(end_words, 0);
  index.entries_.assign(n, kNoKmer);
  index.n_ = n;
  // The k-mers go in by position, as the build put them in, so every first
  // occurrence and every count comes out the same.
  auto insert = [](ReferenceIndex& table, const Pending& p) { table.insert(p); };
  PartitionedBatch<ReferenceIndex, decltype(insert), Pending> batch(index, insert);
  for (std::size_t w = 0; w < end_words; ++w) {
    for (std::uint64_t bits = ends[w]; bits != 0; bits &= bits - 1) {
      const std::size_t j = (w << 6) + static_cast<std::size_t>(std::countr_zero(bits));
      index.entries_[j] = kFirst | 1;
      batch.push(pending(kmer_table::hash(index.code_at(j)), static_cast<Word>(j)));
    }
  }
  batch.finish();
  index.entries_.push_back(kNoKmer);
  return index;
}

template <class Word, class Entry>
SlotMarks ReferenceIndex<Word, Entry>::exclusive_ends(std::size_t max, const SlotMarks& marks,
                                                     std::size_t& distinct) const {
  SlotMarks out(n_);
  distinct = 0;
  for (std::size_t w = 0; w < ends_.size(); ++w) {
    for (std::uint64_t bits = ends_[w]; bits != 0; bits &= bits - 1) {
      const std::size_t j = (w << 6) + static_cast<std::size_t>(std::countr_zero(bits));
      const bool repeat = (later_[w] >> (j & 63)) & 1;
      const std::size_t first = repeat ? static_cast<std::size_t>(entries_[j]) : j;
      if (!is_candidate(entries_[first], max) || marks.marked(first)) continue;
      out.mark(j);
      distinct += !repeat;
    }
  }
  return out;
}

template <class Word, class Entry>
std::uint64_t ReferenceIndex<Word, Entry>::digest() const {
  return BasesDigest::of_words(bases_, n_);
}

template <class Word, class Entry>
std::size_t ReferenceIndex<Word, Entry>::count_at_most(std::size_t max) const {
  // A candidate's entry lies in [kFirst + 1, kFirst + max]: one unsigned
  // compare per entry, which the compiler turns into vector code.
  const Entry top = static_cast<Entry>(std::min<std::size_t>(max, static_cast<Entry>(~kFirst)));
  std::size_t n = 0;
  for (std::size_t j = 0; j < n_; ++j) n += static_cast<Entry>(entries_[j] - (kFirst + 1)) < top;
  return n;
}

template <class Word, class Entry>
void ReferenceIndex<Word, Entry>::rehash(std::size_t slots) {
  HugeVector<Word> old = std::exchange(slots_, HugeVector<Word>(slots, kEmpty));
  // About four filter bits per slot, two set per k-mer: about one absent
  // k-mer in ten passes at the table's usual load, from a filter an eighth
  // the table's size. (Two bits per slot, one set, let a quarter through,
  // and the lookups that follow cost more than the larger filter.) Its words
  // are a power of two, picked by the hash's top bits.
  filter_.assign(std::bit_ceil(std::max<std::size_t>(slots * 4 / 64, 2)), 0);
  filter_shift_ = 64 - static_cast<unsigned>(std::countr_zero(filter_.size()));
  for (const Word s : old) {
    if (s == kEmpty) continue;
    const std::uint64_t h = kmer_table::hash(code_at(s & kPosMask));
    std::size_t i = home(h);
    while (slots_[i] != kEmpty)
      if (++i == slots_.size()) i = 0;
    slots_[i] = fingerprint(h) | (s & kPosMask);
    set_filter(h);
  }
}

template class ReferenceIndex<std::uint32_t, std::uint32_t>;
template class ReferenceIndex<std::uint64_t, std::uint32_t>;
template class ReferenceIndex<std::uint64_t, std::uint64_t>;

}  // namespace qv
