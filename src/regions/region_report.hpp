#pragma once
// The region report (text) and the region FASTA file, written contig by
// contig while the scan runs, and the lines that close the scan stage.

#include <cstddef>
#include <string>

#include "regions/contig_regions.hpp"
#include "regions/output_file.hpp"
#include "runtime/io_error.hpp"

namespace qv {

inline constexpr std::size_t kFastaLineWidth = 80;

// "HEADER: ...", "REGIONS: N exclusive regions found", one tab-indented line
// per region, then an empty line.
std::string format_report_block(const ContigRegions& contig);

// One record per region, ">{header}_region_{n}_{start}:{end}", sequence cut
// into lines of 80.
std::string format_fasta_records(const ContigRegions& contig);

// Both outputs of a scan; neither destination changes before commit(). Every
// error names the output it concerns.
class RegionOutputs {
 public:
  // The report first, then the FASTA file.
  static IoResult<RegionOutputs> create(const std::string& report_path, const std::string& fasta_path);

  // Text that opens the report, before the first contig's block.
  IoStatus write_report_head(std::string_view text);

  // The contig's report block, then its FASTA records.
  IoStatus write_contig(const ContigRegions& contig);

  // Puts both files in place, the report first; once the whole scan is done.
  IoStatus commit();

 private:
  struct Output {
    OutputFile file;
    std::string path;
  };
  RegionOutputs(Output report, Output fasta) : report_(std::move(report)), fasta_(std::move(fasta)) {}
  static IoStatus write(Output& out, std::string_view bytes);

  Output report_;
  Output fasta_;
};


}  // namespace qv
