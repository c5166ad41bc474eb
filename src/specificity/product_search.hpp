#pragma once
// The products of primer pairs in target genomes, found primer-first as a
// PCR finds them: every site of every oligo on both strands of every target
// record (primer_sites), and every pair of sites that face each other close
// enough to amplify. Targets are read file by file (target_stream), so
// memory follows a group of files and the products, never the folder.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/io_error.hpp"
#include "runtime/progress.hpp"
#include "runtime/stop.hpp"
#include "seqio/gzip_input.hpp"
#include "seqio/rereadable_input.hpp"
#include "specificity/primer_sites.hpp"
#include "specificity/product_settings.hpp"

namespace qv {

// The oligos of one candidate, 5'->3' in IUPAC letters; the probe may be
// empty. Each holds 1 to kMaxSiteOligo letters.
struct OligoSet {
  std::string left;
  std::string right;
  std::string probe;
};

enum class OligoRole : std::uint8_t { Left = 0, Right = 1, Probe = 2 };

// A forward-strand site of either primer upstream of a reverse-strand site of
// either primer on one record.
struct Product {
  std::size_t candidate = 0;
  std::size_t file = 0;          // index in the search's files
  std::size_t record = 0;        // index of the record in its file
  std::string target;            // the record's header line, as read
  std::size_t start = 0;         // forward-strand positions, end exclusive
  std::size_t end = 0;
  OligoRole fwd_oligo = OligoRole::Left;
  OligoRole rev_oligo = OligoRole::Right;
  PrimerSite fwd;
  PrimerSite rev;
  // Fewest edits of a probe site within the product on either strand; -1
  // when the candidate has no probe or no site of it lies within.
  long probe_edits = -1;
  friend bool operator==(const Product&, const Product&) = default;
};

// The products of one candidate's sites on one record, in order of start,
// then end, then the forward and reverse oligos: `sites[role]` holds the
// sites of each oligo (left, right, probe).
std::vector<Product> pair_sites(const std::vector<PrimerSite> (&sites)[3], std::size_t max_product);

// Why a set of oligos cannot be searched, or nothing.
std::optional<std::string> oligo_problem(const std::vector<OligoSet>& oligos);

struct ProductSearch {
  std::vector<Product> products;  // by candidate, file, record, then as pair_sites orders them
  std::size_t records = 0;
};

// Every product of every candidate in the records of `files`, read in order.
// `bar` (may be null) advances by one per file. The first read error fails
// it, naming its file; so does an oligo that cannot be searched (before any
// file is read).
IoResult<ProductSearch> find_products(const std::vector<OligoSet>& oligos, const std::vector<RereadableInput>& files,
                                      const ProductSettings& settings, Progress* bar, StopSource* stop,
                                      GzipInput gzip);

}  // namespace qv
