/*
 * Exercises a channel with many senders and one receiver across real threads. Values queue until
 * received, copies of the sender keep the channel open, and destroying either end is what the
 * other end notices. Tests therefore end a sender or receiver by moving it into a short-lived
 * local.
 */
#include "brem/channel.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(Channel, DeliversInOrderFromSeveralProducers) {
  auto [tx, rx] = brem::channel<int>();
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    // The init capture copies the sender, so each thread owns one and releases it when it
    // finishes.
    producers.emplace_back([tx = tx, p] {
      for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(p * 1000 + i));
    });
  }
  { auto drop = std::move(tx); }
  std::vector<int> last(4, -1);
  int count = 0;
  // The loop ends only once all senders are gone. Had the original tx been kept, recv would block
  // forever after the last value.
  while (auto v = rx.recv()) {
    // The value encodes its origin: 2345 is item 345 of producer 2.
    int p = *v / 1000, i = *v % 1000;
    EXPECT_EQ(i, last[p] + 1) << "values of one producer arrive in send order";
    last[p] = i;
    ++count;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(count, 4000);
}

TEST(Channel, EachEndNoticesTheOtherIsGone) {
  auto [tx, rx] = brem::channel<int>();
  ASSERT_TRUE(tx.send(1));
  auto copy = tx;
  { auto drop = std::move(tx); }
  // One sender remains: the queued value arrives, then the channel reads as empty.
  EXPECT_EQ(std::get<int>(rx.try_recv()), 1);
  EXPECT_TRUE(std::holds_alternative<brem::TryEmpty>(rx.try_recv()));
  { auto drop = std::move(copy); }
  EXPECT_TRUE(std::holds_alternative<brem::TryDisconnected>(rx.try_recv()));
  EXPECT_EQ(rx.recv(), std::nullopt);

  auto [tx2, rx2] = brem::channel<int>();
  { auto drop = std::move(rx2); }
  EXPECT_FALSE(tx2.send(5)) << "send is refused once the receiver is gone";
}

TEST(Channel, RecvWakesWhenLastSenderDrops) {
  auto [tx, rx] = brem::channel<int>();
  // The lambda is mutable so that it can move its captured sender out and destroy it.
  std::thread t([tx = std::move(tx)]() mutable {
    // The pause makes it likely that recv is already blocked when the last sender goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto drop = std::move(tx);
  });
  EXPECT_EQ(rx.recv(), std::nullopt);
  t.join();
}

TEST(Channel, RecvTimeout) {
  auto [tx, rx] = brem::channel<int>();
  EXPECT_TRUE(
      std::holds_alternative<brem::TryEmpty>(rx.recv_timeout(std::chrono::milliseconds(5))));
  tx.send(3);
  EXPECT_EQ(std::get<int>(rx.recv_timeout(std::chrono::milliseconds(5))), 3);
}

}  // namespace
