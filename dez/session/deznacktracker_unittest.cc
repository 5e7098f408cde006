/*
 * Drives the NACK tracker through its public functions and reads its counters directly, so the
 * cases pin both the answers and the bookkeeping behind them. The fixture holds one tracker with a
 * window of 64, which a case rebuilds when it needs another size. Requests and arrivals go in one
 * number at a time, and a helper turns one round of NACK records into pairs that can be compared.
 * The last case leaves the fixture aside and runs a tracker on an allocator that fails at a chosen
 * call.
 */
#include "dez/session/deznacktracker.h"

#include <utility>
#include <vector>

#include "dez/session/deztestlog.h"
#include "gtest/gtest.h"

namespace dez {
namespace {

class DezNackTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override { Make(64); }
  void TearDown() override { DezNackTrackerDestruct(&tracker_); }
  // Destructs first so that a test can call it again after SetUp has built a tracker. A failed
  // assertion here returns from Make only, and the test body goes on.
  void Make(size_t n) {
    DezNackTrackerDestruct(&tracker_);
    ASSERT_NE(nullptr, DezNackTrackerConstruct(&tracker_, n, platform::DezGetDefaultAllocator()));
  }
  // The (PID, BLP) pairs of one round of NACK messages.
  std::vector<std::pair<int, int>> Messages() {
    // Asking is not a pure read: the append counts numbers asked for the first time in nacks_sent.
    // Both ssrc values are arbitrary but differ, so a swap of sender and media would show.
    platform::DezRtcpPacketVector packets;
    platform::DezRtcpPacketVectorConstruct(&packets, platform::DezGetDefaultAllocator());
    EXPECT_TRUE(DezNackTrackerAppendNackPackets(&tracker_, 11, 22, &packets));
    std::vector<std::pair<int, int>> out;
    for (size_t i = 0; i < platform::DezVectorSize(&packets); ++i) {
      const platform::DezRtcpPacket* p = platform::DezVectorAt(&packets, i);
      EXPECT_EQ(11u, p->sender_ssrc);
      EXPECT_EQ(22u, p->media_ssrc);
      EXPECT_EQ(platform::kDezRtcpTypeRtpFeedback, p->type);
      EXPECT_EQ(platform::kDezRtcpFormatGenericNack, p->format);
      out.push_back({p->pid, p->blp});
    }
    platform::DezRtcpPacketVectorDestruct(&packets);
    return out;
  }
  // Zeroed because the first Make destructs it before anything was constructed in it.
  DezNackTracker tracker_ = {};
};

using DezNackPairs = std::vector<std::pair<int, int>>;

TEST_F(DezNackTrackerTest, RequestAheadOfTheLatestMovesTheWindow) {
  Make(8);
  for (uint16_t s = 100; s <= 103; ++s) EXPECT_TRUE(DezNackTrackerPacketReceived(&tracker_, s));
  EXPECT_TRUE(DezNackTrackerSendNack(&tracker_, 105));
  EXPECT_EQ(105, tracker_.latest);
  EXPECT_TRUE(DezNackTrackerIsNackPending(&tracker_, 105));
  // 104 arrives after the request moved the latest number to 105. It is one behind, well within
  // the window of 8, so it is still recorded.
  EXPECT_TRUE(DezNackTrackerPacketReceived(&tracker_, 104));
  EXPECT_EQ(DezNackPairs({{105, 0}}), Messages());
  EXPECT_EQ(1u, tracker_.nacks_sent);
  // Still wanted: asked again, not counted again.
  EXPECT_EQ(DezNackPairs({{105, 0}}), Messages());
  EXPECT_EQ(1u, tracker_.nacks_sent);
  // It arrives: the need is gone.
  EXPECT_TRUE(DezNackTrackerPacketReceived(&tracker_, 105));
  EXPECT_EQ(0u, tracker_.needed);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(DezNackTrackerTest, RunsWithinSixteenShareAMessage) {
  struct Case {
    std::vector<uint16_t> wanted;
    DezNackPairs messages;
  };
  // Bit i of the second figure stands for the number i + 1 after the first. From 10, 12 is 2 ahead
  // (bit 1, 0x0002) and 26 is 16 ahead (bit 15, 0x8000), together 0x8002. 27 is 17 ahead, past the
  // last bit, and opens a second message. From 65534, the numbers 65535, 0 and 1 are 1, 2 and 3
  // ahead: 0x0007.
  const Case cases[] = {
      {{10, 12, 26}, {{10, 0x8002}}},
      {{10, 12, 27}, {{10, 0x0002}, {27, 0}}},
      {{65534, 65535, 0, 1}, {{65534, 0x0007}}},  // the wrap keeps the window
  };
  for (const Case& c : cases) {
    Make(64);
    for (uint16_t s : c.wanted) EXPECT_TRUE(DezNackTrackerSendNack(&tracker_, s));
    EXPECT_EQ(c.messages, Messages());
  }
}

TEST_F(DezNackTrackerTest, RequestsForKnownAndOldNumbers) {
  DezTestLog log;
  EXPECT_TRUE(DezNackTrackerClearNack(&tracker_, 5));  // no window yet
  for (uint16_t s = 1000; s < 1010; ++s) DezNackTrackerPacketReceived(&tracker_, s);
  // True only says that the number is within reach; a number already received does not become
  // pending.
  EXPECT_TRUE(DezNackTrackerSendNack(&tracker_, 1003));
  EXPECT_TRUE(log.Has("Packet was already received, s="));
  EXPECT_FALSE(DezNackTrackerIsNackPending(&tracker_, 1003));
  EXPECT_TRUE(DezNackTrackerSendNack(&tracker_, 1011));
  // The repeated request succeeds too, but needed must not rise a second time.
  EXPECT_TRUE(DezNackTrackerSendNack(&tracker_, 1011));
  EXPECT_TRUE(log.Has("Packet was already being NACKed"));
  EXPECT_EQ(1u, tracker_.needed);
  // A cleared request goes back to unknown, not received.
  EXPECT_TRUE(DezNackTrackerClearNack(&tracker_, 1011));
  EXPECT_FALSE(DezNackTrackerIsNackPending(&tracker_, 1011));
  EXPECT_EQ(0u, tracker_.needed);
  // 100 lies 911 behind the latest, yet clearing it still returns true, unlike a request or a
  // packet that old.
  EXPECT_TRUE(DezNackTrackerClearNack(&tracker_, 100));
  EXPECT_TRUE(log.Has("Ignoring clear nack, s="));
  // 64 or more behind the latest (1011) is out of reach.
  EXPECT_FALSE(DezNackTrackerPacketReceived(&tracker_, 1011 - 64));
  EXPECT_TRUE(log.Has("Not tracking packet, s="));
  EXPECT_FALSE(DezNackTrackerSendNack(&tracker_, 1011 - 64));
  EXPECT_TRUE(log.Has("4 DezNackTracker: Not sending NACK for packet, s="));
  // 1011 - 63 = 948 is the oldest of the 64 numbers 948 to 1011, and so the last one accepted.
  EXPECT_TRUE(DezNackTrackerPacketReceived(&tracker_, 1011 - 63));
  // A jump of the window size or more starts afresh.
  EXPECT_TRUE(DezNackTrackerSendNack(&tracker_, 1050));
  // 150 ahead of 1050, more than the window of 64, so the pending request and the earlier arrivals
  // are dropped. Only 1200 itself counts as received.
  EXPECT_TRUE(DezNackTrackerPacketReceived(&tracker_, 1200));
  EXPECT_EQ(0u, tracker_.needed);
  EXPECT_EQ(1u, tracker_.received);
  // The earliest number is where the new window starts.
  EXPECT_EQ(1200 - 63, tracker_.earliest);
}

TEST_F(DezNackTrackerTest, AJumpAfterRequestsOnlyStartsAfresh) {
  EXPECT_TRUE(DezNackTrackerSendNack(&tracker_, 1050));
  EXPECT_EQ(DezNackPairs({{1050, 0}}), Messages());
  EXPECT_EQ(1u, tracker_.nacks_sent);
  // The first packet ever is the earliest; the jump resets every counter.
  EXPECT_TRUE(DezNackTrackerPacketReceived(&tracker_, 1200));
  EXPECT_EQ(1200, tracker_.earliest);
  EXPECT_EQ(0u, tracker_.nacks_sent);
  EXPECT_EQ(0u, tracker_.needed);
  // The span is the single number 1200, which has arrived, so nothing is missing.
  EXPECT_EQ(0u, DezNackTrackerGetLossFraction(&tracker_));
}

TEST_F(DezNackTrackerTest, ResizingKeepsTheNewestStates) {
  for (uint16_t s = 10; s < 40; ++s) {
    // The multiples of 5 from 10 to 35 are requested, which makes 6 wanted and 24 received out of
    // 30.
    if (s % 5 == 0) {
      DezNackTrackerSendNack(&tracker_, s);
    } else {
      DezNackTrackerPacketReceived(&tracker_, s);
    }
  }
  EXPECT_EQ(6u, tracker_.needed);
  EXPECT_EQ(24u, tracker_.received);
  ASSERT_TRUE(DezNackTrackerSetSize(&tracker_, 8));  // keeps 32..39
  EXPECT_EQ(1u, tracker_.needed);
  EXPECT_EQ(7u, tracker_.received);
  EXPECT_EQ(32, tracker_.earliest);
  EXPECT_TRUE(DezNackTrackerIsNackPending(&tracker_, 35));
  EXPECT_FALSE(DezNackTrackerIsNackPending(&tracker_, 30));
  // Slots are indexed modulo the window size: 35 sits in slot 3 of 8 but in slot 35 of 128, so its
  // state has to move for the request to stay pending.
  ASSERT_TRUE(DezNackTrackerSetSize(&tracker_, 128));
  EXPECT_EQ(1u, tracker_.needed);
  EXPECT_TRUE(DezNackTrackerIsNackPending(&tracker_, 35));
  DezNackTracker copy;
  ASSERT_NE(nullptr, DezNackTrackerConstructCopy(&copy, &tracker_));
  EXPECT_TRUE(DezNackTrackerIsNackPending(&copy, 35));
  DezNackTrackerDestruct(&copy);
  DezNackTrackerReset(&tracker_);
  EXPECT_FALSE(tracker_.window_valid);
  EXPECT_FALSE(DezNackTrackerIsNackPending(&tracker_, 35));
  EXPECT_FALSE(DezNackTrackerSetSize(&tracker_, 0));
}

TEST_F(DezNackTrackerTest, LossFractionOfTheSpanSeen) {
  // Without any number seen there is no span to divide by, and the result is 0.
  EXPECT_EQ(0u, DezNackTrackerGetLossFraction(&tracker_));
  for (uint16_t s = 0; s < 10; ++s) {
    // 0 and 9 both arrive, so the span is ten numbers and the gaps at 3 and 6 lie inside it.
    if (s != 3 && s != 6) DezNackTrackerPacketReceived(&tracker_, s);
  }
  // 2 of 10 missing.
  EXPECT_EQ(static_cast<uint32_t>((2ull << 32) / 10), DezNackTrackerGetLossFraction(&tracker_));
}

TEST(DezNackTrackerAllocTest, FailuresLeaveTheTrackerAsItWas) {
  // Each round fails a later allocation, so more of the sequence below succeeds before the failure
  // comes.
  for (int fail = 1; fail <= 6; ++fail) {
    platform::DezTestAllocator test;
    platform::DezTestAllocatorInit(&test, 0);
    platform::DezTestAllocatorFailAt(&test, fail);
    DezNackTracker tracker;
    // After a null result there is nothing to destruct, so the whole body is skipped and only the
    // block count is checked.
    if (DezNackTrackerConstruct(&tracker, 16, &test.allocator) != nullptr) {
      DezNackTrackerSendNack(&tracker, 3);
      DezNackTrackerSendNack(&tracker, 9);
      const bool resized = DezNackTrackerSetSize(&tracker, 32);
      // A failed resize must leave the old window of 16 with both requests still in it.
      EXPECT_EQ(resized ? 32u : 16u, DezNackTrackerGetSize(&tracker));
      EXPECT_EQ(2u, tracker.needed);
      platform::DezRtcpPacketVector packets;
      platform::DezRtcpPacketVectorConstruct(&packets, &test.allocator);
      if (!DezNackTrackerAppendNackPackets(&tracker, 1, 2, &packets)) {
        // 9 is 6 after 3, so both fit one record; when that record cannot be appended the vector
        // stays empty.
        EXPECT_EQ(0u, platform::DezVectorSize(&packets));
      }
      platform::DezRtcpPacketVectorDestruct(&packets);
      DezNackTrackerDestruct(&tracker);
    }
    EXPECT_EQ(0, test.live_blocks.load()) << "failing allocation " << fail;
  }
}

}  // namespace
}  // namespace dez
