// The site kernel with eight 64-bit lanes. Only this file is compiled for
// AVX-512; it is called only when the processor has it.
#include "specificity/site_lanes_job.hpp"

#include <cstdint>
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx512f")

#include "specificity/site_lanes_kernel.hpp"

namespace qv {

namespace {
struct Avx512 {
  static constexpr std::size_t kLanes = 8;
  typedef std::uint64_t U __attribute__((vector_size(64)));
  typedef std::int64_t S __attribute__((vector_size(64)));
  static unsigned le_mask(S a, S b) {
    return _mm512_cmple_epi64_mask(reinterpret_cast<__m512i>(a), reinterpret_cast<__m512i>(b));
  }
};
}  // namespace

void scan_sites_avx512(SiteLaneJob& job) { scan_sites<Avx512>(job); }

}  // namespace qv

#pragma GCC pop_options
