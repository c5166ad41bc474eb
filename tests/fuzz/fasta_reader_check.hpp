#pragma once
// The FASTA reader set against a plain model of its rules, for the fuzzer and
// for the replay of kept inputs.
//
// The model: lines end after LF (the last one may lack it); a line that is not
// valid UTF-8 is one error item and drops the record being built; every other
// line is trimmed of Unicode white space; a '>' line opens a record with the
// rest as header; any other line before the first header, or after an error,
// opens a record with an empty header and itself as the start of the
// sequence; later lines are appended; records with neither header nor
// sequence are passed over and reading goes on to the end of the file. A
// UTF-8 byte order mark at the very start of the file is not part of it.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seqio/fasta_reader.hpp"

namespace qv::fuzz {

struct FastaItem {
  bool error = false;
  std::string header, sequence;
  friend bool operator==(const FastaItem&, const FastaItem&) = default;
};

// Decodes one code point; nullopt for anything that is not strict UTF-8
// (overlong forms, surrogates, values past U+10FFFF, cut sequences).
inline std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& i) {
  const auto b = [&](std::size_t at) { return static_cast<unsigned char>(s[at]); };
  const unsigned char c = b(i);
  if (c < 0x80) { ++i; return c; }
  std::size_t len;
  char32_t cp, min;
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
  else return std::nullopt;
  if (i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += len;
  return cp;
}

inline bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The trimmed line, or nullopt when it is not valid UTF-8.
inline std::optional<std::string_view> model_trim(std::string_view line) {
  if (std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    constexpr std::string_view ascii_space = "\t\n\v\f\r ";
    const std::size_t first = line.find_first_not_of(ascii_space);
    if (first == std::string_view::npos) return std::string_view{};
    return line.substr(first, line.find_last_not_of(ascii_space) + 1 - first);
  }
  std::size_t first = std::string_view::npos, last = 0;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t at = i;
    const auto cp = decode_utf8(line, i);
    if (!cp) return std::nullopt;
    if (!is_white_space(*cp)) {
      if (first == std::string_view::npos) first = at;
      last = i;
    }
  }
  if (first == std::string_view::npos) return std::string_view{};
  return line.substr(first, last - first);
}

inline std::vector<FastaItem> model_fasta(std::string_view data) {
  std::vector<FastaItem> out;
  // The record being read; a plain flag rather than std::optional keeps
  // g++ 12's -Wmaybe-uninitialized quiet.
  FastaItem open;
  bool is_open = false;
  const auto close = [&] {
    if (is_open && (!open.header.empty() || !open.sequence.empty())) out.push_back(open);
    is_open = false;
  };
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  for (std::size_t p = data.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0; p < data.size();) {
    const std::size_t lf = data.find('\n', p);
    const std::size_t end = lf == std::string_view::npos ? data.size() : lf + 1;
    const auto text = model_trim(data.substr(p, end - p));
    p = end;
    if (!text) {
      is_open = false;
      out.push_back({true, {}, {}});
    } else if (!text->empty() && text->front() == '>') {
      close();
      open = FastaItem{false, std::string(text->substr(1)), {}};
      is_open = true;
    } else if (is_open) {
      open.sequence.append(*text);
    } else {
      open = FastaItem{false, {}, std::string(*text)};
      is_open = true;
    }
  }
  close();
  return out;
}

// Everything the reader yields for `data`, read from an in-memory file.
inline std::vector<FastaItem> read_fasta(std::string_view data, std::string& problem) {
  std::vector<FastaItem> out;
  const int fd = ::memfd_create("fasta", MFD_CLOEXEC);
  if (fd < 0) { problem = "memfd_create failed"; return out; }
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) { ::close(fd); problem = "write failed"; return out; }
    done += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  MultiFastaReader reader(fd);
  // Each line yields at most one item, so more than that means a loop.
  const std::size_t limit = static_cast<std::size_t>(std::count(data.begin(), data.end(), '\n')) + 2;
  while (auto item = reader.next()) {
    if (*item) out.push_back({false, std::move((*item)->header), std::move((*item)->sequence)});
    else out.push_back({true, {}, {}});
    if (out.size() > limit) { problem = "reader does not stop"; return out; }
  }
  if (reader.next()) problem = "an item after the end of iteration";
  return out;
}

inline std::string describe(const std::vector<FastaItem>& items) {
  std::string s;
  for (const auto& it : items) {
    if (it.error) s += "  <error>\n";
    else s += "  >" + it.header + " | " + it.sequence.substr(0, 200) + "\n";
  }
  return s;
}

// Input layout: byte 0 picks whether the rest is read as it stands or (one
// input in eight, as the padding costs a megabyte a run) placed so that the
// reader's 1 MiB buffer ends byte 1 bytes into it, after a padding record
// whose last line is either ended (bit 3) or runs on into the rest.
// Returns an empty text when reader and model agree.
inline std::string check_fasta_reader(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return {};
  const std::uint8_t mode = bytes[0], offset = bytes[1];
  const std::string_view payload(reinterpret_cast<const char*>(bytes + 2), size - 2);
  std::string data;
  if ((mode & 7) == 1) {
    const std::size_t prefix = MultiFastaReader::kBufferSize - offset;
    data.reserve(prefix + payload.size());
    data = ">pad\n";
    data.append(prefix - data.size() - 1, 'a');
    data.push_back((mode & 8) ? 'c' : '\n');
  }
  data.append(payload);
  std::string problem;
  const auto got = read_fasta(data, problem);
  if (!problem.empty()) return problem;
  const auto want = model_fasta(data);
  if (got == want) return {};
  return "reader:\n" + describe(got) + "model:\n" + describe(want);
}

}  // namespace qv::fuzz
