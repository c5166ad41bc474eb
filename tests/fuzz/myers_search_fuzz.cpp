/*
 * A libFuzzer entry point that runs each input through check_myers_search and aborts with the
 * report when search and recurrence disagree.
 */
#include <cstdio>
#include <cstdlib>

#include "myers_search_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = qv::fuzz::check_myers_search(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "mismatch:\n%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
