/*
 * Checks how a frame's session takes, orders and cuts packets, comparing both its bookkeeping and
 * the bytes it leaves in the buffer. The fixture shares one session and one buffer within a test:
 * Insert writes through to the buffer, and BufferHolds reads it back against bytes that follow
 * from sequence number and position. Tests that loop over cases or arrival orders reset the
 * session each time, but the buffer keeps its old bytes, so only the part up to SessionLength has
 * meaning. The last two tests look at lists of sequence numbers instead of the buffer.
 */
#include "morva/video_modules/video_coding/vcmsessioninfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "morva/video_modules/video_coding/test/vcmtestpackets.h"

namespace morva {
namespace {

using vcmtest::PacketMaker;
using vcmtest::PacketSpec;
using vcmtest::PayloadByte;

class VCMSessionInfoTest : public ::testing::Test {
 protected:
  int Insert(const VCMPacket& packet) {
    return session_.InsertPacket(packet, buffer_.data());
  }
  // True when the buffer holds the payloads of |seqNums| back to back.
  bool BufferHolds(const std::vector<uint16_t>& seqNums, uint32_t size) const {
    uint32_t offset = 0;
    for (uint16_t seq : seqNums) {
      for (uint32_t i = 0; i < size; ++i) {
        if (buffer_[offset + i] != PayloadByte(seq, i)) return false;
      }
      offset += size;
    }
    // Matching payloads could still be followed by left-over ones, so the total must agree too.
    // For an empty list this is the whole check: the session length must be 0.
    return offset == session_.SessionLength();
  }

