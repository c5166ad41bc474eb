// gzip input: decoded only where the caller accepts it, member after member,
// through every reader, and a truncated or corrupt stream failing like a read
// error.

#include <gtest/gtest.h>
#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "seqio/fasta_dir.hpp"
#include "seqio/fasta_lines.hpp"
#include "seqio/fasta_reader.hpp"
#include "seqio/record_count.hpp"
#include "seqio_fixtures.hpp"

namespace qv {
namespace {

using testing::ScratchDir;
using Items = std::vector<std::string>;

// ">a desc\nACGT\nTT\n" as Python's gzip module (zlib) writes it: a producer
// other than the library that decodes it.
const std::string kZlibMember(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\x4b\x54\x48\x49\x2d\x4e\xe6\x72\x74\x76\x0f\xe1\x0a\x09\xe1"
    "\x02\x00\x0f\x5d\x15\xc8\x10\x00\x00\x00",
    36);

// One gzip member holding `text`.
std::string gzip_member(const std::string& text) {
  std::string out(text.size() + text.size() / 8 + 1024, '\0');
  isal_zstream stream;
  isal_deflate_init(&stream);
  stream.gzip_flag = IGZIP_GZIP;
  stream.end_of_stream = 1;
  stream.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<std::uint32_t>(text.size());
  stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
  stream.avail_out = static_cast<std::uint32_t>(out.size());
  if (isal_deflate_stateless(&stream) != COMP_OK) throw std::runtime_error("isal_deflate_stateless failed");
  out.resize(stream.total_out);
  return out;
}

// `text` cut at `cuts` (ascending offsets), each piece its own member.
std::string gzip_members(const std::string& text, const std::vector<std::size_t>& cuts) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    out += gzip_member(text.substr(from, cut - from));
    from = cut;
  }
  return out + gzip_member(text.substr(from));
}

// Every record up to and including the first error, as "header|sequence" and
// "error: <text>": a failed stream fails again on every later read.
Items read_until_error(const std::string& path, GzipInput gzip) {
  auto reader = MultiFastaReader::open(path, nullptr, gzip);
  if (!reader) return {"open error: " + reader.error().display()};
  Items items;
  while (auto item = reader->next()) {
    if (!*item) {
      items.push_back("error: " + item->error().display());
      auto again = reader->next();
      EXPECT_TRUE(again && !*again) << "a failed stream must not read on";
      break;
    }
    items.push_back((*item)->header + "|" + (*item)->sequence);
  }
  return items;
}

// The same walk as FastaLines gives it, records flattened to one string.
std::string scanned(const std::string& path, GzipInput gzip) {
  auto lines = FastaLines::open(path, nullptr, gzip);
  if (!lines) return "open error: " + lines.error().display();
  std::string events;
  auto read = lines->scan([&](std::string_view h) { events.append(">").append(h).append("\n"); },
                          [&](std::string_view b) { events.append(b).append("\n"); });
  if (!read) events += "error: " + read.error().display();
  return events;
}

// A few megabytes of FASTA in uneven lines and records: more than the line
// buffer and the decoder's input buffer hold, so members and lines end across
// refills.
std::string large_fasta() {
  std::mt19937_64 rng(7);
  std::string text;
  for (int r = 0; r < 9; ++r) {
    text += ">record_" + std::to_string(r) + " synthetic\n";
    const std::size_t length = 150'000 + rng() % 400'000;
    const std::size_t width = r == 4 ? length : 50 + rng() % 40;
    for (std::size_t i = 0; i < length; ++i) {
      text += "ACGTN"[rng() % (r == 2 ? 5 : 4)];
      if ((i + 1) % width == 0 || i + 1 == length) text += '\n';
    }
  }
  return text;
}

