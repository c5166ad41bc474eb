// Throughput of the FASTA reader on a cached multi-FASTA of about 60 MB, in
// two layouts (80-column lines and one line per sequence), side by side with
// two baselines over the same bytes: read(2) plus memchr for line ends (the
// floor any line reader pays) and a plain std::getline parser. Then the same
// 80-column file gzip-compressed (gzip -6, as genomes are usually shipped),
// in MB/s of decompressed text on one core: the reader decoding it, igzip
// alone into a buffer (the decoder's floor), and gzip -dc (GNU gzip's own
// inflate; zlib 1.2.13 decodes about as fast).
//
// Usage: bench_reader [repetitions]

#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "seqio/fasta_reader.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecords = 12;
constexpr std::size_t kRecordLength = 5'000'000;

fs::path cache_dir() {
  const fs::path beside_source = fs::path(__FILE__).parent_path() / ".cache";
  std::error_code ec;
  fs::create_directories(beside_source, ec);
  if (!ec) return beside_source;
  const fs::path tmp = fs::temp_directory_path() / "quorvex_bench";
  fs::create_directories(tmp);
  return tmp;
}

// Writes the file once; later runs reuse it. Written under a temporary name
// and renamed, so an interrupted run never leaves a short file behind.
fs::path cached_fasta(std::size_t width) {
  const fs::path path = cache_dir() / ("reader_" + std::to_string(kRecords) + "x" +
                                       std::to_string(kRecordLength) + "_w" +
                                       std::to_string(width) + ".fa");
  if (fs::exists(path)) return path;
  std::mt19937_64 rng(42);
  const fs::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary);
    std::string seq(kRecordLength, 'A');
    for (std::size_t r = 0; r < kRecords; ++r) {
      for (char& c : seq) c = "ACGT"[rng() & 3];
      out << ">contig_" << r << " synthetic genome len=" << kRecordLength << '\n';
      const std::size_t step = width ? width : seq.size();
      for (std::size_t i = 0; i < seq.size(); i += step) {
        out.write(seq.data() + i, static_cast<std::streamsize>(std::min(step, seq.size() - i)));
        out.put('\n');
      }
    }
  }
  fs::rename(partial, path);
  return path;
}

// gzip -6 of `plain`, made once beside it.
fs::path cached_gzip(const fs::path& plain) {
  const fs::path path = plain.string() + ".gz";
  if (fs::exists(path)) return path;
  const fs::path partial = path.string() + ".partial";
  const std::string command = "gzip -6 -c '" + plain.string() + "' > '" + partial.string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "could not run: %s\n", command.c_str());
    std::exit(1);
  }
  fs::rename(partial, path);
  return path;
}

std::size_t read_with_quorvex(const std::string& path, qv::GzipInput gzip) {
  auto reader = qv::MultiFastaReader::open(path, nullptr, gzip);
  if (!reader) {
    std::fprintf(stderr, "open failed: %s\n", reader.error().display().c_str());
    std::exit(1);
  }
  std::size_t bases = 0;
  while (auto item = reader->next()) {
    if (!*item) {
      std::fprintf(stderr, "read failed: %s\n", item->error().display().c_str());
      std::exit(1);
    }
    bases += (*item)->sequence.size();
  }
  return bases;
}

std::size_t read_plain(const std::string& path) { return read_with_quorvex(path, qv::GzipInput::AsText); }
std::size_t read_decoded(const std::string& path) { return read_with_quorvex(path, qv::GzipInput::Decoded); }

// Decompressed bytes of a single-member gzip file, decoded into a buffer of
// the reader's size and dropped: no lines, no records.
std::size_t inflate_only(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<std::uint8_t> in(std::size_t{256} << 10);
  std::vector<std::uint8_t> out(qv::MultiFastaReader::kBufferSize);
  auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_GZIP;
  std::size_t total = 0;
  while (state->block_state != ISAL_BLOCK_FINISH) {
    if (state->avail_in == 0) {
      const ssize_t got = ::read(fd, in.data(), in.size());
      if (got <= 0) break;
      state->next_in = in.data();
      state->avail_in = static_cast<std::uint32_t>(got);
    }
    state->next_out = out.data();
    state->avail_out = static_cast<std::uint32_t>(out.size());
    if (isal_inflate(state.get()) != ISAL_DECOMP_OK) break;
    total += out.size() - state->avail_out;
  }
  ::close(fd);
  return total;
}

