// The site kernels with 256-bit vectors: eight 32-bit lanes or four 64-bit
// ones. Only this file is compiled for AVX2; it is called only when the
// processor has it.
#include "specificity/site_lanes_job.hpp"

#include <cstdint>
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

#include "specificity/site_lanes_kernel.hpp"

namespace qv {

namespace {
struct Avx2x32 {
  static constexpr std::size_t kLanes = kSiteLanes256x32;
  static constexpr int kBits = 32;
  using E = std::uint32_t;
  using SE = std::int32_t;
  typedef std::uint32_t U __attribute__((vector_size(32)));
  typedef std::int32_t S __attribute__((vector_size(32)));
  static unsigned le_mask(S a, S b) {
    const S le = a <= b;
    return static_cast<unsigned>(_mm256_movemask_ps(reinterpret_cast<__m256>(le)));
  }
};
struct Avx2x64 {
  static constexpr std::size_t kLanes = kSiteLanes256x64;
  static constexpr int kBits = 64;
  using E = std::uint64_t;
  using SE = std::int64_t;
  typedef std::uint64_t U __attribute__((vector_size(32)));
  typedef std::int64_t S __attribute__((vector_size(32)));
  static unsigned le_mask(S a, S b) {
    const S le = a <= b;
    return static_cast<unsigned>(_mm256_movemask_pd(reinterpret_cast<__m256d>(le)));
  }
};
}  // namespace

void scan_sites_avx2_32(SiteLaneJob& job) { scan_sites<Avx2x32>(job); }
void scan_sites_avx2_64(SiteLaneJob& job) { scan_sites<Avx2x64>(job); }

}  // namespace qv

#pragma GCC pop_options
