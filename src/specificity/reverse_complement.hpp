#pragma once

#include <string>
#include <string_view>

namespace qv {

// Reads `text` as UTF-8 (each invalid or cut-off byte sequence becoming
// U+FFFD), reverses its characters and complements A/C/G/T in either case to
// upper-case T/G/C/A. Every other character, N and IUPAC codes included, is
// kept as it is.
std::string reverse_complement(std::string_view text);

}  // namespace qv
