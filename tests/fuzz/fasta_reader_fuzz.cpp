/*
 * A libFuzzer entry point that runs each input through check_fasta_reader and aborts with the
 * report when reader and model disagree.
 */
#include <cstdio>
#include <cstdlib>

#include "fasta_reader_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = qv::fuzz::check_fasta_reader(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "mismatch:\n%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