// gzip(1) into /dev/null: a process of its own, as `zcat g.fa.gz | ...` is.
std::size_t gzip_command(const std::string& path) {
  const std::string command = "gzip -dc '" + path + "' > /dev/null";
  return std::system(command.c_str()) == 0 ? 1 : 0;
}

// Counts non-newline bytes of the sequence lines; it does no UTF-8 check, no
// trimming and builds no records.
std::size_t read_raw_memchr(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  auto buf = std::make_unique_for_overwrite<char[]>(qv::MultiFastaReader::kBufferSize);
  std::size_t lines = 0;
  std::size_t bytes = 0;
  for (ssize_t got; (got = ::read(fd, buf.get(), qv::MultiFastaReader::kBufferSize)) > 0;) {
    bytes += static_cast<std::size_t>(got);
    const char* p = buf.get();
    const char* end = p + got;
    while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
      ++lines;
      p = static_cast<const char*>(lf) + 1;
    }
  }
  ::close(fd);
  return bytes - lines;
}

std::size_t read_with_getline(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::string seq;
  std::size_t bases = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '>') {
      bases += seq.size();
      seq.clear();
    } else {
      seq += line;
    }
  }
  return bases + seq.size();
}

struct Timing {
  double best_seconds;
  std::size_t result;
};

template <class F>
Timing time_best(F&& run, const std::string& path, int reps) {
  Timing t{1e300, 0};
  for (int i = 0; i < reps; ++i) {
    const auto start = std::chrono::steady_clock::now();
    t.result = run(path);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    t.best_seconds = std::min(t.best_seconds, took.count());
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("%-10s %9s %12s %12s %12s %10s %10s\n", "layout", "MB", "quorvex", "read+memchr",
              "getline", "vs floor", "vs getline");
  for (const std::size_t width : {std::size_t{80}, std::size_t{0}}) {
    const std::string path = cached_fasta(width).string();
    const double mb = static_cast<double>(fs::file_size(path)) / 1e6;
    read_raw_memchr(path);  // page cache warm-up
    const Timing ours = time_best(read_plain, path, reps);
    const Timing floor = time_best(read_raw_memchr, path, reps);
    const Timing naive = time_best(read_with_getline, path, reps);
    const std::size_t expected = kRecords * kRecordLength;
    if (ours.result != expected || naive.result != expected) {
      std::fprintf(stderr, "base count mismatch: %zu %zu, expected %zu\n", ours.result,
                   naive.result, expected);
      return 1;
    }
    std::printf("%-10s %9.1f %9.0f MB/s %7.0f MB/s %7.0f MB/s %9.2fx %9.2fx\n",
                width ? "80-column" : "one-line", mb, mb / ours.best_seconds,
                mb / floor.best_seconds, mb / naive.best_seconds,
                floor.best_seconds / ours.best_seconds, naive.best_seconds / ours.best_seconds);
  }

  const fs::path plain = cached_fasta(80);
  const std::string packed = cached_gzip(plain).string();
  const double text_mb = static_cast<double>(fs::file_size(plain)) / 1e6;
  std::printf("\n%-10s %9s %9s %12s %12s %12s %10s %10s\n", "gzip -6", "text MB", "file MB", "quorvex",
              "igzip alone", "gzip -dc", "vs igzip", "vs gzip");
  inflate_only(packed);  // page cache warm-up
  const Timing ours = time_best(read_decoded, packed, reps);
  const Timing floor = time_best(inflate_only, packed, reps);
  const Timing zlib = time_best(gzip_command, packed, std::min(reps, 3));
  if (ours.result != kRecords * kRecordLength || floor.result != fs::file_size(plain) || zlib.result != 1) {
    std::fprintf(stderr, "gzip decoding mismatch: %zu bases, %zu bytes\n", ours.result, floor.result);
    return 1;
  }
  std::printf("%-10s %9.1f %9.1f %9.0f MB/s %7.0f MB/s %7.0f MB/s %9.2fx %9.2fx\n", "80-column", text_mb,
              static_cast<double>(fs::file_size(packed)) / 1e6, text_mb / ours.best_seconds,
              text_mb / floor.best_seconds, text_mb / zlib.best_seconds, floor.best_seconds / ours.best_seconds,
              zlib.best_seconds / ours.best_seconds);
  return 0;
}