TEST(GzipInput, DecodedFilesReadAsTheirTextDoes) {
  const std::string large = large_fasta();
  std::mt19937_64 rng(11);
  std::set<std::size_t> cut_set{1, 2, 3, 3 + 5, large.size() / 2, large.size() - 1};
  while (cut_set.size() < 40) cut_set.insert(rng() % large.size());
  const std::vector<std::size_t> cuts(cut_set.begin(), cut_set.end());
  struct Case {
    const char* name;
    std::string text;
    std::string gz;
  };
  const std::string small = ">a desc\nACGT\nTT\n";
  const std::vector<Case> cases = {
      {"zlib's member", small, kZlibMember},
      {"one member", large, gzip_member(large)},
      // Empty members too (two cuts at one offset), and cuts inside a header.
      {"many members", large, gzip_members(large, cuts)},
      {"members of one byte", small, gzip_members(small, {1, 2, 3, 4, 5, 6, 7, 8, 8})},
      {"an empty text", "", gzip_member("")},
      {"a byte order mark inside", "\xEF\xBB\xBF>b\nAC\n", gzip_members("\xEF\xBB\xBF>b\nAC\n", {2})},
      {"text before the first header", "AC\n\n>h\nG\n", gzip_member("AC\n\n>h\nG\n")},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plain = dir.write("plain.fa", c.text);
    const std::string gz = dir.write("packed.fa.gz", c.gz);
    const Items expected = read_until_error(plain, GzipInput::AsText);
    EXPECT_EQ(read_until_error(gz, GzipInput::Decoded), expected);
    EXPECT_EQ(scanned(gz, GzipInput::Decoded), scanned(plain, GzipInput::AsText));
    auto tally = tally_records(gz, nullptr, GzipInput::Decoded);
    ASSERT_TRUE(tally);
    EXPECT_EQ(tally->records, expected.size());
    EXPECT_FALSE(tally->failure);
    // A plain file reads the same whether gzip is accepted or not.
    EXPECT_EQ(read_until_error(plain, GzipInput::Decoded), expected);
  }
}

TEST(GzipInput, AsTextAGzipFileIsInvalidUtf8) {
  ScratchDir dir;
  const std::string gz = dir.write("x.fa", kZlibMember);
  EXPECT_EQ(read_until_error(gz, GzipInput::AsText), Items{"error: stream did not contain valid UTF-8"});
  EXPECT_EQ(count_records(gz).error().display(), "stream did not contain valid UTF-8");
}

TEST(GzipInput, TruncatedAndCorruptStreamsFail) {
  const std::string text = ">a\nACGTACGT\n>b\nTTTT\n";
  const std::string one = gzip_member(text);
  const std::string two = gzip_members(text, {12});
  const std::string truncated = "error: truncated gzip stream: the file ends inside a compressed member";
  const std::string trailing = "error: corrupt gzip stream: bytes after the last member are not a gzip member";
  std::string bad_crc = one;
  bad_crc[bad_crc.size() - 6] ^= 0x55;
  std::string bad_length = one;
  bad_length[bad_length.size() - 2] ^= 0x01;
  std::string bad_header = one;
  bad_header[2] = 7;  // compression method: only 8 (deflate) exists
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // the last item
  };
  const std::vector<Case> cases = {
      {"the magic alone", "\x1f\x8b", truncated},
      {"half a header", one.substr(0, 6), truncated},
      {"cut in the deflate data", one.substr(0, one.size() / 2), truncated},
      {"cut in the trailer", one.substr(0, one.size() - 3), truncated},
      {"cut in the second member", two.substr(0, two.size() - 5), truncated},
      {"a wrong CRC-32", bad_crc, "error: corrupt gzip stream: CRC-32 or length mismatch"},
      {"a wrong length", bad_length, "error: corrupt gzip stream: CRC-32 or length mismatch"},
      {"an unknown method", bad_header, "error: corrupt gzip stream: unsupported compression method"},
      {"text after the last member", one + "trailing text\n", trailing},
      {"a few bytes after the last member", one + "garbage\n", trailing},
      {"one byte after the last member", one + "\n", trailing},
      {"the magic's first byte, then text", one + "\x1f" + "x", trailing},
      {"a second member's magic, then no header", one + "\x1f\x8b", truncated},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("bad.fa.gz", c.bytes);
    const Items items = read_until_error(path, GzipInput::Decoded);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back(), c.error);
    // Nothing but whole records of what decoded before the failure.
    for (std::size_t i = 0; i + 1 < items.size(); ++i) EXPECT_TRUE(items[i] == "a|ACGTACGT") << items[i];
    auto tally = tally_records(path, nullptr, GzipInput::Decoded);
    ASSERT_TRUE(tally);
    ASSERT_TRUE(tally->failure);
    EXPECT_EQ("error: " + tally->failure->display(), c.error);
    EXPECT_EQ(tally->records, items.size() - 1);
  }
}

