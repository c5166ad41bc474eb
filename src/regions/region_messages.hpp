#pragma once
// Every line and bar that region discovery shows, for the single-machine run
// and for a run whose comparison files are read elsewhere, so that both print
// the same lines.

#include <cstddef>
#include <string>

#include "runtime/io_error.hpp"
#include "runtime/progress.hpp"

namespace qv {

// Stage [1/3]: the spinner shown while the reference's k-mers are counted.
Progress reference_spinner(std::size_t k);
// Ends it with the number of distinct k-mers found.
void finish_reference_spinner(Progress& spinner, std::size_t distinct, std::size_t k);
// "After abundance filter (<= N)  --  M candidate k-mers retained".
void print_candidates_retained(std::size_t max_abundance, std::size_t candidates);

// The "[2/3] Subtracting k-mers" line, `workers` being the threads that read.
void print_subtraction_start(std::size_t files, std::size_t workers);
// The bar of comparison files read.
Progress subtraction_bar(std::size_t files);
// The line printed for a comparison file that was skipped.
std::string skipped_file_warning(const std::string& path, const IoError& error);
// A skipped file's line: above the bar when it is drawn, else on standard error.
void report_skipped(Progress& bar, const std::string& line);
// Clears the bar and prints how many exclusive k-mers remain.
void finish_subtraction(Progress& bar, std::size_t exclusive);

// A conserved run's group pass: the "[2/3] Counting conserved k-mers" line,
// the bar of group files read and its closing line.
void print_group_start(std::size_t files, std::size_t workers, std::size_t required);
Progress group_bar(std::size_t files);
// The bar of regions given to Primer3 by the design command.
Progress design_bar(std::size_t regions);
void finish_group_pass(Progress& bar, std::size_t conserved, std::size_t required, std::size_t files);
// The closing line alone, for a bar cleared elsewhere.
void print_group_done(std::size_t conserved, std::size_t required, std::size_t files);

// The "[2/3] Scanning N contig(s)" line and the bar of contigs scanned.
Progress start_contig_scan(std::size_t contigs, std::size_t k, std::size_t min_region_length);
// The three closing lines of the scan stage.
void print_scan_summary(std::size_t total_regions, const std::string& report_path,
                        const std::string& fasta_path);

}  // namespace qv
