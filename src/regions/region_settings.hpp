#pragma once
// What a caller chooses for a region search, as one value, and for the group
// of a conserved search: the same whether it comes from quorvex.process_seqs's
// arguments, the command's options or a cluster run. for_each_field lists
// every field once, under the name the Python settings value
// (quorvex_glue.RegionSettings, quorvex_glue.GroupSettings) gives it, so that
// the boundary reads them all by name and a test holds both lists together.

#include <cstddef>
#include <type_traits>

#include "regions/reference_kmers.hpp"

namespace qv {

struct RegionSettings {
  // The k-mer length, 0 to 32 (0: every record yields one empty region).
  std::size_t k = 0;
  // Pool size on the first configuration (0: the machine's).
  std::size_t num_threads = 0;
  // Shortest region reported.
  std::size_t min_region_length = 0;
  // Most copies a k-mer may have in the reference and stay a candidate.
  std::size_t max_abundance = 0;
  // The strands on which a neighbour's k-mer removes a candidate: Forward is
  // process_seqs's own matching.
  Strands neighbour_strands = Strands::Forward;
};

struct GroupSettings {
  // In (0, 1]: a k-mer stays when ceil(fraction x files) group files hold it.
  double min_conserved = 1.0;
};

// visit(name, field) for every field, in the order of the Python value.
template <class Settings, class Visit>
  requires std::is_same_v<std::remove_const_t<Settings>, RegionSettings>
void for_each_field(Settings& s, Visit&& visit) {
  visit("k", s.k);
  visit("num_threads", s.num_threads);
  visit("min_region_length", s.min_region_length);
  visit("max_abundance", s.max_abundance);
  visit("neighbour_strands", s.neighbour_strands);
}

template <class Settings, class Visit>
  requires std::is_same_v<std::remove_const_t<Settings>, GroupSettings>
void for_each_field(Settings& s, Visit&& visit) {
  visit("min_conserved", s.min_conserved);
}

}  // namespace qv
