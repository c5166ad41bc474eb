#include "specificity/product_search.hpp"

#include <algorithm>
#include <mutex>
#include <tuple>

#include "runtime/pool.hpp"
#include "specificity/target_stream.hpp"

namespace qv {

namespace {

// Records longer than this are searched in slices, so that one long
// chromosome keeps every worker busy.
constexpr std::size_t kSliceBases = std::size_t{1} << 20;

// What each searched pattern stands for: index p is candidate p / 6, oligo
// (p / 2) % 3, the reverse strand when p is odd. A missing probe has no
// pattern: its index is skipped.
struct PatternTable {
  std::vector<SitePattern> patterns;
  std::vector<std::size_t> index;            // pattern -> p
  std::vector<std::vector<BaseSet>> letters;  // pattern -> its letters as base sets

  PatternTable(const std::vector<OligoSet>& oligos, const ProductSettings& settings) {
    for (std::size_t c = 0; c < oligos.size(); ++c) {
      const std::string* roles[3] = {&oligos[c].left, &oligos[c].right, &oligos[c].probe};
      for (std::size_t o = 0; o < 3; ++o) {
        if (roles[o]->empty()) continue;
        const std::string reverse = reverse_complement_codes(*roles[o]);
        for (std::size_t strand = 0; strand < 2; ++strand) {
          const std::string& text = strand ? reverse : *roles[o];
          patterns.push_back(site_pattern(text, settings.max_edits, settings.target_ambiguity));
          index.push_back((c * 3 + o) * 2 + strand);
          std::vector<BaseSet> sets(text.size());
          for (std::size_t i = 0; i < text.size(); ++i) sets[i] = base_set(text[i]);
          letters.push_back(std::move(sets));
        }
      }
    }
  }

