// The site kernels with 512-bit vectors: sixteen 32-bit lanes or eight
// 64-bit ones. Only this file is compiled for AVX-512; it is called only
// when the processor has it.
#include "specificity/site_lanes_job.hpp"

#include <cstdint>
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx512f")

#include "specificity/site_lanes_kernel.hpp"

namespace qv {

namespace {
struct Avx512x32 {
  static constexpr std::size_t kLanes = kSiteLanes512x32;
  static constexpr int kBits = 32;
  using E = std::uint32_t;
  using SE = std::int32_t;
  typedef std::uint32_t U __attribute__((vector_size(64)));
  typedef std::int32_t S __attribute__((vector_size(64)));
  static unsigned le_mask(S a, S b) {
    return _mm512_cmple_epi32_mask(reinterpret_cast<__m512i>(a), reinterpret_cast<__m512i>(b));
  }
};
struct Avx512x64 {
  static constexpr std::size_t kLanes = kSiteLanes512x64;
  static constexpr int kBits = 64;
  using E = std::uint64_t;
  using SE = std::int64_t;
  typedef std::uint64_t U __attribute__((vector_size(64)));
  typedef std::int64_t S __attribute__((vector_size(64)));
  static unsigned le_mask(S a, S b) {
    return _mm512_cmple_epi64_mask(reinterpret_cast<__m512i>(a), reinterpret_cast<__m512i>(b));
  }
};
}  // namespace

void scan_sites_avx512_32(SiteLaneJob& job) { scan_sites<Avx512x32>(job); }
void scan_sites_avx512_64(SiteLaneJob& job) { scan_sites<Avx512x64>(job); }

}  // namespace qv

#pragma GCC pop_options
