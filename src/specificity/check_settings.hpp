#pragma once
// What a caller chooses for a check, as one value: the same whether it comes
// from quorvex.check_specificity's arguments, the command's options or a task
// of a cluster run. for_each_field lists every field once, under the name the
// Python settings value (quorvex_glue.CheckSettings) gives it, so that the
// boundary reads them all by name and a test holds both lists together: a new
// setting is a member here, a line in for_each_field, and a field there.

#include <cstddef>
#include <type_traits>
#include <vector>

namespace qv {

struct CheckSettings {
  // Global similarity (percent) below which a region counts as specific.
  double similarity_threshold = 0.0;
  // Weighted mismatch penalty below which a primer binds.
  std::size_t local_mismatch_threshold = 0;
  // Six position weights; any other length means the defaults.
  std::vector<double> penalty_array;
  // Pool size on the first configuration (0: the machine's).
  std::size_t num_threads = 0;
};

// visit(name, field) for every field, in the order of the Python value.
template <class Settings, class Visit>
  requires std::is_same_v<std::remove_const_t<Settings>, CheckSettings>
void for_each_field(Settings& s, Visit&& visit) {
  visit("similarity_threshold", s.similarity_threshold);
  visit("local_mismatch_threshold", s.local_mismatch_threshold);
  visit("penalty_array", s.penalty_array);
  visit("num_threads", s.num_threads);
}

}  // namespace qv
