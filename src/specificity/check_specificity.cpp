#include "specificity/check_specificity.hpp"

namespace qv {

// Placeholder until the stages land.
IoResult<std::vector<PrimerSpecificityResult>> check_specificity(CheckSpecificityArgs) {
  return std::unexpected(IoError::other("check_specificity: not built yet"));
}

}  // namespace qv
