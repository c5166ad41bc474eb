/*
 * Checks that FastaLines, which reports each header and each run of bases through callbacks,
 * describes exactly the records MultiFastaReader yields. records_from_lines rebuilds
 * "header|sequence" items from those events, and reader_until_error cuts the reader's output after
 * its first error. The two are compared on hand-written layouts, on a long random file that
 * crosses buffer boundaries, and on open and read failures.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "seqio/fasta_lines.hpp"
#include "seqio/fasta_reader.hpp"
#include "seqio_fixtures.hpp"

namespace qv {
namespace {

using testing::drain_file;
using testing::ScratchDir;
using Items = std::vector<std::string>;

// The reader's buffer size, used to size the generated text and place the bad byte, so that lines
// and the failure fall across refills.
constexpr std::size_t kBuf = MultiFastaReader::kBufferSize;

// The records the line events describe, in the reader's "header|sequence"
// form, then "error: <text>" if the scan stopped on one.
Items records_from_lines(const std::string& path) {
  auto lines = FastaLines::open(path);
  if (!lines) return {"open error: " + lines.error().display()};
  Items items;
  std::string header, sequence;
  // Emits the record built so far unless both parts are empty, which drops a bare ">" with no
  // bases but keeps headerless text. It runs at each new header and once after a successful scan.
  auto close = [&] {
    if (!header.empty() || !sequence.empty()) items.push_back(header + "|" + sequence);
    header.clear();
    sequence.clear();
  };
  auto read = lines->scan(
      [&](std::string_view h) {
        close();
        header = h;
      },
      [&](std::string_view bases) { sequence += bases; });
  // On a failed scan, the record in progress is not emitted, and the error ends the list, which
  // matches what reader_until_error keeps.
  if (!read) {
    items.push_back("error: " + read.error().display());
  } else {
    close();
  }
  return items;
}

// What the reader yields up to and including its first error: all that a
// caller stopping at the first error sees.
Items reader_until_error(const std::string& path) {
  Items items = drain_file(path);
  // Resizing to i + 1 keeps the first error item and drops everything after it. The loop then
  // ends, because i + 1 equals the new size.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].starts_with("error: ")) items.resize(i + 1);
  return items;
}

TEST(FastaLines, DescribesTheReadersRecordsInEveryLayout) {
  // These texts repeat the reader tests' layout, Unicode trim and invalid UTF-8 cases, so any
  // reader rule that FastaLines misses shows up as a difference.
  const std::vector<std::string> texts = {
      "",
      "\n \t\n\r\n",
      ">a\nAC\n\nGT\n",
      ">id desc\r\nacgt\r\nNNac\r\n",
      ">a\nAC\n>b\nGT",
      ">a\nAC\n>b",
      ">\nACGT\n",
      "> chr1 plasmid\nAC\n",
      "  \t>a\n  AC GT  \n",
      ">a\n>b\nAC\n",
      ">\n>b\nAC\n",
      ">a\nA\n>\n>\n\n>b\nC\n",
      "x\nAC\n>b\nTT\n",
      "x\n>b\nTT\n",
      "ACGT\nAC\n",
      ">a\nAC>GT\n",
      ">\u00A0a b\u3000\n\u2003AC\u0085\u200A\n\u1680GT\u2028\u2029\u202F\u205F\n",
      ">a\nAC\n\u00A0\u3000\u2000\n>b\nG\n",
      ">a\nAC\n>b\nGT\n>c\nA\xff" "C\nGG\n>d\nTT\n",
      ">a\nAC\n\xfe\nGT\n>b\nTT\n",
      ">a\xc3\x28\nAC\n>b\nTT\n",
      ">\n\xc0\x80\n>b\nTT\n",
      ">a\nAC\n\xe2\x82",
  };
  ScratchDir dir;
  for (const std::string& text : texts) {
    const std::string path = dir.write("in.fa", text);
    EXPECT_EQ(records_from_lines(path), reader_until_error(path)) << "text: " << text;
  }
}

TEST(FastaLines, LongLinesAndRandomLayoutsAcrossBufferBoundaries) {
  std::mt19937 rng(777);
  const std::string alphabet = "ACGTacgtNRY- ";
  std::string text;
  int n = 0;
  while (text.size() < 4 * kBuf) {
    // Some headers start after a space and some end in CRLF, which exercises the leading trim and
    // carriage-return handling.
    text += (rng() % 4 == 0 ? " >" : ">") + std::string("r") + std::to_string(n++) + (rng() % 3 ? "\n" : "\r\n");
    std::string seq(rng() % 20000, 'A');
    for (char& c : seq) c = alphabet[rng() % alphabet.size()];
    // Widths run from one byte to kBuf + 5, so some single lines are longer than the whole buffer.
    const std::size_t width = std::vector<std::size_t>{1, 60, 80, 9000, kBuf + 5}[rng() % 5];
    for (std::size_t i = 0; i < seq.size(); i += width) {
      // Some lines are padded on both ends with a tab and U+3000, which the trim must remove.
      const std::string pad = rng() % 5 == 0 ? "\t\u3000" : "";
      text += pad + seq.substr(i, width) + pad + "\n";
      if (rng() % 40 == 0) text += "\n";
    }
  }
  ScratchDir dir;
  const std::string path = dir.write("many.fa", text);
  const Items expected = reader_until_error(path);
  // Ensures the random text really produced many records before the two outputs are compared.
  ASSERT_GT(expected.size(), 100u);
  EXPECT_EQ(records_from_lines(path), expected);
  // A bad byte deep in the file stops the scan where the reader first fails.
  text.insert(3 * kBuf + 17, "\xff");
  const std::string bad_path = dir.write("bad.fa", text);
  EXPECT_EQ(records_from_lines(bad_path), reader_until_error(bad_path));
  EXPECT_EQ(records_from_lines(bad_path).back(), "error: stream did not contain valid UTF-8");
}

TEST(FastaLines, OpenAndReadFailuresAreOsErrors) {
  EXPECT_EQ(records_from_lines("/nonexistent/qv/x.fa"),
            Items{"open error: No such file or directory (os error 2)"});
  ScratchDir dir;
  // Opening a directory succeeds, but the first read fails with EISDIR, so the error comes from
  // scan and not from open.
  EXPECT_EQ(records_from_lines(dir.path().string()), Items{"error: Is a directory (os error 21)"});
}

}  // namespace
}  // namespace qv
