#pragma once
// A bounded first-in first-out channel between threads. Senders block while
// it is full; the receiver blocks while it is empty and sees the end once
// every sender has closed its end.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "runtime/stop.hpp"

namespace qv {

template <class T>
class BoundedChannel {
 public:
  BoundedChannel(std::size_t capacity, std::size_t senders)
      : capacity_(capacity == 0 ? 1 : capacity), senders_(senders) {}

  // Returns false (and drops the value) when the receiver is gone.
  bool send(T value) {
    std::unique_lock lock(mu_);
    not_full_.wait(lock, [&] { return queue_.size() < capacity_ || receiver_gone_; });
    if (receiver_gone_) return false;
    queue_.push_back(std::move(value));
    not_empty_.notify_one();
    return true;
  }

  // One sender is done; the channel ends when all are.
  void close_sender() {
    std::lock_guard lock(mu_);
    if (senders_ > 0 && --senders_ == 0) not_empty_.notify_all();
  }

  // Blocks until a value arrives, or returns nullopt once all senders are gone
  // and the queue is drained.
  std::optional<T> receive() {
    std::unique_lock lock(mu_);
    not_empty_.wait(lock, [&] { return !queue_.empty() || senders_ == 0; });
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    not_full_.notify_one();
    return value;
  }

  // As receive(), but the waiting thread checks `stop` every few milliseconds
  // and gives up (nullopt) once it is stopped.
  std::optional<T> receive(StopSource* stop) {
    if (stop == nullptr) return receive();
    std::unique_lock lock(mu_);
    while (!not_empty_.wait_for(lock, std::chrono::milliseconds(10),
                                [&] { return !queue_.empty() || senders_ == 0; })) {
      lock.unlock();
      const bool stopped = stop->check();
      lock.lock();
      if (stopped) return std::nullopt;
    }
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    not_full_.notify_one();
    return value;
  }

  // The receiving end is dropped: waiting senders wake and drop their values.
  void close_receiver() {
    std::lock_guard lock(mu_);
    receiver_gone_ = true;
    queue_.clear();
    not_full_.notify_all();
  }

  std::size_t capacity() const { return capacity_; }

 private:
  std::mutex mu_;
  std::condition_variable not_full_, not_empty_;
  std::deque<T> queue_;
  std::size_t capacity_;
  std::size_t senders_;
  bool receiver_gone_ = false;
};

}  // namespace qv
