#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

// A candidate region with its designed primers.
struct PrimerCandidate {
  std::string header;
  std::string region_sequence;
  std::size_t start = 0;
  std::size_t end = 0;
  std::string left_primer_seq;
  std::string right_primer_seq;
  std::size_t left_primer_offset = 0;   // first base of the left primer
  std::size_t right_primer_offset = 0;  // last base of the right primer
};

enum class SpecificityTag : std::uint8_t {
  Specific_LowGlobalSim = 0,
  NonSpecific_Amplification = 1,
  Specific_PositionalMismatches = 2,
};

// The member name, the tag's only text form.
const char* tag_name(SpecificityTag tag);

struct PrimerSpecificityResult {
  std::string region_header;
  std::size_t region_start = 0;
  std::size_t region_end = 0;
  SpecificityTag tag = SpecificityTag::Specific_LowGlobalSim;
  double max_similarity = 0.0;
  std::string most_similar_target;
  double left_primer_penalty = 0.0;
  double right_primer_penalty = 0.0;
};

}  // namespace qv
