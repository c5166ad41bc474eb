#pragma once
// The sites of oligos in a target record, on both strands: the patterns the
// lanes search (an oligo's own letters for its forward-strand sites, its
// reverse complement for the reverse strand, both read along the record's
// forward strand) and each run of ends turned into a site with its
// alignment.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "specificity/iupac_codes.hpp"
#include "specificity/product_settings.hpp"
#include "specificity/site_lanes.hpp"

namespace qv {

// The pattern of `letters` (IUPAC codes, at most kMaxSiteOligo) with its limit.
SitePattern site_pattern(std::string_view letters, std::size_t limit, TargetAmbiguity ambiguity);

struct PrimerSite {
  bool reverse = false;        // on the reverse strand
  std::size_t start = 0;       // forward-strand positions in the record, end exclusive
  std::size_t end = 0;
  std::size_t edits = 0;
  std::size_t ambiguous = 0;   // target bytes within the site that stand for more than one base
  std::size_t matched_3prime = 0;  // the oligo's last letters that match in a row
  // Both 5'->3' on the oligo's own strand, in plain bases (an IUPAC letter as
  // the base it meets, an ambiguous target byte as the base it counts as),
  // for a thermodynamic model of the duplex.
  std::string oligo_bases;
  std::string site_bases;
  friend bool operator==(const PrimerSite&, const PrimerSite&) = default;
};

// The site of `run` (a run of ends of `pattern`, the oligo's letters or their
// reverse complement as `reverse` says) in `text`, a whole record.
PrimerSite site_of(const SiteRun& run, std::span<const BaseSet> pattern, bool reverse, std::string_view text,
                   std::size_t limit, TargetAmbiguity ambiguity);

// Whether a site counts under the settings: its 3' letters match as asked,
// and no more of its target bytes are ambiguous than edits are allowed (a
// run of N, an assembly's gap, is no binding place).
bool site_counts(const PrimerSite& site, const ProductSettings& settings);

}  // namespace qv
