#include "specificity/site_alignment.hpp"

#include <algorithm>
#include <vector>

namespace qv {

namespace {

// Cells of an (m + 1) x (w + 1) table.
class Table {
 public:
  Table(std::size_t m, std::size_t w) : w_(w), cells_((m + 1) * (w + 1), 0) {}
  std::size_t& at(std::size_t i, std::size_t j) { return cells_[i * (w_ + 1) + j]; }

 private:
  std::size_t w_;
  std::vector<std::size_t> cells_;
};

// A cell's cost: edits first, then the gaps among them, so that of two
// alignments with as many edits the one with fewer inserted or deleted
// bases wins (a mismatch is the likelier event than a bulge).
constexpr std::size_t kEdit = 256;
constexpr std::size_t kGap = kEdit + 1;

}  // namespace

SiteAlignment align_site(std::span<const BaseSet> pattern, std::string_view window, TargetAmbiguity ambiguity,
                         bool three_prime_last) {
  const std::size_t m = pattern.size(), w = window.size();
  const auto match = [&](std::size_t i, std::size_t j) {
    return (pattern[i] & target_set(window[j], ambiguity)) != 0;
  };
  SiteAlignment out;
  Table d(m, w);
  if (three_prime_last) {
    // Prefixes, any start free: d(i, j) aligns pattern[0, i) to a suffix of
    // window[0, j). The traceback runs from the 3' end and takes a match first.
    for (std::size_t i = 1; i <= m; ++i) d.at(i, 0) = i * kGap;
    for (std::size_t i = 1; i <= m; ++i)
      for (std::size_t j = 1; j <= w; ++j)
        d.at(i, j) = std::min({d.at(i - 1, j - 1) + (match(i - 1, j - 1) ? 0 : kEdit), d.at(i - 1, j) + kGap,
                               d.at(i, j - 1) + kGap});
    out.distance = d.at(m, w) / kEdit;
    out.gaps = d.at(m, w) % kEdit;
    std::size_t i = m, j = w;
    while (i > 0) {
      if (j > 0 && match(i - 1, j - 1) && d.at(i, j) == d.at(i - 1, j - 1)) {
        out.ops.push_back('='), --i, --j;
      } else if (j > 0 && d.at(i, j) == d.at(i - 1, j - 1) + kEdit) {
        out.ops.push_back('X'), --i, --j;
      } else if (d.at(i, j) == d.at(i - 1, j) + kGap) {
        out.ops.push_back('D'), --i;
      } else {
        out.ops.push_back('I'), --j;
      }
    }
    out.start = j;
    std::reverse(out.ops.begin(), out.ops.end());
    return out;
  }
  // Suffixes, the end fixed: d(i, j) aligns pattern[i, m) to window[j, w).
  // The start is free; the traceback runs from the 3' end (the pattern's
  // first letter) and takes a match first.
  for (std::size_t j = 0; j < w; ++j) d.at(m, j) = (w - j) * kGap;
  for (std::size_t i = m; i-- > 0;) {
    d.at(i, w) = (m - i) * kGap;
    for (std::size_t j = w; j-- > 0;)
      d.at(i, j) = std::min({d.at(i + 1, j + 1) + (match(i, j) ? 0 : kEdit), d.at(i + 1, j) + kGap,
                             d.at(i, j + 1) + kGap});
  }
  // The start: the lowest cost, then a match at the 3' letter, then the
  // shortest site.
  std::size_t start = w;
  for (std::size_t j = w + 1; j-- > 0;) {
    if (d.at(0, j) < d.at(0, start)) {
      start = j;
    } else if (d.at(0, j) == d.at(0, start)) {
      const bool here = j < w && match(0, j), there = start < w && match(0, start);
      if (here && !there) start = j;
    }
  }
  out.start = start;
  out.distance = d.at(0, start) / kEdit;
  out.gaps = d.at(0, start) % kEdit;
  std::size_t i = 0, j = start;
  while (i < m || j < w) {
    if (i < m && j < w && match(i, j) && d.at(i, j) == d.at(i + 1, j + 1)) {
      out.ops.push_back('='), ++i, ++j;
    } else if (i < m && j < w && d.at(i, j) == d.at(i + 1, j + 1) + kEdit) {
      out.ops.push_back('X'), ++i, ++j;
    } else if (i < m && d.at(i, j) == d.at(i + 1, j) + kGap) {
      out.ops.push_back('D'), ++i;
    } else {
      out.ops.push_back('I'), ++j;
    }
  }
  return out;
}

}  // namespace qv
