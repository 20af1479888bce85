// The channel's timeout contract, one typed test suite for every platform's
// channel: a silent line, bytes that come in time, a gap longer than the
// interval, a trickle that only the read constant ends, raw writes and purge.
// Each platform instantiates it with a port pair (its channel on one end and
// a device on the other) that provides:
//   std::string skipReason();   "" when the pair can be used here
//   bool open();                opens `port` at 921600 8N1
//   serial::Channel& channel(); the channel under test (opened by open())
//   void write(const Bytes&);   the device sends
//   Bytes receive(size_t n);    what the device got, up to n bytes, waiting a while
//   void settle();              returns once the bytes the device sent wait
//                               in the channel's input queue
// Bounds are generous: they tell a timeout model apart, not a busy machine.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "serial/Channel.h"

namespace quillet::test {

template <class Pair>
class ChannelContract : public ::testing::Test {
  protected:
    using Bytes = std::vector<uint8_t>;

    void SetUp() override {
        const std::string why = pair.skipReason();
        if (!why.empty()) GTEST_SKIP() << why;
        const serial::OpenResult opened = pair.open();
        ASSERT_TRUE(opened) << opened.text;
    }
    static double msSince(std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t)
            .count();
    }
    // A read of up to `count` bytes: what came and how long it took.
    std::pair<Bytes, double> timedGet(int count) {
        Bytes buf(static_cast<size_t>(count));
        const auto t = std::chrono::steady_clock::now();
        const int got = pair.channel().get(buf.data(), count);
        const double took = msSince(t);
        buf.resize(static_cast<size_t>(got));
        return {buf, took};
    }

    Pair pair;
};

TYPED_TEST_SUITE_P(ChannelContract);

TYPED_TEST_P(ChannelContract, SilentLineReturnsNothingAfterTheReadConstant) {
    for (const uint32_t constant : {50u, 1000u}) {
        SCOPED_TRACE(constant);
        this->pair.channel().comtimeouts(constant);
        const auto [got, took] = this->timedGet(5);
        EXPECT_TRUE(got.empty());
        EXPECT_GE(took, constant * 0.95);
        EXPECT_LT(took, constant + 600);
    }
}

TYPED_TEST_P(ChannelContract, ReadReturnsAsSoonAsAllBytesCame) {
    using namespace std::chrono_literals;
    this->pair.channel().comtimeouts(5000);
    std::thread device([&] {
        std::this_thread::sleep_for(100ms);
        this->pair.write({1, 2, 3});
        std::this_thread::sleep_for(100ms);
        this->pair.write({4, 5, 6});
    });
    const auto [got, took] = this->timedGet(5);
    device.join();
    EXPECT_LT(took, 1500);
    EXPECT_EQ(got, (typename TestFixture::Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(this->timedGet(1).first, typename TestFixture::Bytes{6});
}

TYPED_TEST_P(ChannelContract, GapLongerThanTheIntervalEndsTheRead) {
    using namespace std::chrono_literals;
    this->pair.channel().comtimeouts(5000);
    std::thread device([&] {
        this->pair.write({7});
        std::this_thread::sleep_for(2200ms);
        this->pair.write({8});
    });
    const auto [got, took] = this->timedGet(5);
    device.join();
    EXPECT_EQ(got, typename TestFixture::Bytes{7});
    EXPECT_GE(took, 1450);  // the 1500 ms interval after the first byte
    EXPECT_LT(took, 2150);  // before the second byte
}

TYPED_TEST_P(ChannelContract, TotalConstantEndsATricklingRead) {
    using namespace std::chrono_literals;
    // Shorter than the 1500 ms interval: only the total can end it.
    this->pair.channel().comtimeouts(1000);
    std::atomic<bool> stop{false};
    std::thread device([&] {
        while (!stop) {
            this->pair.write({9});
            std::this_thread::sleep_for(300ms);
        }
    });
    const auto [got, took] = this->timedGet(64);
    stop = true;
    device.join();
    EXPECT_GE(got.size(), 2u);
    EXPECT_LT(got.size(), 64u);
    EXPECT_GE(took, 950);
    EXPECT_LT(took, 1600);
}

TYPED_TEST_P(ChannelContract, WritesArriveRawAndPurgeDropsUnreadInput) {
    serial::Channel& port = this->pair.channel();
    // Flow-control and line-end bytes pass untouched, in big and in one-byte writes.
    const typename TestFixture::Bytes data = {0x01, 0x81, 0x81, 0x11, 0x13, 0x0D, 0x0A, 0x00, 0xFF};
    for (const uint32_t chunk : {serial::kWriteChunk, serial::kSlowLineChunk}) {
        SCOPED_TRACE(chunk);
        port.setChunk(chunk);
        EXPECT_TRUE(port.send(data.data(), static_cast<uint32_t>(data.size())));
        EXPECT_EQ(this->pair.receive(data.size()), data);
    }
    this->pair.write({1, 2, 3});
    this->pair.settle();
    port.purge();
    port.comtimeouts(50);
    EXPECT_TRUE(this->timedGet(1).first.empty());
}

REGISTER_TYPED_TEST_SUITE_P(ChannelContract, SilentLineReturnsNothingAfterTheReadConstant,
                            ReadReturnsAsSoonAsAllBytesCame, GapLongerThanTheIntervalEndsTheRead,
                            TotalConstantEndsATricklingRead,
                            WritesArriveRawAndPurgeDropsUnreadInput);

}  // namespace quillet::test
