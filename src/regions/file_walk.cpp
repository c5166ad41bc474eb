#include "regions/file_walk.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "regions/region_messages.hpp"
#include "runtime/channel.hpp"
#include "runtime/panic.hpp"
#include "runtime/pool.hpp"

namespace qv {

namespace {

constexpr std::size_t kMarksInFlight = 4;

// The reading side runs on a thread of its own so that the calling thread
// can take marks (and watch for a stop) meanwhile. Joined on every way out;
// leaving early drops the receiving end first, so that readers blocked on a
// full channel wake and drop their marks.
class Reader {
 public:
  explicit Reader(BoundedChannel<SlotMarks>& channel) : channel_(channel) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() {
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

// Closes the sending end on every way out of the reading thread.
class SendingEnd {
 public:
  explicit SendingEnd(BoundedChannel<SlotMarks>& channel) : channel_(channel) {}
  SendingEnd(const SendingEnd&) = delete;
  SendingEnd& operator=(const SendingEnd&) = delete;
  ~SendingEnd() { channel_.close_sender(); }

 private:
  BoundedChannel<SlotMarks>& channel_;
};

}  // namespace

IoStatus walk_files(const FileWalk& walk, Progress* bar, StopSource* stop, std::vector<SkippedFile>* skipped,
                    const std::function<void(const SlotMarks&)>& take) {
  const std::vector<std::string>& files = walk.files;
  // Readers watch this walk's own source: the caller's stop reaches it
  // through the poll on this thread, and a file that ends the walk raises it.
  StopSource walk_stop([stop] { return stop_check(stop); });
  // One slot per file, written only by the reader of that file.
  std::vector<std::optional<IoError>> failures(files.size());
  BoundedChannel<SlotMarks> channel(std::max(pool::size(), kMarksInFlight), 1);
  std::exception_ptr reader_failure;  // written by the reader, read after the join
  bool stopped = false;
  {
    Reader reader(channel);
    reader.start([&]() {
      SendingEnd sending(channel);
      try {
        pool::parallel_for(files.size(), [&](std::size_t i) {
          if (walk_stop.stop_requested()) return;
          // Only a file read to its end counts: its hits are sent after the
          // last line, and a read error drops them all.
          auto hits = building("the k-mer marks of a comparison file",
                               [&] {
                                 if (walk.strands == Strands::Both && walk.reverse_wanted != nullptr)
                                   return walk.reference.file_hits(files[i], *walk.reverse_wanted, &walk_stop,
                                                                   walk.gzip);
                                 return walk.reference.file_hits(files[i], walk.strands, &walk_stop, walk.gzip);
                               });
          if (!hits) {
            if (walk_stop.stop_requested()) return;
            failures[i] = hits.error();
            if (walk.unreadable == OnUnreadable::Stop)
              walk_stop.request_stop();
            else if (walk.unreadable == OnUnreadable::Warn && bar != nullptr)
              report_skipped(*bar, skipped_file_warning(files[i], hits.error()));
            return;
          }
          if (bar != nullptr) bar->inc(1);
          channel.send(std::move(*hits));
        });
      } catch (...) {
        reader_failure = std::current_exception();
      }
    });
    while (auto received = channel.receive(&walk_stop)) take(*received);
    stopped = walk_stop.stop_requested() || stop_requested(stop);
    if (!stopped) reader.join();
  }
  if (stopped) {
    // The earliest failed file in listing order ends the walk; a stop from
    // the caller wins over it.
    if (!stop_requested(stop) && walk.unreadable == OnUnreadable::Stop) {
      for (std::size_t i = 0; i < files.size(); ++i)
        if (failures[i]) return failed_on(*failures[i], IoError::Access::Read, files[i]);
    }
    return std::unexpected(IoError::interrupted());
  }
  if (reader_failure) rethrow_from_thread(reader_failure, "k-mer extraction thread panicked: ");
  if (skipped != nullptr) {
    for (std::size_t i = 0; i < files.size(); ++i)
      if (failures[i]) skipped->push_back({files[i], *failures[i]});
  }
  return {};
}

}  // namespace qv
