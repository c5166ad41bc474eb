#pragma once
// Semiglobal alignment with affine gaps (Gotoh): the region is aligned end to
// end, the window's leading and trailing parts are free. Only the path is used
// downstream, so the tie-breaking rules are part of the contract. Bytes match
// only themselves: region and window come folded to one case (letter_case.hpp).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qv {

enum class AlignOp : std::uint8_t { Match, Mismatch, GapInRegion, GapInWindow };

struct Alignment {
  std::vector<AlignOp> ops;  // one per column, first column first
  std::size_t region_start = 0;  // always 0: the region is never clipped
  std::size_t window_start = 0;  // first window position used
  std::size_t window_end = 0;    // one past the last window position used
  std::int32_t score = 0;
};

inline constexpr std::int32_t kGapOpen = -1;
inline constexpr std::int32_t kGapExtend = -1;

inline std::int32_t dna_score(unsigned char a, unsigned char b) { return a == b ? 1 : -1; }

// Holds two score rows per layer and a traceback table of one flag byte per
// cell; the tables grow on demand and are never shrunk.
class SemiglobalAligner {
 public:
  SemiglobalAligner();
  Alignment align(std::string_view region, std::string_view window);

 private:
  std::vector<std::int32_t> s_prev_, s_cur_, p_prev_, p_cur_, q_prev_, q_cur_;
  std::vector<std::uint8_t> trace_;
};

// The calling thread's own aligner, created on its first use.
SemiglobalAligner& thread_aligner();

}  // namespace qv
