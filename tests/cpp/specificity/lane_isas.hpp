#pragma once
// The instruction sets of the lane kernels that this processor runs, the
// scalar one first: the tests hold each kernel to the same answers.

#include <vector>

#include "specificity/myers_lanes.hpp"

namespace qv {

inline std::vector<LaneIsa> supported_isas() {
  std::vector<LaneIsa> out;
  for (LaneIsa isa : {LaneIsa::Scalar, LaneIsa::Avx2, LaneIsa::Avx512})
    if (lane_isa_supported(isa)) out.push_back(isa);
  return out;
}

}  // namespace qv
