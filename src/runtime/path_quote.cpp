#include "runtime/path_quote.hpp"

#include <cstdint>
#include <cstdio>

namespace qv {

namespace {

struct Range {
  char32_t lo, hi;
};

// Code points shown escaped although they are valid: controls, format
// characters, separators other than the plain space, private use,
// non-characters and the common combining marks (which would attach to the
// quote or the previous character and hide what the name really holds).
constexpr Range kHidden[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00A0, 0x00A0},   {0x00AD, 0x00AD},
    {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x1680, 0x1680},   {0x180E, 0x180E},
    {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},   {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x206F},   {0x20D0, 0x20FF},   {0x3000, 0x3000},   {0xE000, 0xF8FF},
    {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},   {0xFFF0, 0xFFFB},
    {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    {0xF0000, 0x10FFFF},
};

bool hidden(char32_t c) {
  for (const Range& r : kHidden)
    if (c >= r.lo && c <= r.hi) return true;
  // The last two code points of every plane are non-characters.
  return (c & 0xFFFE) == 0xFFFE;
}

// Length of the valid UTF-8 sequence at s[i] and its code point, or 0.
std::size_t decode(std::string_view s, std::size_t i, char32_t& out) {
  const auto b = [&](std::size_t j) { return static_cast<unsigned char>(s[j]); };
  const unsigned char lead = b(i);
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead < 0x80) {
    out = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    out = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    out = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    out = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t j = 1; j < len; ++j) {
    const unsigned char c = b(i + j);
    if (j == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return 0;
    out = (out << 6) | (c & 0x3F);
  }
  return len;
}

}  // namespace

std::string quoted_path(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < path.size();) {
    char32_t c;
    const std::size_t len = decode(path, i, c);
    if (len == 0) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(path[i])));
      out += hex;
      ++i;
      continue;
    }
    switch (c) {
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      default:
        if (hidden(c)) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
          out += hex;
        } else
          out.append(path.substr(i, len));
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace qv
