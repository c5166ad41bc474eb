#pragma once
// How many files of a conserved group must hold a k-mer: ceil(fraction x
// files), with the fraction read as the decimal it was written as.

#include <cstddef>

namespace qv {

// Requires 0 < fraction <= 1 and files >= 1. The fraction is taken at the
// shortest decimal that reads back as the same double ("0.7", not
// 0.69999999999999996), so that 0.7 of 10 files is 7 files, not 8.
std::size_t required_files(double fraction, std::size_t files);

// True for a fraction in (0, 1].
bool valid_fraction(double fraction);

}  // namespace qv
