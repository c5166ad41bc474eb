#pragma once
// Fixed-point text of a double with a set number of decimals, rounded from
// the exact binary value with ties to even; "NaN", "inf", "-inf" for the
// special values and a "-" kept on negative zero. Independent of the locale.

#include <string>

namespace qv::py {

std::string fixed_decimals(double value, int decimals);

}  // namespace qv::py
