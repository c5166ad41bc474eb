#pragma once
// UTF-8 validation of raw input bytes.

#include <cstddef>
#include <string_view>

namespace qv {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence at the end.
bool is_valid_utf8(std::string_view bytes);

// True when no byte of `bytes` has its high bit set.
bool is_ascii(std::string_view bytes);

}  // namespace qv
