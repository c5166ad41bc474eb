/*
 * Holds the fixed texts and bar setups of the check's console output, so each caller gets the same
 * lines. Line messages go through fill with styled values and print_stdout; bars come from
 * Progress::bar with a template, the bar characters and a prefix. check_bar counts primers; the
 * two file bars share one template and differ only in their prefix. print_check_summary counts
 * results per tag before printing.
 */
#include "specificity/check_messages.hpp"

#include <array>
#include <string>
#include <string_view>

#include "runtime/console.hpp"
#include "runtime/message_fill.hpp"
#include "runtime/style.hpp"

namespace qv {

namespace {

// Unlike the files template, this one also shows a rate field after the remaining time.
constexpr std::string_view kBarTemplate =
    "    {prefix:.bold}  [{elapsed_precise}] {bar:35.green/white} {pos:>5}/{len} primers  "
    "{eta} remaining  ({per_sec})";
constexpr std::string_view kFilesBarTemplate =
    "    {prefix:.bold}  [{elapsed_precise}] {bar:35.green/white} {pos:>5}/{len} files  "
    "{eta} remaining";
// Passed unchanged to all three bars.
constexpr std::string_view kBarChars = "#>-";
// Both prefixes are ten characters wide, so bars with either prefix line up.
constexpr std::string_view kBarPrefix = "Checking  ";
constexpr std::string_view kProductsBarPrefix = "Products  ";

}  // namespace

void print_targets_loaded(std::size_t targets) {
  print_stdout(fill("      Loaded {} target sequence(s) from disk\n", {styled(targets, kCount)}));
}

void print_check_header(std::size_t candidates, std::size_t targets) {
  print_stdout(fill("\n{} Specificity check  --  {} candidate(s)  x  {} target sequence(s)\n",
                    {styled("[3/3]", kLabel), styled(candidates, kInput), styled(targets, kInput)}));
}

Progress check_bar(std::size_t candidates) {
  Progress bar = Progress::bar(candidates, kBarTemplate, kBarChars);
  // The prefix is passed as a std::string built from the view.
  bar.set_prefix(std::string(kBarPrefix));
  return bar;
}

Progress check_files_bar(std::size_t files) {
  Progress bar = Progress::bar(files, kFilesBarTemplate, kBarChars);
  bar.set_prefix(std::string(kBarPrefix));
  return bar;
}

Progress product_files_bar(std::size_t files) {
  Progress bar = Progress::bar(files, kFilesBarTemplate, kBarChars);
  bar.set_prefix(std::string(kProductsBarPrefix));
  return bar;
}

void print_check_summary(const std::vector<PrimerSpecificityResult>& results) {
  // Indexed by each tag's numeric value, so the three tags must convert to 0, 1 and 2; the summary
  // prints them in its own order, not in that value order.
  std::array<std::size_t, 3> counts{};
  for (const auto& r : results) ++counts[static_cast<std::size_t>(r.tag)];
  const auto count = [&](SpecificityTag tag) { return styled(counts[static_cast<std::size_t>(tag)], kCount); };
  print_stdout(fill("      {} Specificity check done:\n"
                    "        Specific (low global similarity)  {}\n"
                    "        Specific (positional mismatches)  {}\n"
                    "        Non-Specific (amplification)      {}\n",
                    {styled("Done.", kDone), count(SpecificityTag::Specific_LowGlobalSim),
                     count(SpecificityTag::Specific_PositionalMismatches),
                     count(SpecificityTag::NonSpecific_Amplification)}));
}

}  // namespace qv
