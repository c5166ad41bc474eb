// The site kernel with four 64-bit lanes. Only this file is compiled for
// AVX2; it is called only when the processor has it.
#include "specificity/site_lanes_job.hpp"

#include <cstdint>
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

#include "specificity/site_lanes_kernel.hpp"

namespace qv {

namespace {
struct Avx2 {
  static constexpr std::size_t kLanes = 4;
  typedef std::uint64_t U __attribute__((vector_size(32)));
  typedef std::int64_t S __attribute__((vector_size(32)));
  static unsigned le_mask(S a, S b) {
    const S le = a <= b;
    return static_cast<unsigned>(_mm256_movemask_pd(reinterpret_cast<__m256d>(le)));
  }
};
}  // namespace

void scan_sites_avx2(SiteLaneJob& job) { scan_sites<Avx2>(job); }

}  // namespace qv

#pragma GCC pop_options
