#pragma once
// Exclusive region discovery, end to end.

#include <cstddef>
#include <string>
#include <vector>

#include "regions/contig_regions.hpp"
#include "regions/exclusive_kmers.hpp"
#include "regions/region_settings.hpp"
#include "runtime/io_error.hpp"
#include "runtime/stop.hpp"
#include "seqio/gzip_input.hpp"

namespace qv {

struct ProcessSeqsArgs {
  std::string reference_path;
  std::string sequences_dir;
  RegionSettings settings;
  std::string regions_output_path;
  std::string fasta_output_path;
  // Checked now and then; once stopped the call ends early with
  // IoError::interrupted(), and the output paths keep what they held before.
  StopSource* stop = nullptr;
  // A comparison file that cannot be read: skipped with a WARNING line (what
  // the Python function does), or the end of the run with its error.
  UnreadableFiles unreadable_files = UnreadableFiles::Skip;
  // When given, receives the files skipped, in listing order.
  std::vector<SkippedFile>* skipped_files = nullptr;
  // Whether gzip genomes are read (the command's stages) or every file is
  // text (quorvex.process_seqs).
  GzipInput gzip = GzipInput::AsText;
};

// Runs the exclusive k-mer set and the contig scan in order, over a reference
// that each pass can open again (see RereadableInput). A stage error is
// returned with the file it concerns (the reference, when the stage named
// none); a fatal internal failure is thrown as Panic.
IoResult<std::vector<ContigRegions>> process_seqs(const ProcessSeqsArgs& args);

// The error of a pass over the reference as the run reports it: one that
// names no file of its own came from reading the reference.
IoError reference_failure(const IoError& error, const std::string& reference_path);

}  // namespace qv
