/*
 * Drives the packet history through its public methods with a clock that tests set by hand,
 * covering enabling, overwriting, sequence wrap, the resend interval and length limits.
 * PacketWithSeq builds packets whose bytes reveal their number, and the fixture's Put and Get wrap
 * storing and fetching.
 */
#include "morva/rtp_rtcp/sentpackethistory.h"

#include <gtest/gtest.h>

#include <vector>

#include "morva/rtp_rtcp/rtptestclock.h"
#include "morva/rtp_rtcp/rtputility.h"

namespace morva {
namespace {

// Fills the packet with the low byte of seq, then writes the whole number into bytes 2 and 3, so
// length must be at least 4.
std::vector<uint8_t> PacketWithSeq(uint16_t seq, size_t length = 100) {
  std::vector<uint8_t> p(length, static_cast<uint8_t>(seq));
  p[0] = 0x80;
  WriteBigEndian16(&p[2], seq);
  return p;
}

class SentPacketHistoryTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves only this helper; the calling test goes on.
  void Put(uint16_t seq, StorageType type = kAllowRetransmission) {
    std::vector<uint8_t> p = PacketWithSeq(seq);
    ASSERT_EQ(0, history_.PutRTPPacket(p.data(), 100, 1500, type));
  }
  // The length goes in as the full buffer size each time, because GetRTPPacket overwrites it.
  bool Get(uint16_t seq, uint32_t minElapsed, uint16_t* length) {
    uint32_t stored = 0;
    StorageType type = kDontStore;
    *length = sizeof(buffer_);
    return history_.GetRTPPacket(seq, minElapsed, buffer_, length, &stored,
                                 &type);
  }
  // Declared before history_, which takes its address, and so destroyed after it.
  RtpTestClock clock_;
  SentPacketHistory history_{&clock_};
  uint8_t buffer_[1500];
};

TEST_F(SentPacketHistoryTest, StoresNothingUntilEnabled) {
  EXPECT_FALSE(history_.StorePackets());
  // Storing is off, yet PutRTPPacket returns 0, so the assertion inside Put holds.
  Put(1);
  uint16_t length = 0;
  EXPECT_FALSE(Get(1, 0, &length));
  history_.SetStorePacketsStatus(true, 10);
  EXPECT_TRUE(history_.StorePackets());
  Put(2, kDontStore);
  EXPECT_FALSE(Get(2, 0, &length));
  clock_.nowMs = 1234;
  Put(3, kDontRetransmit);
  uint32_t stored = 0;
  StorageType type = kDontStore;
  length = sizeof(buffer_);
  ASSERT_TRUE(history_.GetRTPPacket(3, 0, buffer_, &length, &stored, &type));
  EXPECT_EQ(100, length);
  EXPECT_EQ(1234u, stored);
  EXPECT_EQ(kDontRetransmit, type);
  EXPECT_EQ(PacketWithSeq(3), std::vector<uint8_t>(buffer_, buffer_ + 100));
  // A caller buffer too small for the packet.
  length = 99;
  EXPECT_FALSE(history_.GetRTPPacket(3, 0, buffer_, &length, &stored, &type));
  history_.SetStorePacketsStatus(false, 0);
  EXPECT_FALSE(Get(3, 0, &length));
}

TEST_F(SentPacketHistoryTest, RingOf400OverwritesTheOldest) {
  history_.SetStorePacketsStatus(true, 400);
  // The 401st packet lands in slot 0 again, over number 1.
  for (uint16_t seq = 1; seq <= 401; ++seq) Put(seq);
  uint16_t length = 0;
  EXPECT_FALSE(Get(1, 0, &length));
  for (uint16_t seq : {2, 200, 400, 401}) {
    EXPECT_TRUE(Get(seq, 0, &length)) << seq;
    // Byte 4 is the first after the sequence number and keeps the fill value: 400 gives 144.
    EXPECT_EQ(seq & 0xFF, buffer_[4]) << seq;
  }
}

TEST_F(SentPacketHistoryTest, FindsPacketsAcrossASequenceWrap) {
  history_.SetStorePacketsStatus(true, 10);
  // Stores 65532 to 65535 and then 0 to 3, using 8 of the 10 slots.
  for (uint32_t i = 0; i < 8; ++i) Put(static_cast<uint16_t>(65532 + i));
  uint16_t length = 0;
  for (uint16_t seq : {65532, 65535, 0, 3}) {
    ASSERT_TRUE(Get(seq, 0, &length)) << seq;
    EXPECT_EQ(seq, ReadBigEndian16(buffer_ + 2));
  }
  EXPECT_FALSE(Get(4, 0, &length));
}

TEST_F(SentPacketHistoryTest, RecentlyResentPacketsAreHeldBack) {
  history_.SetStorePacketsStatus(true, 10);
  Put(7);
  clock_.nowMs = 5000;
  history_.UpdateResendTime(7);
  clock_.nowMs = 5050;
  uint16_t length = 0;
  ASSERT_TRUE(Get(7, 100, &length));
  EXPECT_EQ(0, length);
  // Exactly 100 ms after the resend the interval is over, as the check is a strict less-than.
  clock_.nowMs = 5100;
  ASSERT_TRUE(Get(7, 100, &length));
  EXPECT_EQ(100, length);
  history_.UpdateResendTime(8);  // unknown: traced only
}

TEST_F(SentPacketHistoryTest, PacketsLongerThanTheSlotsAreRefused) {
  history_.SetStorePacketsStatus(true, 4);
  std::vector<uint8_t> big = PacketWithSeq(9, 1400);
  EXPECT_EQ(-1, history_.PutRTPPacket(big.data(), 1400, 1200,
                                      kAllowRetransmission));
  // The slots grow with a larger maximum.
  EXPECT_EQ(0, history_.PutRTPPacket(big.data(), 1400, 1400,
                                     kAllowRetransmission));
  uint16_t length = 0;
  ASSERT_TRUE(Get(9, 0, &length));
  EXPECT_EQ(1400, length);
}

}  // namespace
}  // namespace morva
