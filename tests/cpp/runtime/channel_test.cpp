/*
 * Tests BoundedChannel<int>: order per sender, the end of the stream once every sender closes, the
 * release of blocked senders when the receiver closes, and a zero capacity raised to one. The
 * second constructor argument matches the number of senders each test closes. receive yields
 * std::nullopt once the senders have closed and the queue is drained.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/channel.hpp"

namespace {

TEST(Channel, DeliversEverythingInOrderPerSenderThenEnds) {
  qv::BoundedChannel<int> ch(2, 3);
  std::vector<std::thread> senders;
  for (int s = 0; s < 3; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < 100; ++i) EXPECT_TRUE(ch.send(s * 1000 + i));
      ch.close_sender();
    });
  }
  std::vector<int> last(3, -1);
  int received = 0;
  while (auto v = ch.receive()) {
    // Each value encodes sender s and index i as s*1000+i, so each sender's indices must arrive
    // rising by one.
    const int s = *v / 1000, i = *v % 1000;
    EXPECT_EQ(i, last[static_cast<std::size_t>(s)] + 1);
    last[static_cast<std::size_t>(s)] = i;
    ++received;
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(received, 300);
}

TEST(Channel, GoneReceiverReleasesBlockedSenders) {
  qv::BoundedChannel<int> ch(1, 1);
  EXPECT_EQ(ch.capacity(), 1u);
  ASSERT_TRUE(ch.send(1));
  // The one-slot buffer is full, so this send waits until close_receiver and then returns false.
  std::thread blocked([&] { EXPECT_FALSE(ch.send(2)); });  // full: waits
  // The sleep gives the thread time to block first; the last send shows that a send after the
  // close also returns false.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ch.close_receiver();
  blocked.join();
  EXPECT_FALSE(ch.send(3));
}

TEST(Channel, ZeroCapacityStillPasses) {
  qv::BoundedChannel<int> ch(0, 1);
  EXPECT_EQ(ch.capacity(), 1u);
  std::thread t([&] {
    ch.send(7);
    ch.close_sender();
  });
  EXPECT_EQ(ch.receive(), 7);
  EXPECT_EQ(ch.receive(), std::nullopt);
  t.join();
}

}  // namespace
