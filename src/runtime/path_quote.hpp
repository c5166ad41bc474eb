#pragma once
// Paths in messages, written as a quoted string literal so that odd bytes in
// a file name cannot garble or forge terminal output.

#include <string>
#include <string_view>

namespace qv {

// The path between double quotes: \" and \\ escaped; \t \r \n; other control
// and non-printable characters as \u{hex}; each byte that is not part of
// valid UTF-8 as \xHH.
std::string quoted_path(std::string_view path);

}  // namespace qv
