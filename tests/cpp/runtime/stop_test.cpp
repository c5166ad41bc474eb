/*
 * Tests a stop source that combines an explicit request with a rate-limited poll callback, and how
 * that stop cuts short the pool's parallel_for and a bounded channel's receive. Each StopSource is
 * either checked directly by the test or passed by pointer to the code under test. Once any poll
 * returns true, the stop stays requested. The pool tests set the pool to two workers and confirm
 * it still runs a later, unstopped loop in full.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/channel.hpp"
#include "runtime/pool.hpp"
#include "runtime/stop.hpp"

namespace {

using namespace std::chrono_literals;

TEST(StopSource, PollsAtMostOncePerIntervalAndLatches) {
  int polls = 0;
  bool answer = false;
  qv::StopSource stop([&] {
    ++polls;
    return answer;
  });
  EXPECT_FALSE(stop.check());
  // The callback ran on the first check only, because the second check falls inside kPollInterval
  // of it.
  EXPECT_FALSE(stop.check());  // within the interval: no second poll
  EXPECT_EQ(polls, 1);
  // Sleeping 5 ms past the interval makes the next check due for a fresh poll, so polls reaches 2.
  std::this_thread::sleep_for(qv::StopSource::kPollInterval + 5ms);
  answer = true;
  EXPECT_TRUE(stop.check());
  EXPECT_EQ(polls, 2);
  // Resetting the callback's answer cannot undo the stop, because the requested state is already
  // latched.
  answer = false;
  EXPECT_TRUE(stop.check());  // a stop stays requested
  EXPECT_TRUE(stop.stop_requested());
}

TEST(StopSource, WithoutPollOnlyAnExplicitRequestStops) {
  qv::StopSource stop;
  EXPECT_FALSE(stop.check());
  stop.request_stop();
  EXPECT_TRUE(stop.check());
  // stop_check on a null pointer reports no stop.
  EXPECT_FALSE(qv::stop_check(nullptr));
}

TEST(ParallelForStop, AStopEndsTheLoopEarlyAndThePoolStaysUsable) {
  qv::pool::configure(2);
  std::atomic<std::size_t> ran{0};
  const auto started = std::chrono::steady_clock::now();
  // The poll turns true after about 100 ms. A full run of 1000 items at 5 ms each on two workers
  // needs about 2.5 s, so the stop must land partway through.
  qv::StopSource stop([&] { return std::chrono::steady_clock::now() - started > 100ms; });
  qv::pool::parallel_for(
      1000,
      [&](std::size_t) {
        ran.fetch_add(1);
        std::this_thread::sleep_for(5ms);
      },
      &stop);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(stop.stop_requested());
  EXPECT_GT(ran.load(), 0u);
  EXPECT_LT(ran.load(), 1000u);
  // Staying far below the 2.5 s a full run needs shows that the loop ended soon after the stop.
  EXPECT_LT(took, 2s);

  std::atomic<std::size_t> again{0};
  // No stop is passed here, and all 50 indices must run, which shows the stopped loop left the
  // pool able to run again.
  qv::pool::parallel_for(50, [&](std::size_t) { again.fetch_add(1); });
  EXPECT_EQ(again.load(), 50u);
}

TEST(ParallelForStop, AnUnstoppedLoopRunsEveryIndex) {
  qv::pool::configure(2);
  qv::StopSource stop([] { return false; });
  std::atomic<std::size_t> ran{0};
  qv::pool::parallel_for(300, [&](std::size_t) { ran.fetch_add(1); }, &stop);
  EXPECT_EQ(ran.load(), 300u);
}

}  // namespace

namespace {

TEST(ChannelStop, AWaitingReceiverGivesUpOnceStopped) {
  qv::BoundedChannel<int> channel(4, 1);
  const auto started = std::chrono::steady_clock::now();
  // Nothing is ever sent and the sender is never closed, so receive can only return through the
  // stop, which becomes due after about 60 ms.
  qv::StopSource stop([&] { return std::chrono::steady_clock::now() - started > 60ms; });
  EXPECT_EQ(channel.receive(&stop), std::nullopt);
  EXPECT_TRUE(stop.stop_requested());
  channel.close_receiver();
}

TEST(ChannelStop, ValuesAndTheEndArriveAsWithoutAStop) {
  qv::BoundedChannel<int> channel(4, 1);
  qv::StopSource stop([] { return false; });
  channel.send(7);
  channel.close_sender();
  // The queued value comes out first, then nullopt marks the closed sender. The never-true poll
  // leaves the stop unrequested.
  EXPECT_EQ(channel.receive(&stop), 7);
  EXPECT_EQ(channel.receive(&stop), std::nullopt);
  EXPECT_FALSE(stop.stop_requested());
}

}  // namespace
