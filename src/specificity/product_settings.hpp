#pragma once
// What a caller chooses for a product search, as one value (the Python side's
// quorvex_glue.ProductSettings): for_each_field lists every field once, under
// its Python name, so that the boundary reads them by name.

#include <cstddef>
#include <type_traits>

namespace qv {

// How a target byte that stands for more than one base (N, an IUPAC code)
// meets an oligo base. "Could this amplify a non-target?" takes the worst
// case, a match; "is this group genome detected?" takes the worst case for
// it, a mismatch.
enum class TargetAmbiguity { Match, Mismatch };

struct ProductSettings {
  // Most edits (substitutions, inserted or deleted bases) between an oligo
  // and one of its sites.
  std::size_t max_edits = 3;
  // The oligo's last bases that must match their site exactly (0: none).
  std::size_t exact_3prime = 0;
  // Longest product, from the first base of the forward site to the last of
  // the reverse one.
  std::size_t max_product = 2000;
  TargetAmbiguity target_ambiguity = TargetAmbiguity::Match;
  // Pool size on the first configuration (0: the machine's).
  std::size_t num_threads = 0;
};

template <class Settings, class Visit>
  requires std::is_same_v<std::remove_const_t<Settings>, ProductSettings>
void for_each_field(Settings& s, Visit&& visit) {
  visit("max_edits", s.max_edits);
  visit("exact_3prime", s.exact_3prime);
  visit("max_product", s.max_product);
  visit("target_ambiguity", s.target_ambiguity);
  visit("num_threads", s.num_threads);
}

}  // namespace qv
