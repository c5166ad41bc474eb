#include "seqio/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace qv {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

inline std::uint64_t load_word(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

inline bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed multi-byte character at p[0..left), or 0.
inline std::size_t multibyte_length(const unsigned char* p, std::size_t left) {
  const unsigned char c = p[0];
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && is_continuation(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !is_continuation(p[2])) return 0;
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;  // overlong below U+0800
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;  // surrogates U+D800..U+DFFF
    return p[1] >= lo && p[1] <= hi ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !is_continuation(p[2]) || !is_continuation(p[3])) return 0;
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;  // overlong below U+10000
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;  // above U+10FFFF
    return p[1] >= lo && p[1] <= hi ? 4 : 0;
  }
  return 0;  // stray continuation byte, C0/C1, F5..FF
}

}  // namespace

bool is_ascii(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  std::uint64_t any = 0;
  // No early exit: the plain OR-reduction vectorises and runs at memory speed.
  for (; n - i >= 32; i += 32) {
    any |= load_word(p + i) | load_word(p + i + 8) | load_word(p + i + 16) | load_word(p + i + 24);
  }
  for (; i < n; ++i) any |= p[i];
  return (any & kHighBits) == 0;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII runs go a word at a time; a failed word test leaves at most 7
    // ASCII bytes before the next high byte or the end.
    while (n - i >= 32) {
      const std::uint64_t any = load_word(p + i) | load_word(p + i + 8) |
                                load_word(p + i + 16) | load_word(p + i + 24);
      if (any & kHighBits) break;
      i += 32;
    }
    while (n - i >= 8 && (load_word(p + i) & kHighBits) == 0) i += 8;
    while (i < n && p[i] < 0x80) ++i;
    if (i == n) break;
    const std::size_t len = multibyte_length(p + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace qv
