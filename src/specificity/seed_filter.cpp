/*
 * Searches only the given spans of a target for the best occurrence, tightening the distance bound
 * after each hit so that a later span must do strictly better.
 */
#include "specificity/seed_filter.hpp"


namespace qv {

std::optional<Occurrence> first_best_in_spans(const MyersPattern& pattern, std::string_view text,
                                              const std::vector<TextSpan>& spans, std::size_t k) {
  std::optional<Occurrence> held;
  for (const TextSpan& s : spans) {
    const std::optional<Occurrence> in =
        first_best_occurrence(pattern, text.substr(s.begin, s.end - s.begin), k);
    if (!in) continue;
    // The end is relative to the span, so adding its begin makes it a whole-text position.
    held = Occurrence{in->end + s.begin, in->distance};
    // A zero distance cannot be beaten; otherwise k drops one below it, so an equal later hit
    // never replaces the first.
    if (in->distance == 0) break;
    k = in->distance - 1;
  }
  return held;
}

}  // namespace qv
