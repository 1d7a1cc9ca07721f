/*
 * Checks a channel without a buffer: a send returns true only once a receiver has taken the value,
 * and false when the channel is closed. The tests run senders and receivers on real threads and
 * join them before reading the final state.
 */
#include "base/channel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Channel, SendWaitsUntilTheValueIsTaken) {
    base::Channel<int> channel;
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        EXPECT_TRUE(channel.send(7));
        sent = true;
    });
    int value = 0;
    while (channel.tryReceive(value) != base::ReceiveStatus::Received) std::this_thread::yield();
    EXPECT_EQ(value, 7);
    // Needed before the flag is read, as the value can be received before the sender's thread has
    // set it.
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(channel.tryReceive(value), base::ReceiveStatus::NotReady);
}

TEST(Channel, EveryValueOfSeveralSendersArrivesOnce) {
    base::Channel<std::string> channel;
    constexpr int senders = 4, perSender = 50;
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s) {
        threads.emplace_back([&channel, s] {
            // Each value is unique: sender 2 at step 3 sends 103.
            for (int i = 0; i < perSender; ++i) channel.send(std::to_string(s * perSender + i));
        });
    }
    std::vector<int> seen(senders * perSender, 0);
    // All 200 values are received before the joins, because each sender waits for its value to be
    // taken.
    for (int i = 0; i < senders * perSender; ++i) ++seen.at(std::stoi(channel.receive().value()));
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), senders * perSender);
}

TEST(Channel, CloseReleasesWaitingSendersAndReceivers) {
    base::Channel<int> sending;
    base::Channel<int> receiving;
    std::thread sender([&] { EXPECT_FALSE(sending.send(1)); });
    std::thread receiver([&] { EXPECT_FALSE(receiving.receive().has_value()); });
    // The close may come before or after the threads begin to wait; both must end the same way.
    sending.close();
    receiving.close();
    sender.join();
    receiver.join();
    int value = 0;
    EXPECT_EQ(sending.tryReceive(value), base::ReceiveStatus::Closed);
    EXPECT_FALSE(sending.receive().has_value());
    EXPECT_FALSE(sending.send(2));
}

}  // namespace
