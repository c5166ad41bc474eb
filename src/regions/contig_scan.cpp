#include "regions/contig_scan.hpp"

#include <bit>

#include "regions/kmer_codes.hpp"
#include "regions/output_guard.hpp"
#include "regions/region_grouping.hpp"
#include "regions/region_messages.hpp"
#include "regions/region_report.hpp"
#include "runtime/progress.hpp"
#include "seqio/fasta_reader.hpp"
#include "seqio/record_count.hpp"

namespace qv {

namespace {

// Items the reader yields for the reference, up to and including the first
// error: counting on past an error would never end if the same error came
// back on every read; the scanning pass reports that error anyway.
IoResult<std::size_t> count_items(const std::string& reference_path, const StopSource* stop, GzipInput gzip) {
  auto tally = tally_records(reference_path, stop, gzip);
  if (!tally) return std::unexpected(tally.error());
  return tally->records + (tally->failure ? 1 : 0);
}

std::vector<Region> regions_from(std::string_view sequence, const std::vector<std::size_t>& positions,
                                 std::size_t k, std::size_t min_length) {
  std::vector<Region> regions;
  for (const Interval& iv : group_positions(positions, k, min_length))
    regions.push_back(Region{iv.start, iv.end, std::string(sequence.substr(iv.start, iv.end - iv.start))});
  return regions;
}

// Scans the records of the reference in order, each with
// regions_of(record's sequence) -> its regions; when `check` fails once the
// last record is read, so does the stage, writing nothing.
template <class RegionsOf, class Check>
IoResult<std::vector<ContigRegions>> scan_contigs(const std::string& reference_path, std::size_t k,
                                                  std::size_t min_region_length,
                                                  const std::string& regions_output_path,
                                                  const std::string& fasta_output_path, StopSource* stop,
                                                  GzipInput gzip, std::string_view report_head,
                                                  RegionsOf&& regions_of, Check&& check) {
  auto items = count_items(reference_path, stop, gzip);
  if (!items) return std::unexpected(items.error());

  Progress bar = start_contig_scan(*items, k, min_region_length);

  if (auto ok = check_output_paths(reference_path, regions_output_path, fasta_output_path); !ok)
    return std::unexpected(ok.error());
  auto outputs = RegionOutputs::create(regions_output_path, fasta_output_path);
  if (!outputs) return std::unexpected(outputs.error());
  if (!report_head.empty())
    if (auto ok = outputs->write_report_head(report_head); !ok) return std::unexpected(ok.error());

  std::vector<ContigRegions> result;
  std::size_t total_regions = 0;
  {
    auto reader = MultiFastaReader::open(reference_path, stop, gzip);
    if (!reader) return std::unexpected(reader.error());
    while (auto item = reader->next()) {
      if (!*item) return std::unexpected(item->error());
      // Between contigs: what is written stays, nothing half-written.
      if (stop_check(stop)) return std::unexpected(IoError::interrupted());
      SeqRecord& record = **item;
      ContigRegions contig;
      contig.regions = regions_of(std::string_view(record.sequence));
      contig.sequence_length = record.sequence.size();
      contig.header = std::move(record.header);
      if (auto ok = outputs->write_contig(contig); !ok) return std::unexpected(ok.error());
      total_regions += contig.regions.size();
      result.push_back(std::move(contig));
      bar.inc(1);
    }
  }
  if (auto ok = check(); !ok) return std::unexpected(ok.error());

  // Only a whole scan replaces what the output paths held.
  if (auto ok = outputs->commit(); !ok) return std::unexpected(ok.error());
  bar.finish_and_clear();
  print_scan_summary(total_regions, regions_output_path, fasta_output_path);
  return result;
}

}  // namespace

std::vector<Region> find_regions(std::string_view sequence, const KmerSet& exclusive, std::size_t k,
                                 std::size_t min_length) {
  std::vector<std::size_t> positions;
  if (exclusive.empty()) {
    check_kmer_length(k);
  } else {
    // Most k-mers are not exclusive, and the filter says so for nearly all of
    // them. Testing it for a block of k-mers first, without a branch, and
    // probing the set only for the few that pass keeps mispredicted branches
    // and waits on the set's slots out of the loop.
    constexpr std::size_t kBlock = 4096;
    std::vector<std::uint64_t> codes(kBlock);
    std::vector<std::size_t> lasts(kBlock);
    std::size_t held = 0;
    auto settle = [&] {
      for (std::size_t i = 0; i < held; ++i) exclusive.prefetch(codes[i]);
      for (std::size_t i = 0; i < held; ++i)
        if (exclusive.holds(codes[i])) positions.push_back(lasts[i] + 1 - k);
      held = 0;
    };
    rolling_codes(sequence, k, [&](std::uint64_t code, std::size_t last) {
      codes[held] = code;
      lasts[held] = last;
      held += exclusive.may_contain(code);
      if (held == kBlock) settle();
    });
    settle();
  }
  return regions_from(sequence, positions, k, min_length);
}

std::vector<Region> find_regions(std::string_view sequence, const SlotMarks& ends, std::size_t offset,
                                 std::size_t k, std::size_t min_length) {
  check_kmer_length(k);
  std::vector<std::size_t> positions;
  // A k-mer ends at least k - 1 bases into the contig.
  const std::size_t end = offset + sequence.size();
  for (std::size_t j = offset + (k == 0 ? 0 : k - 1); j < end;) {
    const std::uint64_t word = ends.words()[j >> 6] >> (j & 63);
    if (word == 0) {
      j = (j | 63) + 1;
      continue;
    }
    j += static_cast<std::size_t>(std::countr_zero(word));
    if (j >= end) break;
    positions.push_back(j - offset + 1 - k);
    ++j;
  }
  return regions_from(sequence, positions, k, min_length);
}

IoResult<std::vector<ContigRegions>> process_reference_contigs(const std::string& reference_path,
                                                               const KmerSet& exclusive, std::size_t k,
                                                               std::size_t min_region_length,
                                                               const std::string& regions_output_path,
                                                               const std::string& fasta_output_path,
                                                               StopSource* stop, GzipInput gzip,
                                                               std::string_view report_head) {
  return scan_contigs(
      reference_path, k, min_region_length, regions_output_path, fasta_output_path, stop, gzip, report_head,
      [&](std::string_view sequence) { return find_regions(sequence, exclusive, k, min_region_length); },
      []() -> IoStatus { return {}; });
}

IoResult<std::vector<ContigRegions>> process_reference_contigs(const std::string& reference_path,
                                                               const ExclusivePositions& exclusive, std::size_t k,
                                                               std::size_t min_region_length,
                                                               const std::string& regions_output_path,
                                                               const std::string& fasta_output_path,
                                                               StopSource* stop, GzipInput gzip) {
  BasesDigest seen;
  return scan_contigs(
      reference_path, k, min_region_length, regions_output_path, fasta_output_path, stop, gzip, "",
      [&](std::string_view sequence) {
        const std::size_t offset = seen.count();
        seen.feed(sequence);
        // Past the positions counted: the file grew since; the check below fails.
        if (seen.count() > exclusive.bases) return std::vector<Region>{};
        return find_regions(sequence, exclusive.ends, offset, k, min_region_length);
      },
      [&]() -> IoStatus {
        if (seen.count() != exclusive.bases || seen.value() != exclusive.digest)
          return std::unexpected(IoError::other("the reference changed while it was read"));
        return {};
      });
}

}  // namespace qv
