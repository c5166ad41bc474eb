#pragma once
// Stage [2/3], second half: scanning the reference contigs for stretches
// covered by exclusive k-mers, writing the report and the region FASTA.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "regions/contig_regions.hpp"
#include "regions/exclusive_positions.hpp"
#include "regions/kmer_set.hpp"
#include "runtime/io_error.hpp"
#include "runtime/stop.hpp"
#include "seqio/gzip_input.hpp"

namespace qv {

// The regions of one contig: exclusive k-mers that overlap or abut joined,
// those shorter than min_length dropped, bytes copied in their original case.
std::vector<Region> find_regions(std::string_view sequence, const KmerSet& exclusive, std::size_t k,
                                 std::size_t min_length);

// The same, from the bits of `ends` over [offset, offset + sequence's
// length): the contig's bases where exclusive k-mers end.
std::vector<Region> find_regions(std::string_view sequence, const SlotMarks& ends, std::size_t offset,
                                 std::size_t k, std::size_t min_length);

// One ContigRegions per reference record, in file order. Both outputs are
// written contig by contig and put in place once the last contig is done; on
// any error, or a stop, the output paths keep what they held. `gzip` says
// whether a gzip reference is decoded; `report_head`, when given, opens the
// report.
IoResult<std::vector<ContigRegions>> process_reference_contigs(const std::string& reference_path,
                                                               const KmerSet& exclusive, std::size_t k,
                                                               std::size_t min_region_length,
                                                               const std::string& regions_output_path,
                                                               const std::string& fasta_output_path,
                                                               StopSource* stop = nullptr,
                                                               GzipInput gzip = GzipInput::AsText,
                                                               std::string_view report_head = {});

// The same, with the exclusive k-mers as places in the reference's bases.
// Fails, writing nothing, when the reference's bases are not those the
// positions were taken from (the file changed between the reads).
IoResult<std::vector<ContigRegions>> process_reference_contigs(const std::string& reference_path,
                                                               const ExclusivePositions& exclusive, std::size_t k,
                                                               std::size_t min_region_length,
                                                               const std::string& regions_output_path,
                                                               const std::string& fasta_output_path,
                                                               StopSource* stop = nullptr,
                                                               GzipInput gzip = GzipInput::AsText);

}  // namespace qv