  std::size_t longest() const {
    std::size_t m = 0;
    for (const SitePattern& p : patterns) m = std::max(m, p.length);
    return m;
  }
};

// A slice of one record: ends in [from, to) are reported, the text before
// `from` warms the columns up.
struct Slice {
  std::size_t record;
  std::size_t from;
  std::size_t to;
};

// The sites of every pattern in every record of a group: each slice scanned
// against every pattern on the pool, the runs of a record joined across
// slices, then aligned.
std::vector<std::vector<std::vector<PrimerSite>>> group_sites(const PatternTable& table, const TargetGroup& group,
                                                              const ProductSettings& settings, LaneIsa isa,
                                                              StopSource* stop) {
  const std::size_t warm = table.longest() + settings.max_edits + 1;
  std::vector<Slice> slices;
  for (std::size_t r = 0; r < group.records.size(); ++r) {
    const std::size_t n = group.records[r].sequence.size();
    for (std::size_t from = 0; from < n; from += kSliceBases) slices.push_back({r, from, std::min(n, from + kSliceBases)});
  }
  std::vector<std::vector<SiteRun>> slice_runs(slices.size());
  pool::parallel_for(slices.size(), [&](std::size_t s) {
    if (stop_requested(stop)) return;
    const Slice& slice = slices[s];
    const std::string& text = group.records[slice.record].sequence;
    const std::size_t begin = slice.from > warm ? slice.from - warm : 0;
    std::vector<SiteRun> runs;
    site_runs(table.patterns, std::string_view(text).substr(begin, slice.to - begin), slice.from - begin, isa, runs);
    for (SiteRun& run : runs) {
      run.first_end += begin;
      run.last_end += begin;
      run.best_end += begin;
    }
    slice_runs[s] = std::move(runs);
  }, stop);
  // Per record: the runs of each pattern in end order, joined where a slice
  // boundary cut one; then each run's site.
  std::vector<std::vector<std::vector<PrimerSite>>> sites(group.records.size());
  std::vector<std::vector<SiteRun>> record_runs(group.records.size());
  for (std::size_t s = 0; s < slices.size(); ++s) {
    auto& runs = record_runs[slices[s].record];
    runs.insert(runs.end(), slice_runs[s].begin(), slice_runs[s].end());
  }
  pool::parallel_for(group.records.size(), [&](std::size_t r) {
    if (stop_requested(stop)) return;
    std::vector<SiteRun>& runs = record_runs[r];
    std::sort(runs.begin(), runs.end(), [](const SiteRun& a, const SiteRun& b) {
      return std::tie(a.pattern, a.first_end) < std::tie(b.pattern, b.first_end);
    });
    std::vector<SiteRun> joined;
    for (const SiteRun& run : runs)
      if (joined.empty() || !join_runs(joined.back(), run)) joined.push_back(run);
    auto& out = sites[r];
    out.assign(table.patterns.size(), {});
    for (const SiteRun& run : joined) {
      const std::size_t p = run.pattern;
      PrimerSite site = site_of(run, table.letters[p], table.index[p] % 2 == 1, group.records[r].sequence,
                                settings.max_edits, settings.target_ambiguity);
      if (site_counts(site, settings)) out[p].push_back(std::move(site));
    }
  }, stop);
  return sites;
}

}  // namespace

std::vector<Product> pair_sites(const std::vector<PrimerSite> (&sites)[3], std::size_t max_product) {
  std::vector<std::pair<OligoRole, const PrimerSite*>> forward, reverse;
  for (std::size_t o = 0; o < 2; ++o)
    for (const PrimerSite& s : sites[o]) (s.reverse ? reverse : forward).emplace_back(static_cast<OligoRole>(o), &s);
  std::vector<Product> products;
  for (const auto& [fo, f] : forward) {
    for (const auto& [ro, r] : reverse) {
      // Facing: the reverse site neither starts nor ends before the forward
      // one, and the product fits the limit.
      if (r->start < f->start || r->end < f->end || r->end - f->start > max_product) continue;
      Product p;
      p.start = f->start;
      p.end = r->end;
      p.fwd_oligo = fo;
      p.rev_oligo = ro;
      p.fwd = *f;
      p.rev = *r;
      for (const PrimerSite& probe : sites[2])
        if (probe.start >= p.start && probe.end <= p.end &&
            (p.probe_edits < 0 || static_cast<long>(probe.edits) < p.probe_edits))
          p.probe_edits = static_cast<long>(probe.edits);
      products.push_back(std::move(p));
    }
  }
  std::sort(products.begin(), products.end(), [](const Product& a, const Product& b) {
    return std::tie(a.start, a.end, a.fwd_oligo, a.rev_oligo) < std::tie(b.start, b.end, b.fwd_oligo, b.rev_oligo);
  });
  return products;
}

std::optional<std::string> oligo_problem(const std::vector<OligoSet>& oligos) {
  for (const OligoSet& o : oligos) {
    for (const std::string* letters : {&o.left, &o.right, &o.probe}) {
      if (letters->size() > kMaxSiteOligo)
        return "an oligo of " + std::to_string(letters->size()) + " letters is longer than the " +
               std::to_string(kMaxSiteOligo) + " the site search takes";
      for (const char c : *letters)
        if (base_set(c) == 0) return std::string("an oligo holds '") + c + "', which is no IUPAC nucleotide code";
    }
    if (o.left.empty() || o.right.empty()) return std::string("a primer is empty");
  }
  return std::nullopt;
}

IoResult<ProductSearch> find_products(const std::vector<OligoSet>& oligos, const std::vector<RereadableInput>& files,
                                      const ProductSettings& settings, Progress* bar, StopSource* stop,
                                      GzipInput gzip) {
  if (auto problem = oligo_problem(oligos)) return std::unexpected(IoError::other(*problem));
  const PatternTable table(oligos, settings);
  const LaneIsa isa = best_lane_isa();
  ProductSearch out;
  TargetGroups groups(files, kTargetGroupBases, gzip, stop);
  std::size_t files_shown = 0;
  std::vector<std::size_t> record_in_file;
  while (true) {
    auto next = groups.next();
    if (!next) return std::unexpected(std::move(next.error()));
    if (!*next) break;
    const TargetGroup& group = **next;
    out.records += group.records.size();
    const auto sites = group_sites(table, group, settings, isa, stop);
    if (stop_requested(stop)) break;
    // Index of each record within its file (a group holds whole files).
    record_in_file.assign(group.records.size(), 0);
    for (std::size_t r = 1; r < group.records.size(); ++r)
      if (group.file_of[r] == group.file_of[r - 1]) record_in_file[r] = record_in_file[r - 1] + 1;
    std::vector<std::vector<Product>> per_candidate(oligos.size());
    for (std::size_t r = 0; r < group.records.size(); ++r) {
      for (std::size_t p = 0; p < table.patterns.size();) {
        const std::size_t c = table.index[p] / 6;
        std::vector<PrimerSite> roles[3];
        for (; p < table.patterns.size() && table.index[p] / 6 == c; ++p) {
          const auto& found = sites[r][p];
          auto& into = roles[(table.index[p] / 2) % 3];
          into.insert(into.end(), found.begin(), found.end());
        }
        for (auto& role : roles)
          std::sort(role.begin(), role.end(), [](const PrimerSite& a, const PrimerSite& b) {
            return std::tie(a.start, a.end, a.reverse) < std::tie(b.start, b.end, b.reverse);
          });
        for (Product& product : pair_sites(roles, settings.max_product)) {
          product.candidate = c;
          product.file = group.file_of[r];
          product.record = record_in_file[r];
          product.target = group.records[r].header;
          per_candidate[c].push_back(std::move(product));
        }
      }
    }
    for (auto& products : per_candidate)
      for (Product& p : products) out.products.push_back(std::move(p));
    if (bar) {
      bar->inc(group.files_done - files_shown);
      files_shown = group.files_done;
    }
  }
  // Groups come in file order; within one, candidates came first: the final
  // order is by candidate, then file, record and position.
  std::stable_sort(out.products.begin(), out.products.end(), [](const Product& a, const Product& b) {
    return std::tie(a.candidate, a.file, a.record) < std::tie(b.candidate, b.file, b.record);
  });
  return out;
}

}  // namespace qv
