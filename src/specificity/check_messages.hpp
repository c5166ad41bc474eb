#pragma once
// Every line and bar that the specificity check shows, for the single-machine
// check and for a check whose targets are read elsewhere, so that both print
// the same lines.

#include <cstddef>
#include <vector>

#include "runtime/progress.hpp"
#include "specificity/primer_types.hpp"

namespace qv {

// "Loaded N target sequence(s) from disk".
void print_targets_loaded(std::size_t targets);
// The "[3/3] Specificity check" line.
void print_check_header(std::size_t candidates, std::size_t targets);
// The bar of candidates checked.
Progress check_bar(std::size_t candidates);
// The bar of target files checked, for checks whose targets are read elsewhere.
Progress check_files_bar(std::size_t files);
// The bar of target files searched for products.
Progress product_files_bar(std::size_t files);
// The closing counts per tag.
void print_check_summary(const std::vector<PrimerSpecificityResult>& results);

}  // namespace qv
