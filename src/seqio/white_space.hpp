#pragma once
// Trimming by the Unicode White_Space set: U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
// The input must already be valid UTF-8.

#include <cstddef>
#include <string_view>

namespace qv {

namespace white_space_detail {

inline bool is_ascii_space(unsigned char c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }

// The multi-byte members, given their bytes after the lead byte.
inline bool is_two_byte_space(unsigned char b1) { return b1 == 0x85 || b1 == 0xA0; }
inline bool is_three_byte_space(unsigned char b0, unsigned char b1, unsigned char b2) {
  switch (b0) {
    case 0xE1: return b1 == 0x9A && b2 == 0x80;
    case 0xE2:
      if (b1 == 0x80) return b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF;
      return b1 == 0x81 && b2 == 0x9F;
    case 0xE3: return b1 == 0x80 && b2 == 0x80;
    default: return false;
  }
}

// Byte length of the white-space character that starts / ends `s`, or 0.
inline std::size_t space_at_front(const unsigned char* p, std::size_t n) {
  const unsigned char c = p[0];
  if (c < 0x80) return is_ascii_space(c) ? 1 : 0;
  if (c == 0xC2) return n >= 2 && is_two_byte_space(p[1]) ? 2 : 0;
  return n >= 3 && is_three_byte_space(c, p[1], p[2]) ? 3 : 0;
}
inline std::size_t space_at_back(const unsigned char* p, std::size_t n) {
  const unsigned char c = p[n - 1];
  if (c < 0x80) return is_ascii_space(c) ? 1 : 0;
  // C2 and E1..E3 are always lead bytes, so a match cannot start mid-character.
  if (n >= 2 && p[n - 2] == 0xC2) return is_two_byte_space(c) ? 2 : 0;
  return n >= 3 && is_three_byte_space(p[n - 3], p[n - 2], c) ? 3 : 0;
}

}  // namespace white_space_detail

// Number of bytes of white space at the start of `s`.
inline std::size_t leading_white_space(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t len = white_space_detail::space_at_front(p + i, s.size() - i);
    if (len == 0) break;
    i += len;
  }
  return i;
}

// Number of bytes of white space at the end of `s`.
inline std::size_t trailing_white_space(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  while (n > 0) {
    const std::size_t len = white_space_detail::space_at_back(p, n);
    if (len == 0) break;
    n -= len;
  }
  return s.size() - n;
}

inline std::string_view trim_white_space(std::string_view s) {
  s.remove_suffix(trailing_white_space(s));
  s.remove_prefix(leading_white_space(s));
  return s;
}

}  // namespace qv
