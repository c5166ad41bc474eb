/*
 * Builds the console output of a region-discovery run: a spinner while the reference is scanned,
 * progress bars for the subtraction, group, design and contig-scan passes, and the summary lines
 * that follow each. Every label, count and path is styled and filled into a template before it is
 * printed. A spinner or bar is made first and later ended by its matching finish function, which
 * clears it and then prints the summary. Warnings about skipped files go through the bar while it
 * is drawn, and to stderr otherwise.
 */
#include "regions/region_messages.hpp"

#include <chrono>

#include "runtime/console.hpp"
#include "runtime/message_fill.hpp"
#include "runtime/path_quote.hpp"
#include "runtime/style.hpp"

namespace qv {

// The spinner ticks every 80 ms by itself; finish_reference_spinner must end it, replacing the
// scanning message with the count of distinct k-mers.
Progress reference_spinner(std::size_t k) {
  Progress spinner = Progress::spinner("{spinner:.cyan} {msg}", {"-", "\\", "|", "/"});
  spinner.set_message(fill("{} Scanning reference for {}-mers...", {styled("[1/3]", kLabel), styled(k, kInput)}));
  spinner.enable_steady_tick(std::chrono::milliseconds(80));
  return spinner;
}

void finish_reference_spinner(Progress& spinner, std::size_t distinct, std::size_t k) {
  // Unlike the count beside it, k goes in as a plain string with no style.
  spinner.finish_with_message(fill("{} {}  --  {} unique {}-mers found in reference",
                                   {styled("[1/3]", kLabel), styled("Done", kDone), styled(distinct, kCount),
                                    std::to_string(k)}));
}

void print_candidates_retained(std::size_t max_abundance, std::size_t candidates) {
  print_stdout(fill("      After abundance filter (<= {})  --  {} candidate k-mers retained\n",
                    {styled(max_abundance, kInput), styled(candidates, kCount)}));
}

void print_subtraction_start(std::size_t files, std::size_t workers) {
  print_stdout(fill("\n{} Subtracting k-mers  --  {} comparison file(s)  |  {} thread(s)\n",
                    {styled("[2/3]", kLabel), styled(files, kInput), styled(workers, kInput)}));
}

namespace {

// A bar of files done, as every pass over genome files draws it.
Progress files_bar(std::size_t files, const char* prefix) {
  // The template right-aligns the position in three columns against the total, e.g. "  7/120
  // files", and the prefix fills {prefix}.
  Progress bar = Progress::bar(files,
                               "    {prefix:.bold}  [{elapsed_precise}] {bar:35.cyan/blue} {pos:>3}/{len} "
                               "files  {eta} remaining",
                               "=>-");
  bar.set_prefix(prefix);
  return bar;
}

// Ends the bar with an empty message and then clears it, so the summary printed next by
// finish_subtraction or finish_group_pass follows no leftover bar text.
void clear_bar(Progress& bar) {
  bar.finish_with_message("");
  bar.finish_and_clear();
}

}  // namespace

Progress subtraction_bar(std::size_t files) { return files_bar(files, "Subtracting"); }

// Only builds the warning text; report_skipped prints it.
std::string skipped_file_warning(const std::string& path, const IoError& error) {
  return fill("    {}: Error processing {}: {}", {styled("WARNING", kWarning), quoted_path(path), error.display()});
}

void report_skipped(Progress& bar, const std::string& line) {
  // Without a drawn bar the line above it would be lost, and a run that
  // ignored a genome would look complete.
  if (bar.is_drawn())
    bar.println(line);
  else
    print_stderr(line + "\n");
}

// Call this only after the last file, since clear_bar ends the bar for good.
void finish_subtraction(Progress& bar, std::size_t exclusive) {
  clear_bar(bar);
  print_stdout(fill("      {} Subtraction done  --  {} exclusive k-mers remaining\n",
                    {styled("Done.", kDone), styled(exclusive, kCount)}));
}

void print_group_start(std::size_t files, std::size_t workers, std::size_t required) {
  print_stdout(fill("\n{} Counting conserved k-mers  --  {} group file(s), both strands, kept in >= {}  |  {} "
                    "thread(s)\n",
                    {styled("[2/3]", kLabel), styled(files, kInput), styled(required, kInput),
                     styled(workers, kInput)}));
}

// The trailing space pads the prefix to eleven characters, the length of "Subtracting", so the two
// bars line up.
Progress group_bar(std::size_t files) { return files_bar(files, "Conserving "); }

// Counts regions rather than files, so the position gets five columns instead of the three that
// files_bar uses.
Progress design_bar(std::size_t regions) {
  Progress bar = Progress::bar(regions,
                               "    {prefix:.bold}  [{elapsed_precise}] {bar:35.cyan/blue} {pos:>5}/{len} "
                               "regions  {eta} remaining",
                               "=>-");
  bar.set_prefix("Designing  ");
  return bar;
}

// The summary comes from print_group_done, which prints without touching any bar.
void finish_group_pass(Progress& bar, std::size_t conserved, std::size_t required, std::size_t files) {
  clear_bar(bar);
  print_group_done(conserved, required, files);
}

void print_group_done(std::size_t conserved, std::size_t required, std::size_t files) {
  print_stdout(fill("      {} Group pass done  --  {} k-mers held by >= {} of {} group file(s)\n",
                    {styled("Done.", kDone), styled(conserved, kCount), styled(required, kInput),
                     styled(files, kInput)}));
}

// The stage header is printed before the bar is created, so it sits above the bar.
Progress start_contig_scan(std::size_t contigs, std::size_t k, std::size_t min_region_length) {
  print_stdout(fill("\n{} Scanning {} contig(s) for exclusive regions  (k={}, min-len={} bp)...\n",
                    {styled("[2/3]", kLabel), styled(contigs, kInput), styled(k, kInput),
                     styled(min_region_length, kInput)}));
  Progress bar = Progress::bar(contigs,
                               "    {prefix:.bold}  [{elapsed_precise}] {bar:35.cyan/blue} {pos:>5}/{len} "
                               "contigs  {eta} remaining",
                               "=>-");
  bar.set_prefix("Scanning  ");
  return bar;
}

void print_scan_summary(std::size_t total_regions, const std::string& report_path,
                        const std::string& fasta_path) {
  // Prints three lines in order: the region count, then the report path, then the FASTA path.
  print_stdout(fill("      {} Contig scan done  --  {} exclusive region(s) extracted\n",
                    {styled("Done.", kDone), styled(total_regions, kCount)}));
  print_stdout(fill("      Regions report  -->  {}\n", {styled(report_path, kPath)}));
  print_stdout(fill("      Regions FASTA   -->  {}\n", {styled(fasta_path, kPath)}));
}

}  // namespace qv
