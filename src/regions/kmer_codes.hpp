#pragma once
// K-mer codes: a forward-strand k-mer of at most 31 bases packed 2 bits a base
// (A=0, C=1, G=2, T=3, any case), first base in the highest used bits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/panic.hpp"

namespace qv {

inline constexpr std::size_t kMaxKmerLength = 31;
inline constexpr std::uint8_t kNotBase = 4;

// Base code of every byte; kNotBase for anything that breaks a run.
inline constexpr std::array<std::uint8_t, 256> kBaseCodes = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(kNotBase);
  t['A'] = t['a'] = 0;
  t['C'] = t['c'] = 1;
  t['G'] = t['g'] = 2;
  t['T'] = t['t'] = 3;
  return t;
}();

// The base codes of 32 bytes, first byte highest, two bits each (a byte that
// is no base gives 0); not_bases gets bit t set for a byte t that is no base.
// Four chains of eight, so they overlap.
inline std::uint64_t pack_bases32(const unsigned char* p, std::uint32_t& not_bases) {
  std::uint64_t a = 0, b = 0, c = 0, d = 0;
  std::uint32_t bad = 0;
  for (unsigned t = 0; t < 8; ++t) {
    const std::uint32_t x0 = kBaseCodes[p[t]], x1 = kBaseCodes[p[8 + t]], x2 = kBaseCodes[p[16 + t]],
                        x3 = kBaseCodes[p[24 + t]];
    a = (a << 2) | (x0 & 3);
    b = (b << 2) | (x1 & 3);
    c = (c << 2) | (x2 & 3);
    d = (d << 2) | (x3 & 3);
    bad |= ((x0 >> 2) << t) | ((x1 >> 2) << (8 + t)) | ((x2 >> 2) << (16 + t)) | ((x3 >> 2) << (24 + t));
  }
  not_bases = bad;
  return (a << 48) | (b << 32) | (c << 16) | d;
}

// 32 bases would need 64 bits and leave no room for the hash sets' empty
// marker, so the limit is one base below that.
inline void check_kmer_length(std::size_t k) {
  if (k > kMaxKmerLength) panic("k must be <= 31 for u64 representation");
}

// The state of a k-mer code rolled along a run of bases: the last bases seen
// and how many of them are unbroken.
struct RollState {
  std::uint64_t code = 0;
  std::size_t run = 0;
};

inline std::uint64_t kmer_mask(std::size_t k) { return (std::uint64_t{1} << (2 * k)) - 1; }

// The rolling loop: carries `state` over bytes[0, n) and calls
// emit(code, i) for every k-mer ending at byte i. Requires k <= 31.
// The one rolling step: carries a code and its run of bases over one byte's
// base code. False for a byte that is no base, which breaks the run.
inline bool roll_base(std::uint64_t base, std::uint64_t mask, std::uint64_t& code, std::size_t& run) {
  if (base == kNotBase) [[unlikely]] {
    code = 0;
    run = 0;
    return false;
  }
  code = ((code << 2) | base) & mask;
  ++run;
  return true;
}

template <class Emit>
inline void roll_codes(const unsigned char* bytes, std::size_t n, std::size_t k, std::uint64_t mask,
                       RollState& state, Emit&& emit) {
  std::uint64_t code = state.code;
  std::size_t run = state.run;
  for (std::size_t i = 0; i < n; ++i)
    if (roll_base(kBaseCodes[bytes[i]], mask, code, run) && run >= k) emit(code, i);
  state = {code, run};
}

// Calls emit(code, i) for every k-mer lying wholly inside a run of bases, in
// increasing order of i, the index of the k-mer's last base. Header-only so
// that the caller's insert or lookup is inlined into the loop.
template <class Emit>
inline void rolling_codes(std::string_view seq, std::size_t k, Emit&& emit) {
  check_kmer_length(k);
  RollState state;
  roll_codes(reinterpret_cast<const unsigned char*>(seq.data()), seq.size(), k, kmer_mask(k), state, emit);
}

// The codes of one record fed in pieces (its sequence lines as they lie in a
// read buffer): a k-mer may span two pieces, never two records.
class RollingCodes {
 public:
  explicit RollingCodes(std::size_t k) : k_(k) {
    check_kmer_length(k);
    mask_ = kmer_mask(k);
  }

  void new_record() { state_ = {}; }

  // Calls emit(code) for every k-mer that ends in `piece`.
  template <class Emit>
  void feed(std::string_view piece, Emit&& emit) {
    roll_codes(reinterpret_cast<const unsigned char*>(piece.data()), piece.size(), k_, mask_, state_,
               [&](std::uint64_t code, std::size_t) { emit(code); });
  }

 private:
  std::size_t k_;
  std::uint64_t mask_ = 0;
  RollState state_;
};

}  // namespace qv
