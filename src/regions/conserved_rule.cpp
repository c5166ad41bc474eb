#include "regions/conserved_rule.hpp"

#include <charconv>
#include <cstdint>

namespace qv {

bool valid_fraction(double fraction) { return fraction > 0.0 && fraction <= 1.0; }

std::size_t required_files(double fraction, std::size_t files) {
  if (fraction >= 1.0) return files;
  // "d.ddde-XX": the digits as an integer M and the fraction as M x 10^scale.
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, fraction, std::chars_format::scientific);
  std::uint64_t digits = 0;
  int count = 0;
  const char* p = text;
  for (; p != written.ptr && *p != 'e'; ++p) {
    if (*p == '.') continue;
    digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    ++count;
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+'), written.ptr, exponent);
  const int shift = (count - 1) - exponent;  // fraction = digits / 10^shift, shift > 0 below 1
  // digits < 10^17 and files < 2^64 keep the product below 10^37; a larger
  // denominator leaves a quotient in (0, 1), which rounds up to one file.
  if (shift > 37) return 1;
  unsigned __int128 denominator = 1;
  for (int i = 0; i < shift; ++i) denominator *= 10;
  const unsigned __int128 product = static_cast<unsigned __int128>(digits) * files;
  const auto needed = static_cast<std::size_t>((product + denominator - 1) / denominator);
  return needed == 0 ? 1 : needed;
}

}  // namespace qv
