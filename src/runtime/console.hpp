#pragma once
// Whole-line messages on the process's standard output (file descriptor 1).

#include <string_view>

namespace qv {

// Writes `text` to file descriptor 1 in one go (retrying short writes).
void print_stdout(std::string_view text);

// Writes `text` to file descriptor 2 in one go.
void print_stderr(std::string_view text);

}  // namespace qv
