#pragma once
// Refusing output paths that would overwrite the reference or each other.

#include <string>

#include "runtime/io_error.hpp"

namespace qv {

// Fails (IoError::other, naming the path) when either output path names the
// same file as the reference, or both output paths name one file. Creating
// such an output would truncate the user's genome, or make the two outputs
// overwrite each other. Paths that cannot be resolved are left to the
// creation step, which reports its own error.
IoStatus check_output_paths(const std::string& reference_path, const std::string& report_path,
                            const std::string& fasta_path);

}  // namespace qv