  PacketMaker maker_;
  VCMSessionInfo session_;
  // 1 MiB. InsertPacket relies on the caller for room; the longest session here is 800 packets of
  // 10 bytes, 8000 in all.
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(1 << 20);
};

TEST_F(VCMSessionInfoTest, CompleteOnceAllThreeArriveInAnyOrder) {
  const uint16_t firsts[] = {10, 65534, 65535};  // 65535 -> 0 is consecutive
  for (uint16_t first : firsts) {
    // Must start sorted: next_permutation stops after the last ordering, so only from here does
    // the loop see all six.
    std::vector<int> order = {0, 1, 2};
    do {
      session_.Reset();
      for (size_t n = 0; n < order.size(); ++n) {
        // Asked before each insertion, so a session that calls itself complete after one or two
        // packets fails.
        EXPECT_FALSE(session_.IsSessionComplete());
        EXPECT_EQ(100, Insert(maker_.FramePacket(first, order[n], 3, 3000)));
      }
      EXPECT_TRUE(session_.IsSessionComplete()) << first;
      const std::vector<uint16_t> inOrder = {first,
                                             static_cast<uint16_t>(first + 1),
                                             static_cast<uint16_t>(first + 2)};
      EXPECT_TRUE(BufferHolds(inOrder, 100));
      EXPECT_EQ(first, session_.LowSequenceNumber());
      EXPECT_EQ(static_cast<uint16_t>(first + 2),
                session_.HighSequenceNumber());
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

TEST_F(VCMSessionInfoTest, IncompleteWithoutFirstMarkerOrWithAGap) {
  // The first case lacks the frame's start and the second its marker; the other two have both ends
  // and fail only through the gap.
  struct Case {
    std::vector<int> indexes;  // of a frame of 4 packets
  } cases[] = {{{1, 2, 3}}, {{0, 1, 2}}, {{0, 1, 3}}, {{0, 2, 3}}};
  for (const Case& c : cases) {
    session_.Reset();
    for (int i : c.indexes) Insert(maker_.FramePacket(10, i, 4, 3000));
    EXPECT_FALSE(session_.IsSessionComplete());
  }
}

TEST_F(VCMSessionInfoTest, DuplicateIsRefusedAndItsDataNotStored) {
  EXPECT_EQ(100, Insert(maker_.FramePacket(10, 0, 2, 3000)));
  // Same number but 60 bytes instead of 100: replacing the first packet would give a length of 60,
  // storing both 160.
  PacketSpec spec;
  spec.seqNum = 10;
  spec.timestamp = 3000;
  spec.size = 60;
  EXPECT_EQ(-2, Insert(maker_.Make(spec)));
  EXPECT_EQ(100u, session_.SessionLength());
  EXPECT_EQ(1u, session_.NumPackets());
  EXPECT_TRUE(BufferHolds({10}, 100));
}

TEST_F(VCMSessionInfoTest, The801stPacketIsRefused) {
  // The frame is declared as 1000 packets long, so none of those inserted is its last one; the
  // refusal comes from the count alone.
  for (int i = 0; i < 800; ++i) {
    ASSERT_EQ(
        10, Insert(maker_.FramePacket(0, i, 1000, 3000, kVideoFrameDelta, 10)));
  }
  EXPECT_EQ(
      -1, Insert(maker_.FramePacket(0, 800, 1000, 3000, kVideoFrameDelta, 10)));
  EXPECT_EQ(800u, session_.NumPackets());
  EXPECT_EQ(8000u, session_.SessionLength());
}

TEST_F(VCMSessionInfoTest, StartCodeGoesBeforeThePayload) {
  VCMPacket packet = maker_.FramePacket(10, 0, 1, 3000, kVideoFrameKey, 5);
  packet.insertStartCode = true;
  // Four bytes of start code and five of payload; the stored packet's size counts both.
  EXPECT_EQ(9, Insert(packet));
  EXPECT_EQ(9u, session_.Packets()[0].sizeBytes);
  const uint8_t expected[9] = {0,
                               0,
                               0,
                               1,
                               PayloadByte(10, 0),
                               PayloadByte(10, 1),
                               PayloadByte(10, 2),
                               PayloadByte(10, 3),
                               PayloadByte(10, 4)};
  EXPECT_EQ(0, std::memcmp(expected, buffer_.data(), 9));
}

TEST_F(VCMSessionInfoTest, EmptyPacketsWidenTheRangeOnly) {
  PacketSpec spec;
  spec.frameType = kFrameEmpty;
  spec.timestamp = 3000;
  // 12 opens the range, 10 lowers its start, and 11 falls inside and changes nothing.
  for (uint16_t seq : {12, 10, 11}) {
    spec.seqNum = seq;
    EXPECT_EQ(0, Insert(maker_.Make(spec)));
  }
  EXPECT_EQ(0u, session_.NumPackets());
  EXPECT_EQ(10, session_.LowSequenceNumber());
  EXPECT_EQ(12, session_.HighSequenceNumber());
  // A media packet after them: its number starts the frame, the empty ones
  // end it.
  Insert(maker_.FramePacket(8, 0, 2, 3000));
  EXPECT_EQ(8, session_.LowSequenceNumber());
  EXPECT_EQ(12, session_.HighSequenceNumber());
}

TEST_F(VCMSessionInfoTest, MakeDecodableCutsBrokenUnits) {
  constexpr VCMNaluCompleteness S = kNaluStart, I = kNaluIncomplete,
                                E = kNaluEnd, C = kNaluComplete;
  // In "gap inside", 3 is lost: 1 and 2 stay, 4 and 5 go because their unit is broken, and 6 stays
  // as a unit of its own. In "gap before end" the start packet 1 is kept although its end, 3, is
  // cut. In "gap before start" the missing number lies between units, so nothing is cut.
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, VCMNaluCompleteness>> packets;
    std::vector<uint16_t> kept;
  } cases[] = {
      {"whole", {{1, S}, {2, I}, {3, E}, {4, C}}, {1, 2, 3, 4}},
      {"broken front", {{2, I}, {3, E}, {4, C}, {5, S}, {6, E}}, {4, 5, 6}},
      {"end first", {{3, E}, {4, C}}, {4}},
      {"gap inside", {{1, S}, {2, I}, {4, I}, {5, E}, {6, C}}, {1, 2, 6}},
      {"gap before end", {{1, S}, {3, E}, {4, S}, {5, E}}, {1, 4, 5}},
      {"no start left", {{2, I}, {3, I}, {5, I}}, {}},
      {"gap before start", {{1, C}, {3, S}, {4, E}}, {1, 3, 4}},
  };
  for (const Case& c : cases) {
    session_.Reset();
    for (const auto& [seq, completeness] : c.packets) {
      PacketSpec spec;
      spec.seqNum = seq;
      spec.timestamp = 3000;
      VCMPacket packet = maker_.Make(spec);
      packet.completeNALU = completeness;
      Insert(packet);
    }
    // Read first because MakeDecodable shortens the session. For "gap inside" that is 500 bytes
    // before, 300 kept and 200 removed.
    const uint32_t before = session_.SessionLength();
    const int removed = session_.MakeDecodable(buffer_.data());
    EXPECT_EQ(static_cast<int>(before - c.kept.size() * 100), removed)
        << c.name;
    EXPECT_TRUE(BufferHolds(c.kept, 100)) << c.name;
    EXPECT_EQ(c.packets.size(), session_.NumPackets()) << c.name;
  }
}

// The list as GetNackList fills it: |count| numbers after |low|.
std::vector<int> SessionNackWindow(int low, int count) {
  std::vector<int> list;
  // |low| itself is left out, and the cast wraps the numbers: after 65535 comes 0.
  for (int i = 1; i <= count; ++i)
    list.push_back(static_cast<uint16_t>(low + i));
  return list;
}

TEST_F(VCMSessionInfoTest, HardNackListMarksWhatTheFrameHolds) {
  // 13 is missing inside the frame, while 10 and 15 lie outside it; all three must stay in the
  // list as numbers to ask for.
  for (uint16_t seq : {11, 12, 14}) {
    PacketSpec spec;
    spec.seqNum = seq;
    spec.timestamp = 3000;
    spec.first = seq == 11;
    Insert(maker_.Make(spec));
  }
  std::vector<int> list = SessionNackWindow(9, 6);  // 10..15
  EXPECT_EQ(0, session_.BuildHardNackList(list.data(), 6));
  EXPECT_EQ((std::vector<int>{10, -1, -1, 13, -1, 15}), list);
  // Only places inside the list are marked.
  std::vector<int> shortList = SessionNackWindow(9, 3);
  // The list ends at 12, so packet 14 has no place in it and must not cause a write past the end.
  EXPECT_EQ(0, session_.BuildHardNackList(shortList.data(), 3));
  EXPECT_EQ((std::vector<int>{10, -1, -1}), shortList);
  EXPECT_EQ(-1, session_.BuildHardNackList(nullptr, 6));
  EXPECT_EQ(-1, session_.BuildHardNackList(list.data(), 0));
}

TEST_F(VCMSessionInfoTest, SoftNackListSparesHigherLayersAndEmptyPackets) {
  struct Case {
    int temporalIdx;
    bool marker;
    std::vector<int> expected;  // window 10..16
  } cases[] = {
      // Base layer: the gap (12) and the number after the last (14) stay.
      {0, false, {10, -1, 12, -1, 14, -2, -2}},
      // A higher layer's gaps are not worth asking for.
      {1, false, {10, -1, -1, -1, -1, -2, -2}},
      {-1, true, {10, -1, 12, -1, 14, -2, -2}},
  };
  for (const Case& c : cases) {
    session_.Reset();
    PacketSpec spec;
    spec.timestamp = 3000;
    spec.temporalIdx = c.temporalIdx;
    // -1 in both fields stands for a packet without layer information; the last case expects its
    // gaps to be kept as for the base layer.
    spec.tl0PicIdx = c.temporalIdx < 0 ? -1 : 3;
    spec.seqNum = 11;
    spec.first = true;
    Insert(maker_.Make(spec));
    spec.seqNum = 13;
    spec.first = false;
    spec.marker = c.marker;
    Insert(maker_.Make(spec));
    // Empty packets (parity) at 15 and 16.
    spec.frameType = kFrameEmpty;
    // 14 is skipped on purpose: it lies between the last media packet and the empty ones, so it
    // shows how a number that nobody has accounted for is treated.
    for (uint16_t seq : {15, 16}) {
      spec.seqNum = seq;
      Insert(maker_.Make(spec));
    }
    std::vector<int> list = SessionNackWindow(9, 7);
    EXPECT_EQ(0, session_.BuildSoftNackList(list.data(), 7));
    EXPECT_EQ(c.expected, list) << c.temporalIdx;
  }
}

}  // namespace
}  // namespace morva
