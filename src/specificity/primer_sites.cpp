#include "specificity/primer_sites.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "specificity/site_alignment.hpp"

namespace qv {

SitePattern site_pattern(std::string_view letters, std::size_t limit, TargetAmbiguity ambiguity) {
  SitePattern p;
  p.length = letters.size();
  p.limit = limit;
  for (std::size_t c = 0; c < 256; ++c) {
    const BaseSet text = target_set(static_cast<char>(c), ambiguity);
    std::uint64_t rows = 0;
    for (std::size_t i = 0; i < letters.size(); ++i)
      if (base_set(letters[i]) & text) rows |= std::uint64_t{1} << i;
    p.masks[c] = rows;
  }
  return p;
}

namespace {

// A plain base standing for a target byte that faces no oligo letter, or
// that an oligo letter does not match.
char text_base(BaseSet text, BaseSet avoid) {
  if (is_plain_base(text)) return first_base(text);
  const BaseSet other = static_cast<BaseSet>(15 & ~avoid);
  return first_base(other ? other : BaseSet{1});
}

}  // namespace

PrimerSite site_of(const SiteRun& run, std::span<const BaseSet> pattern, bool reverse, std::string_view text,
                   std::size_t limit, TargetAmbiguity ambiguity) {
  const std::size_t m = pattern.size();
  // The ends of a run are one binding place seen through alignments that
  // differ at an edge; the site is the end whose alignment has the fewest
  // edits, then gaps, then the most 3' matches (site_alignment.hpp). A long
  // run (a stretch of N) is read at its best end alone.
  const auto window_to = [&](std::size_t last) {
    const std::size_t end = last + 1;
    const std::size_t begin = end > m + limit ? end - (m + limit) : 0;
    return std::pair{begin, text.substr(begin, end - begin)};
  };
  const auto three_prime = [&](const SiteAlignment& a) {
    const auto is_match = [](char op) { return op == '='; };
    return reverse ? static_cast<std::size_t>(std::find_if_not(a.ops.begin(), a.ops.end(), is_match) - a.ops.begin())
                   : static_cast<std::size_t>(std::find_if_not(a.ops.rbegin(), a.ops.rend(), is_match) - a.ops.rbegin());
  };
  constexpr std::size_t kMaxEndsWeighed = 16;
  std::size_t first = run.first_end, last = run.last_end;
  if (last - first >= kMaxEndsWeighed) first = last = run.best_end;
  // Fewest edits, then gaps, then the most 3' matches; the first end on ties.
  const auto rank = [&](const SiteAlignment& x) {
    return std::tuple(x.distance, x.gaps, m - three_prime(x));
  };
  std::size_t end = first;
  SiteAlignment a = align_site(pattern, window_to(first).second, ambiguity, !reverse);
  for (std::size_t e = first + 1; e <= last; ++e) {
    SiteAlignment candidate = align_site(pattern, window_to(e).second, ambiguity, !reverse);
    if (rank(candidate) < rank(a)) {
      a = std::move(candidate);
      end = e;
    }
  }
  const auto [begin, window] = window_to(end);
  PrimerSite site;
  site.reverse = reverse;
  site.start = begin + a.start;
  site.end = end + 1;
  site.edits = a.distance;
  std::string oligo, target;
  std::size_t i = 0, j = a.start;
  for (const char op : a.ops) {
    const BaseSet p = op == 'I' ? BaseSet{0} : pattern[i];
    const BaseSet t = op == 'D' ? BaseSet{0} : base_set(window[j]);
    if (op != 'D' && !is_plain_base(t)) ++site.ambiguous;
    if (op == '=') {
      const char base = first_base(static_cast<BaseSet>(p & target_set(window[j], ambiguity)));
      oligo.push_back(base);
      target.push_back(base);
    } else {
      if (op != 'I') oligo.push_back(first_base(p));
      if (op != 'D') target.push_back(text_base(t, p));
    }
    if (op != 'I') ++i;
    if (op != 'D') ++j;
  }
  site.matched_3prime = three_prime(a);
  if (reverse) {
    site.oligo_bases = reverse_complement_codes(oligo);
    site.site_bases = reverse_complement_codes(target);
  } else {
    site.oligo_bases = std::move(oligo);
    site.site_bases = std::move(target);
  }
  return site;
}

bool site_counts(const PrimerSite& site, const ProductSettings& settings) {
  if (site.matched_3prime < settings.exact_3prime) return false;
  return settings.target_ambiguity == TargetAmbiguity::Mismatch || site.ambiguous <= settings.max_edits;
}

}  // namespace qv
