#include "regions/exclusive_kmers.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "regions/region_messages.hpp"
#include "runtime/channel.hpp"
#include "runtime/panic.hpp"
#include "runtime/pool.hpp"
#include "runtime/progress.hpp"
#include "seqio/fasta_dir.hpp"

namespace qv {

namespace {

constexpr std::size_t kMinChannelCapacity = 4;

// The producer's sending end, closed on every way out of the producer so the
// receiving loop always sees the channel end.
class SenderEnd {
 public:
  explicit SenderEnd(BoundedChannel<SlotMarks>& channel) : channel_(channel) {}
  SenderEnd(const SenderEnd&) = delete;
  SenderEnd& operator=(const SenderEnd&) = delete;
  ~SenderEnd() { channel_.close_sender(); }

 private:
  BoundedChannel<SlotMarks>& channel_;
};

// Joins the producer on every way out of the calling thread. When the caller
// leaves early (an exception), the receiving end goes first so that workers
// blocked on a full channel wake up and drop their sets.
class ProducerThread {
 public:
  explicit ProducerThread(BoundedChannel<SlotMarks>& channel) : channel_(channel) {}
  ProducerThread(const ProducerThread&) = delete;
  ProducerThread& operator=(const ProducerThread&) = delete;
  ~ProducerThread() {
    if (thread_.joinable()) {
      channel_.close_receiver();
      thread_.join();
    }
  }

  template <class F>
  void start(F&& body) {
    try {
      thread_ = std::thread(std::forward<F>(body));
    } catch (const std::system_error&) {
      panic("failed to spawn thread");
    }
  }

  void join() { thread_.join(); }

 private:
  BoundedChannel<SlotMarks>& channel_;
  std::thread thread_;
};

}  // namespace

IoResult<ReferenceKmers> count_reference_candidates(const std::string& reference_path, std::size_t k,
                                                   std::size_t max_abundance, StopSource* stop) {
  std::optional<ReferenceKmers> counts;
  {
    Progress spinner = reference_spinner(k);

    auto counted =
        building("the reference k-mer index", [&] { return ReferenceKmers::count(reference_path, k, stop); });
    if (!counted) return std::unexpected(counted.error());
    finish_reference_spinner(spinner, counted->distinct(), k);
    counts.emplace(std::move(*counted));
  }
  print_candidates_retained(max_abundance, counts->count_at_most(max_abundance));
  return std::move(*counts);
}

IoResult<KmerSet> get_exclusive_kmers(const std::string& reference_path, const std::string& sequences_dir,
                                      std::size_t k, std::size_t num_threads, std::size_t max_abundance,
                                      StopSource* stop, UnreadableFiles unreadable, std::vector<SkippedFile>* skipped) {
  pool::configure(num_threads);

  // The candidates are the codes counted at most max_abundance times. The
  // counts stay as they are, so the workers can probe them read-only and
  // name their hits by position; the exclusive set is picked at the end.
  std::optional<ReferenceKmers> counts;
  {
    auto counted = count_reference_candidates(reference_path, k, max_abundance, stop);
    if (!counted) return std::unexpected(counted.error());
    counts.emplace(std::move(*counted));
  }

  auto listed = list_fasta_files(sequences_dir);
  if (!listed) return std::unexpected(listed.error());
  const std::vector<std::string> files = std::move(*listed);

  print_subtraction_start(files.size(), num_threads);
  Progress bar = subtraction_bar(files.size());

  // The workers watch this run's own source: the caller's stop reaches it
  // through the poll (on this thread), and a file that ends the run under
  // UnreadableFiles::Stop raises it directly.
  StopSource run_stop([stop] { return stop_check(stop); });
  // One slot per file, written only by the worker that reads it.
  std::vector<std::optional<IoError>> failures(files.size());

  SlotMarks removed(counts->position_count());
  BoundedChannel<SlotMarks> channel(std::max(num_threads, kMinChannelCapacity), 1);
  std::exception_ptr producer_failure;  // written by the producer, read after the join
  bool stopped = false;
  {
    ProducerThread producer(channel);
    producer.start([&channel, &producer_failure, &failures, &reference = *counts, &files, bar, &run_stop,
                    unreadable]() mutable {
      SenderEnd sender(channel);
      try {
        pool::parallel_for(files.size(), [&](std::size_t i) {
          // A stopped run starts no further file.
          if (run_stop.stop_requested()) return;
          // Only a file read to its end counts: its hits are sent after the
          // last line, and a read error drops them all.
          auto hits = building("the k-mer marks of a comparison file",
                               [&] { return reference.file_hits(files[i], &run_stop); });
          if (!hits) {
            // Stopped part-way: not a file to warn about.
            if (run_stop.stop_requested()) return;
            failures[i] = hits.error();
            if (unreadable == UnreadableFiles::Stop)
              run_stop.request_stop();
            else
              report_skipped(bar, skipped_file_warning(files[i], hits.error()));
            return;
          }
          bar.inc(1);
          channel.send(std::move(*hits));
        });
      } catch (...) {
        producer_failure = std::current_exception();
      }
    });

    // The calling thread also watches for a stop while it waits; the
    // producer's destructor then wakes and joins everything still running.
    while (auto received = channel.receive(&run_stop)) removed.merge(*received);
    stopped = run_stop.stop_requested() || stop_requested(stop);
    if (!stopped) producer.join();
  }
  if (stopped) {
    // The earliest file in listing order that failed ends the run; a stop
    // from the caller wins over it.
    if (!stop_requested(stop) && unreadable == UnreadableFiles::Stop) {
      for (std::size_t i = 0; i < files.size(); ++i)
        if (failures[i]) return failed_on(*failures[i], IoError::Access::Read, files[i]);
    }
    return std::unexpected(IoError::interrupted());
  }
  if (producer_failure) rethrow_from_thread(producer_failure, "k-mer extraction thread panicked: ");
  if (skipped != nullptr) {
    for (std::size_t i = 0; i < files.size(); ++i)
      if (failures[i]) skipped->push_back({files[i], *failures[i]});
  }
  // Usually a small fraction survives; a compact table keeps the contig
  // scan's lookups in cache.
  KmerSet exclusive = building("the exclusive k-mer set", [&] {
    return kmer_set_of(counts->unmarked_candidates(max_abundance, removed));
  });
  counts.reset();

  finish_subtraction(bar, exclusive.size());
  return exclusive;
}

}  // namespace qv
