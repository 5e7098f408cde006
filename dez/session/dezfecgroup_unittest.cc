/*
 * Drives the FEC grouping with small RTP packets whose memory comes from a counting test
 * allocator. The fixture's helper builds a packet and a payload, adds them to the shared state and
 * drops its own references; the tests then look at the finished list, the current FEC packet and
 * the per-packet lists. Teardown empties the finished list and the state before it checks the
 * allocator, so a reference left behind shows up as a live block.
 */
#include "dez/session/dezfecgroup.h"

#include "gtest/gtest.h"

namespace dez {
namespace {

using platform::DezBufferList;

class DezFecGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::DezTestAllocatorInit(&test_, 0);
    DezFecGroupStateConstruct(&state_, &test_.allocator);
    platform::DezBufferListConstruct(&finished_, &test_.allocator);
  }
  void TearDown() override {
    platform::DezBufferListDestruct(&finished_);
    DezFecGroupStateRelease(&state_);
    // Every FEC packet, count block and payload went exactly once.
    EXPECT_EQ(0, test_.live_blocks.load());
  }
  bool Add(uint16_t seq, bool close, DezBufferList* fec_list = nullptr) {
    platform::DezRtpPacket packet;
    platform::DezRtpPacketConstruct(&packet, &test_.allocator);
    packet.sequence = seq;
    platform::DezDataBuffer payload;
    if (platform::DezDataBufferConstruct(&payload, 30, &test_.allocator) == nullptr) return false;
    const bool added = DezFecGroupAddPacket(&state_, &packet, &payload, close, fec_list, &finished_);
    // The payload is released right after the add, whatever the result, so a group that needs the
    // bytes longer has to hold them itself.
    platform::DezDataBufferRelease(&payload);
    platform::DezRtpPacketDestruct(&packet);
    return added;
  }
  int Finished() const { return static_cast<int>(platform::DezVectorSize(&finished_)); }
  int FinishedCount(size_t i) {
    return platform::DezUlpFecPacketCount(platform::DezVectorAt(&finished_, i)->packet);
  }

  platform::DezTestAllocator test_;
  DezFecGroupState state_;
  DezBufferList finished_;
};

TEST_F(DezFecGroupTest, FortyEightPacketsShareOneFecPacket) {
  DezBufferList lists[49];
  for (auto& list : lists) platform::DezBufferListConstruct(&list, &test_.allocator);
  for (uint16_t seq = 10; seq <= 57; ++seq) ASSERT_TRUE(Add(seq, false, &lists[seq - 10]));
  EXPECT_EQ(0, Finished());
  // Numbers 10 to 57 are 48 packets counted from base 10; 58 lies 48 past the base, does not fit
  // that FEC packet and opens a second one.
  ASSERT_TRUE(Add(58, false, &lists[48]));
  ASSERT_EQ(1, Finished());
  EXPECT_EQ(48, FinishedCount(0));
  EXPECT_EQ(10, platform::DezVectorAt(&finished_, 0)->packet->base);
  // Each media packet refers to the FEC packet that protects it.
  EXPECT_EQ(platform::DezVectorAt(&finished_, 0)->packet,
            platform::DezVectorAt(&lists[47], 0)->packet);
  EXPECT_EQ(state_.current.packet, platform::DezVectorAt(&lists[48], 0)->packet);
  for (auto& list : lists) platform::DezBufferListDestruct(&list);
}

TEST_F(DezFecGroupTest, CloseFlagAndRepeatedNumbersFinishTheGroup) {
  ASSERT_TRUE(Add(1, false));
  ASSERT_TRUE(Add(2, false));
  ASSERT_TRUE(Add(3, true));  // the frame's last packet
  ASSERT_EQ(1, Finished());
  EXPECT_EQ(3, FinishedCount(0));
  EXPECT_EQ(nullptr, state_.current.counts);
  ASSERT_TRUE(Add(4, false));
  ASSERT_TRUE(Add(4, false));  // already protected: a new FEC packet
  ASSERT_EQ(2, Finished());
  EXPECT_EQ(1, FinishedCount(1));
  EXPECT_EQ(1, platform::DezUlpFecPacketCount(state_.current.packet));
}

TEST_F(DezFecGroupTest, NoMemoryLeavesNothingBehind) {
  for (int fail = 1; fail <= 8; ++fail) {
    platform::DezTestAllocatorFailAt(&test_, fail);
    DezBufferList list;
    platform::DezBufferListConstruct(&list, &test_.allocator);
    // The result is ignored because either outcome is allowed here: the test is about the blocks
    // left at teardown. Numbers 100 apart cannot share a FEC packet, and even rounds also close
    // the group.
    Add(static_cast<uint16_t>(fail * 100), fail % 2 == 0, &list);
    platform::DezBufferListDestruct(&list);
  }
  platform::DezTestAllocatorFailAt(&test_, 0);
}

}  // namespace
}  // namespace dez
