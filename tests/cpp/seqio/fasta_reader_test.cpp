/*
 * Parameterised tests of MultiFastaReader. Each case writes its text to a file, drains it with
 * drain_file, and compares the items, given as "header|sequence" or as the UTF-8 error line. The
 * suites cover line layout, what is passed over without losing later records, Unicode white-space
 * trimming, and recovery after invalid UTF-8. PrintTo and each suite's name generator make gtest
 * report every case by its name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seqio/fasta_reader.hpp"
#include "seqio_fixtures.hpp"

namespace qv {
namespace {

using testing::drain_file;
using testing::ScratchDir;
using Items = std::vector<std::string>;

// The item drain_file yields for a failed record; the InvalidUtf8 cases expect it in that record's
// place.
const std::string kUtf8Error = "error: stream did not contain valid UTF-8";

struct ReaderCase {
  const char* name;
  std::string text;
  Items expected;
};

// gtest calls this to print a parameter, so failure output shows the case name rather than the raw
// text.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ReaderCases : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderCases, YieldsExpectedItems) {
  ScratchDir dir;
  EXPECT_EQ(drain_file(dir.write("in.fa", GetParam().text)), GetParam().expected);
}

// Lines may end in LF or CRLF, and the last line may have no newline. A header keeps everything
// after '>', including leading spaces. Sequence lines are trimmed only at their ends and joined
// with no separator, and a '>' inside a line is sequence.
INSTANTIATE_TEST_SUITE_P(
    Layout, ReaderCases,
    ::testing::Values(
        ReaderCase{"empty_file", "", {}},
        ReaderCase{"only_blank_lines", "\n \t\n\r\n", {}},
        ReaderCase{"single_record", ">a\nACGT\n", {"a|ACGT"}},
        ReaderCase{"blank_line_inside_record", ">a\nAC\n\nGT\n", {"a|ACGT"}},
        ReaderCase{"crlf", ">id desc\r\nacgt\r\nNNac\r\n", {"id desc|acgtNNac"}},
        ReaderCase{"no_final_newline", ">a\nAC\n>b\nGT", {"a|AC", "b|GT"}},
        ReaderCase{"header_only_at_end_without_newline", ">a\nAC\n>b", {"a|AC", "b|"}},
        ReaderCase{"bare_marker_header", ">\nACGT\n", {"|ACGT"}},
        ReaderCase{"header_kept_whole", "> chr1 plasmid x=1\nAC\n", {" chr1 plasmid x=1|AC"}},
        ReaderCase{"white_space_before_marker", "  \t>a\nAC\n", {"a|AC"}},
        ReaderCase{"inner_space_kept", ">a\n  AC GT  \n", {"a|AC GT"}},
        ReaderCase{"every_byte_and_case_kept", ">a\nacgtNRYK-*.12\nxX\n", {"a|acgtNRYK-*.12xX"}},
        ReaderCase{"header_only_record_kept", ">a\n>b\nAC\n", {"a|", "b|AC"}},
        ReaderCase{"header_only_records_around_blanks", ">a\n\n\n>b\n\n", {"a|", "b|"}},
        ReaderCase{"marker_inside_line_is_sequence", ">a\nAC>GT\n", {"a|AC>GT"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Blank lines and records with neither header nor sequence are passed over,
// and text before the first header is kept, so nothing after them is lost.
INSTANTIATE_TEST_SUITE_P(
    NothingDropped, ReaderCases,
    ::testing::Values(
        ReaderCase{"blank_first_line", "\n>a\nAC\n>b\nGT\n", {"a|AC", "b|GT"}},
        ReaderCase{"white_space_first_line", " \t \n>a\nAC\n", {"a|AC"}},
        ReaderCase{"blank_lines_between_records", ">a\nAC\n\n\n>b\nGT\n\n", {"a|AC", "b|GT"}},
        ReaderCase{"empty_record_first", ">\n>b\nAC\n", {"b|AC"}},
        ReaderCase{"empty_records_between", ">a\nA\n>\n>\n\n>b\nC\n", {"a|A", "b|C"}},
        ReaderCase{"text_before_first_header", "x\nAC\n>b\nTT\n", {"|xAC", "b|TT"}},
        ReaderCase{"one_line_before_first_header", "x\n>b\nTT\n", {"|x", "b|TT"}},
        ReaderCase{"no_header_at_all", "ACGT\nAC\n", {"|ACGTAC"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Multibyte White_Space characters are trimmed from line ends just as ASCII white space is, and a
// line made only of them counts as blank.
INSTANTIATE_TEST_SUITE_P(
    UnicodeTrim, ReaderCases,
    ::testing::Values(
        // U+00A0 after '>' is white space after the marker and stays; U+3000,
        // U+2003, U+0085 and U+200A at the ends of lines go.
        ReaderCase{"multibyte_white_space",
                   ">\u00A0a b\u3000\n\u2003AC\u0085\u200A\n\u1680GT\u2028\u2029\u202F\u205F\n",
                   {"\u00A0a b|ACGT"}},
        // Look-alikes outside the White_Space set are sequence bytes.
        ReaderCase{"non_members_kept", ">a\n\u200BAC\uFEFF\n\u2030G\u180E\n\u0080T\u00A1\n",
                   {"a|\u200BAC\uFEFF\u2030G\u180E\u0080T\u00A1"}},
        ReaderCase{"line_of_unicode_white_space_is_blank", ">a\nAC\n\u00A0\u3000\u2000\n>b\nG\n",
                   {"a|AC", "b|G"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The reader yields the error item and reads on. The whole record holding the bad line is dropped,
// including bases read before that line, which is why resume_after_sequence_line has no "a|AC". A
// following header starts normally. The surrogate and truncated cases have nothing after the bad
// line, so the error is the last item.
INSTANTIATE_TEST_SUITE_P(
    InvalidUtf8, ReaderCases,
    ::testing::Values(
        ReaderCase{"third_record",
                   ">a\nAC\n>b\nGT\n>c\nA\xff" "C\nGG\n>d\nTT\n",
                   {"a|AC", "b|GT", kUtf8Error, "|GG", "d|TT"}},
        // The failed line is gone; the rest of its record reads on as a record
        // without a header.
        ReaderCase{"resume_after_sequence_line", ">a\nAC\n\xfe\nGT\n>b\nTT\n",
                   {kUtf8Error, "|GT", "b|TT"}},
        ReaderCase{"bad_header", ">a\xc3\x28\nAC\n>b\nTT\n", {kUtf8Error, "|AC", "b|TT"}},
        ReaderCase{"bad_first_line_then_header", "\xc0\x80\n>b\nTT\n", {kUtf8Error, "b|TT"}},
        ReaderCase{"surrogate", ">a\n\xed\xa0\x80\n", {kUtf8Error}},
        ReaderCase{"truncated_character_at_end", ">a\nAC\n\xe2\x82", {kUtf8Error}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
