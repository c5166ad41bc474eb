/*
 * Gives each specificity tag its text form, the enum member's own name.
 */
#include "specificity/primer_types.hpp"

namespace qv {

const char* tag_name(SpecificityTag tag) {
  switch (tag) {
    case SpecificityTag::Specific_LowGlobalSim: return "Specific_LowGlobalSim";
    case SpecificityTag::NonSpecific_Amplification: return "NonSpecific_Amplification";
    case SpecificityTag::Specific_PositionalMismatches: return "Specific_PositionalMismatches";
  }
  // A value outside the three members leaves the switch and reads as the first tag's name.
  return "Specific_LowGlobalSim";
}

}  // namespace qv