TEST(GzipInput, APipeThatHandsOverTheMagicByteByByteIsDecoded) {
  const std::string text = ">p\nACGT\nAC\n";
  const std::string gz = gzip_members(text, {5});
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd read_end(ends[0]);
  std::thread writer([fd = UniqueFd(ends[1]), &gz] {
    for (char byte : gz) {
      ASSERT_TRUE(write_all(fd.get(), std::string_view(&byte, 1)));
      // Each byte a read of its own, most of the time.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  MultiFastaReader reader(std::move(read_end), GzipInput::Decoded);
  Items items;
  while (auto item = reader.next()) items.push_back(*item ? (*item)->header + "|" + (*item)->sequence : "error");
  writer.join();
  EXPECT_EQ(items, Items{"p|ACGTAC"});
}

TEST(GzipInput, ListingTakesGzipNamesOnlyWhenAccepted) {
  ScratchDir dir;
  const std::set<std::string> plain{"a.fa", "b.fna", "c.fas", "d.fasta"};
  const std::set<std::string> packed{"e.fa.gz", "f.fna.gz", "g.fas.gz", "h.fasta.gz", "x.y.fa.gz"};
  const std::set<std::string> never{".fa.gz", "i.gz", "j.FA.gz", "k.fa.GZ", "l.fa.gz.bak", "m.txt.gz",
                                    "n.fa.gz.gz", "o.fagz", "p.fa.bz2", "gz"};
  for (const auto* names : {&plain, &packed, &never})
    for (const auto& name : *names) dir.write(name, ">x\nA\n");
  const std::string root = dir.path().string();
  const auto names_of = [&](const std::vector<std::string>& paths) {
    std::set<std::string> names;
    for (const std::string& p : paths) names.insert(p.substr(root.size() + 1));
    return names;
  };
  auto as_text = list_fasta_files(root);
  ASSERT_TRUE(as_text);
  EXPECT_EQ(names_of(*as_text), plain);
  auto decoded = list_fasta_files(root, GzipInput::Decoded);
  ASSERT_TRUE(decoded);
  std::set<std::string> both = plain;
  both.insert(packed.begin(), packed.end());
  EXPECT_EQ(names_of(*decoded), both);
}

// The command's reading takes a file with no sequence as unreadable, saying
// why; the text reading of the two functions counts it as it always has.
TEST(GzipInput, AGenomeWithNoSequenceIsUnreadableOnlyToTheDecodingReading) {
  const std::string empty_text = "no sequence: the file holds no text";
  const std::string empty_gzip = "no sequence: its gzip stream decodes to no text";
  const std::string not_fasta = "not FASTA: it does not begin with a '>' header";
  const std::string not_utf8 = "stream did not contain valid UTF-8";
  const std::string no_bases = "no sequence: its records have no bases";
  struct Case {
    const char* name;
    std::string bytes;
    std::string problem;  // empty: the file holds a sequence
  };
  const std::vector<Case> cases = {
      {"zero bytes", "", empty_text},
      {"blank lines", "\n  \r\n\t\n", empty_text},
      {"a gzip member of nothing", gzip_member(""), empty_gzip},
      {"an error page", "<html><body>404 Not Found</body></html>\n", not_fasta},
      {"an error page, gzip-compressed", gzip_member("<html>\nACGT\n"), not_fasta},
      {"bases before any header", "ACGTACGT\n>a\nACGT\n", not_fasta},
      {"headers alone", ">a\n>b desc\n\n", no_bases},
      {"a record", ">a\nACGT\n", ""},
      {"a byte order mark and blank lines first", "\xEF\xBB\xBF\n  \n>a\nACGT\n", ""},
      {"bases only in the last record", ">a\n>b\nNNNN\n", ""},
      {"a record, gzip-compressed", gzip_member(">a\nAC\n"), ""},
      // Bytes that are no text fail on their first line: a compressed file of
      // another kind is named as no FASTA, a FASTA file with a bad byte keeps
      // the reader's own reason.
      {"a zip file", std::string("PK\x03\x04\x14\x00\x08\xff\xfe\n", 10), not_fasta},
      {"a bzip2 file", "BZh91AY&SY\xc3\x28\x91\n", not_fasta},
      {"a header that is not UTF-8", ">caf\xe9\nACGT\n", not_utf8},
      {"white space, then bytes that are not UTF-8", "\n\xff\xfe\n", not_utf8},
      {"bases, then bytes that are not UTF-8", ">a\nACGT\n\xff\n", not_utf8},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("g.fa.gz", c.bytes);
    const auto plain = count_records(path, nullptr, GzipInput::AsText);
    const auto decoded = count_records(path, nullptr, GzipInput::Decoded);
    const auto headers = record_headers(path, nullptr, GzipInput::Decoded);
    if (c.problem.empty()) {
      ASSERT_TRUE(decoded) << decoded.error().display();
      ASSERT_TRUE(headers) << headers.error().display();
      EXPECT_EQ(headers->size(), *decoded);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().display(), c.problem);
      EXPECT_FALSE(decoded.error().is_os_error());
      ASSERT_FALSE(headers);
      EXPECT_EQ(headers.error().display(), c.problem);
    }
    // The text reading counts every file as before: valid UTF-8 as records,
    // the rest as its own error.
    if (c.problem == not_utf8 || c.name == std::string("a zip file") || c.name == std::string("a bzip2 file")) {
      ASSERT_FALSE(plain);
      EXPECT_EQ(plain.error().display(), not_utf8);
    } else if (c.bytes.empty() || c.bytes[0] != '\x1f') {
      EXPECT_TRUE(plain);
    }
  }
}

TEST(GzipInput, RecordHeadersGiveTheLineEachRecordStartsOn) {
  ScratchDir dir;
  const std::string text = "\n>dup desc A\nACGT\n\n>\n>dup desc B\r\nAC\nGT\n>\nTT\n";
  for (const std::string& bytes : {text, gzip_members(text, {7, 20})}) {
    const auto headers = record_headers(dir.write("r.fa", bytes), nullptr, GzipInput::Decoded);
    ASSERT_TRUE(headers) << headers.error().display();
    std::vector<std::string> seen;
    for (const RecordHeader& h : *headers) seen.push_back(std::to_string(h.line) + ":" + h.header);
    // The empty header with no bases is no record, as the reader sees it.
    EXPECT_EQ(seen, (std::vector<std::string>{"2:dup desc A", "6:dup desc B", "9:"}));
  }
  // Text before the first header is a record that starts at its first bases.
  const auto headless = record_headers(dir.write("h.fa", "\nAC\n>x\nG\n"), nullptr, GzipInput::AsText);
  ASSERT_TRUE(headless);
  ASSERT_EQ(headless->size(), 2u);
  EXPECT_EQ((*headless)[0].line, 2u);
  EXPECT_EQ((*headless)[0].header, "");
}

}  // namespace
}  // namespace qv
