/*
 * Renders a double as fixed-point text through std::to_chars, which ignores the locale, with fixed
 * words for NaN and the infinities.
 */
#include "boundary/quorvex/float_format.hpp"

#include <charconv>
#include <cmath>

#include "runtime/panic.hpp"

namespace qv::py {

std::string fixed_decimals(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The longest finite double has 309 integer digits.
  char buffer[512];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // With 309 integer digits, a sign and a point, a large value asking for more than 201 decimals
  // can overflow the 512 bytes, and that panics.
  if (error != std::errc{}) qv::panic("a float does not fit its text buffer");
  return std::string(buffer, end);
}

}  // namespace qv::py
