#pragma once
// Weighted penalty of one primer site, read off a region-to-window alignment.

#include <cstddef>
#include <span>

#include "specificity/check_specificity.hpp"
#include "specificity/semiglobal_aligner.hpp"

namespace qv {

struct SiteWalk {
  bool binding = false;
  double penalty = 0.0;
};

// The left primer's 3' end is the right end of its site: the last five
// positions get W[1]..W[5].
struct LeftSiteWeights {
  const PenaltyWeights& w;
  std::size_t primer_length;
  double operator()(std::size_t j) const {
    return j + 5 < primer_length ? w[0] : w[j + 6 - primer_length];
  }
};

// The right primer's 3' end is the left end of its site on this strand: the
// first positions get W[5], W[4], ... down to W[1].
struct RightSiteWeights {
  const PenaltyWeights& w;
  std::size_t site_length;
  double operator()(std::size_t j) const {
    const std::size_t r = site_length < 5 ? site_length : 5;
    return j < r ? w[5 - j] : w[0];
  }
};

// Walks the operations over the site [s0, s1), whose ends are region
// positions: p counts the region bases consumed, so that a gap anywhere before
// the site (an insertion or a deletion in the amplicon's interior) leaves the
// site where the primer lies. Inside the site, a mismatch and a site base the
// window lacks (GapInWindow) cost the weight of that base; a window base
// inserted into the site (GapInRegion) costs the weight of the site base it
// stands before, and one met as p reaches s0 counts as inside. The walk stops
// as soon as the penalty reaches `limit`; the site binds when the penalty stays
// strictly below it.
template <class Weight>
SiteWalk walk_site(std::span<const AlignOp> ops, std::size_t s0, std::size_t s1, double limit,
                   Weight weight) {
  std::size_t p = 0;  // region bases consumed
  std::size_t j = 0;  // site index, p - s0 inside the site
  double penalty = 0.0;
  bool inside = false;
  for (const AlignOp op : ops) {
    if (p >= s1) break;
    if (!inside && p >= s0) {
      inside = true;
      j = p - s0;
    }
    if (!inside) {
      if (op != AlignOp::GapInRegion) ++p;
      continue;
    }
    const double w = weight(j);
    switch (op) {
      case AlignOp::Match: ++p; ++j; break;
      case AlignOp::Mismatch:
      case AlignOp::GapInWindow: penalty += w; ++p; ++j; break;
      case AlignOp::GapInRegion: penalty += w; break;
    }
    if (penalty >= limit) return {false, penalty};
  }
  return {limit > penalty, penalty};
}

}  // namespace qv
