#pragma once
// The report of a conserved run: the plain report, after one line that names
// the group it was conserved in. The region FASTA file is the plain one.

#include <cstddef>
#include <string>
#include <vector>

#include "regions/contig_regions.hpp"
#include "regions/kmer_set.hpp"
#include "regions/reference_kmers.hpp"
#include "runtime/io_error.hpp"
#include "runtime/stop.hpp"
#include "seqio/gzip_input.hpp"

namespace qv {

struct ConservedGroup {
  std::string folder;  // as the caller named it
  std::size_t files = 0;
  double fraction = 1.0;
  std::size_t required = 0;  // files that must hold a k-mer
  Strands neighbour_strands = Strands::Forward;
};

// "# CONSERVED IN: <folder>  |  files: N  |  min-conserved: F (at least R
// files, either strand)  |  neighbours: forward strand", then an empty line.
std::string conserved_report_line(const ConservedGroup& group);

// The contig scan of process_reference_contigs, the report opening with
// conserved_report_line(group).
IoResult<std::vector<ContigRegions>> scan_conserved_contigs(const std::string& reference_path,
                                                            const KmerSet& conserved, std::size_t k,
                                                            std::size_t min_region_length,
                                                            const std::string& regions_output_path,
                                                            const std::string& fasta_output_path,
                                                            const ConservedGroup& group, StopSource* stop = nullptr,
                                                            GzipInput gzip = GzipInput::AsText);

}  // namespace qv
