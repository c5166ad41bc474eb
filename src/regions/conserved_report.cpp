#include "regions/conserved_report.hpp"

#include <charconv>

#include "regions/contig_scan.hpp"
#include "regions/output_file.hpp"
#include "regions/output_guard.hpp"
#include "regions/region_messages.hpp"
#include "regions/region_report.hpp"
#include "runtime/message_fill.hpp"
#include "runtime/progress.hpp"
#include "seqio/fasta_reader.hpp"
#include "seqio/record_count.hpp"

namespace qv {

namespace {

// The shortest decimal that reads back as the fraction: "0.8", "1".
std::string shortest(double value) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

struct NamedOutput {
  OutputFile file;
  const std::string& path;

  IoStatus write(std::string_view bytes) {
    if (auto ok = file.write(bytes); !ok) return failed_on(ok.error(), IoError::Access::Write, path);
    return {};
  }
  IoStatus commit() {
    if (auto ok = file.commit(); !ok) return failed_on(ok.error(), IoError::Access::Write, path);
    return {};
  }
};

IoResult<NamedOutput> create(const std::string& path) {
  auto file = OutputFile::create(path);
  if (!file) return failed_on(file.error(), IoError::Access::Write, path);
  return NamedOutput{std::move(*file), path};
}

}  // namespace

std::string conserved_report_line(const ConservedGroup& group) {
  using std::to_string;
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
                                                            const ConservedGroup& group, StopSource* stop) {
  // Items the reader yields, up to and including the first error, as the
  // plain scan counts them for its bar.
  auto tally = tally_records(reference_path, stop);
  if (!tally) return std::unexpected(tally.error());
  Progress bar = start_contig_scan(tally->records + (tally->failure ? 1 : 0), k, min_region_length);

  if (auto ok = check_output_paths(reference_path, regions_output_path, fasta_output_path); !ok)
    return std::unexpected(ok.error());
  auto report = create(regions_output_path);
  if (!report) return std::unexpected(report.error());
  auto fasta = create(fasta_output_path);
  if (!fasta) return std::unexpected(fasta.error());
  if (auto ok = report->write(conserved_report_line(group)); !ok) return std::unexpected(ok.error());

  std::vector<ContigRegions> result;
  std::size_t total_regions = 0;
  {
    auto reader = MultiFastaReader::open(reference_path, stop);
    if (!reader) return std::unexpected(reader.error());
    while (auto item = reader->next()) {
      if (!*item) return std::unexpected(item->error());
      if (stop_check(stop)) return std::unexpected(IoError::interrupted());
      SeqRecord& record = **item;
      ContigRegions contig;
      contig.regions = find_regions(record.sequence, conserved, k, min_region_length);
      contig.sequence_length = record.sequence.size();
      contig.header = std::move(record.header);
      if (auto ok = report->write(format_report_block(contig)); !ok) return std::unexpected(ok.error());
      if (!contig.regions.empty())
        if (auto ok = fasta->write(format_fasta_records(contig)); !ok) return std::unexpected(ok.error());
      total_regions += contig.regions.size();
      result.push_back(std::move(contig));
      bar.inc(1);
    }
  }
  if (auto ok = report->commit(); !ok) return std::unexpected(ok.error());
  if (auto ok = fasta->commit(); !ok) return std::unexpected(ok.error());
  bar.finish_and_clear();
  print_scan_summary(total_regions, regions_output_path, fasta_output_path);
  return result;
}

}  // namespace qv
