#pragma once
// Walks many files along the reference index at once, each file's marks
// handed to the calling thread as soon as that file is read to its end: the
// subtraction of every run and the group pass of a conserved run go through
// it, the one ORing the marks, the other counting them.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "regions/kmer_set.hpp"
#include "regions/reference_kmers.hpp"
#include "regions/slot_marks.hpp"
#include "runtime/io_error.hpp"
#include "runtime/progress.hpp"
#include "runtime/stop.hpp"
#include "seqio/gzip_input.hpp"

namespace qv {

// A comparison file that could not be read: it contributes no hits.
struct SkippedFile {
  std::string path;
  IoError error;
};

// What the subtraction does with a comparison file it cannot read.
enum class UnreadableFiles {
  // A WARNING line on the terminal, and the run goes on without the file.
  Skip,
  // The run ends with the file's error, naming it; the files being read stop
  // part-way and no further file is started.
  Stop,
};

// What a walk does with a file it cannot read.
enum class OnUnreadable {
  // The WARNING line above the bar; the file is listed in `skipped`.
  Warn,
  // Listed in `skipped` without a line (the caller reports it).
  Collect,
  // The walk ends with the earliest such file's error, naming it.
  Stop,
};

// A run's choice as the walk takes it.
inline OnUnreadable on_unreadable(UnreadableFiles choice) {
  return choice == UnreadableFiles::Stop ? OnUnreadable::Stop : OnUnreadable::Warn;
}

struct FileWalk {
  const ReferenceKmers& reference;
  const std::vector<std::string>& files;
  Strands strands = Strands::Forward;
  OnUnreadable unreadable = OnUnreadable::Stop;
  GzipInput gzip = GzipInput::AsText;  // whether gzip files are decoded
  // With both strands: when given, the reverse strand is looked up in this
  // set (the only k-mers that count) instead of walked.
  const KmerSet* reverse_wanted = nullptr;
};

// Reads the files on the pool (configured by the caller), a few marks in
// flight at a time, so memory does not grow with the number of files. take()
// runs on the calling thread once per file read whole, in no set order; the
// bar (when given) moves by one per file. Skipped files are appended to `skipped` in
// listing order. A stop ends it with IoError::interrupted().
IoStatus walk_files(const FileWalk& walk, Progress* bar, StopSource* stop, std::vector<SkippedFile>* skipped,
                    const std::function<void(const SlotMarks&)>& take);

}  // namespace qv
