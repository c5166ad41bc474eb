/*
 * Builds the report's opening line from a ConservedGroup, then runs the plain contig scan with
 * that line as its report head, so regions and the region FASTA match a plain run.
 */
#include "regions/conserved_report.hpp"

#include <charconv>

#include "regions/contig_scan.hpp"
#include "runtime/message_fill.hpp"

namespace qv {

namespace {

// The shortest decimal that reads back as the fraction: "0.8", "1".
std::string shortest(double value) {
  char text[64];
  // With no format or precision, std::to_chars writes the shortest form that parses back to the
  // same double, so 0.8 prints as "0.8".
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

}  // namespace

std::string conserved_report_line(const ConservedGroup& group) {
  using std::to_string;
  // Any strands value other than Both prints as "forward strand".
  return fill("# CONSERVED IN: {}  |  files: {}  |  min-conserved: {} (at least {} files, either strand)  |  "
              "neighbours: {}\n\n",
              {group.folder, to_string(group.files), shortest(group.fraction), to_string(group.required),
               group.neighbour_strands == Strands::Both ? "both strands" : "forward strand"});
}

IoResult<std::vector<ContigRegions>> scan_conserved_contigs(const std::string& reference_path,
                                                            const KmerSet& conserved, std::size_t k,
                                                            std::size_t min_region_length,
                                                            const std::string& regions_output_path,
                                                            const std::string& fasta_output_path,
                                                            const ConservedGroup& group, StopSource* stop,
                                                            GzipInput gzip) {
  // The line is never empty, so it is written before the first contig and stays only if the scan
  // commits.
  return process_reference_contigs(reference_path, conserved, k, min_region_length, regions_output_path,
                                   fasta_output_path, stop, gzip, conserved_report_line(group));
}

}  // namespace qv
