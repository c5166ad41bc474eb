/*
 * Turns a contig's regions into a report block and FASTA records and writes them through the two
 * outputs held by RegionOutputs. create opens the report and then the FASTA output. write_contig
 * appends each contig's block to the report, and its records to the FASTA file only when it has
 * regions. commit then puts both files in place. Every failure leaves through failed_on, which
 * names the path of the output involved.
 */
#include "regions/region_report.hpp"

#include <string_view>

#include "runtime/message_fill.hpp"

namespace qv {

std::string format_report_block(const ContigRegions& contig) {
  using std::to_string;
  std::string out = fill("HEADER: {}\nREGIONS: {} exclusive regions found\n",
                         {contig.header, to_string(contig.regions.size())});
  std::size_t number = 1;
  // Regions are numbered from 1 in their stored order. The length shown is end minus start, so a
  // region from 10 to 25 shows length 15.
  for (const Region& r : contig.regions)
    out += fill("\tRegion {}: {}-{} (length: {})\n",
                {to_string(number++), to_string(r.start), to_string(r.end), to_string(r.end - r.start)});
  out += '\n';
  return out;
}

std::string format_fasta_records(const ContigRegions& contig) {
  using std::to_string;
  std::string out;
  std::size_t number = 1;
  for (const Region& r : contig.regions) {
    out += fill(">{}_region_{}_{}:{}\n", {contig.header, to_string(number++), to_string(r.start), to_string(r.end)});
    const std::string_view seq = r.subsequence;
    // A 170-base subsequence gives lines of 80, 80 and 10. An empty one gives the header line
    // alone.
    for (std::size_t at = 0; at < seq.size(); at += kFastaLineWidth) {
      out += seq.substr(at, kFastaLineWidth);
      out += '\n';
    }
  }
  return out;
}

IoResult<RegionOutputs> RegionOutputs::create(const std::string& report_path, const std::string& fasta_path) {
  auto report = OutputFile::create(report_path);
  if (!report) return failed_on(report.error(), IoError::Access::Write, report_path);
  auto fasta = OutputFile::create(fasta_path);
  if (!fasta) return failed_on(fasta.error(), IoError::Access::Write, fasta_path);
  return RegionOutputs(Output{std::move(*report), report_path}, Output{std::move(*fasta), fasta_path});
}

IoStatus RegionOutputs::write(Output& out, std::string_view bytes) {
  if (auto ok = out.file.write(bytes); !ok) return failed_on(ok.error(), IoError::Access::Write, out.path);
  return {};
}

IoStatus RegionOutputs::write_report_head(std::string_view text) { return write(report_, text); }

IoStatus RegionOutputs::write_contig(const ContigRegions& contig) {
  if (auto ok = write(report_, format_report_block(contig)); !ok) return ok;
  // A contig with no regions still gets its report block, reading "0 exclusive regions found", but
  // it adds nothing to the FASTA file.
  if (contig.regions.empty()) return {};
  return write(fasta_, format_fasta_records(contig));
}

IoStatus RegionOutputs::commit() {
  // The report is committed first; if that fails, the FASTA file is not committed.
  for (Output* out : {&report_, &fasta_}) {
    if (auto ok = out->file.commit(); !ok) return failed_on(ok.error(), IoError::Access::Write, out->path);
  }
  return {};
}

}  // namespace qv
