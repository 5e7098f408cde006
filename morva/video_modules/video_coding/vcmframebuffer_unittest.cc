/*
 * Feeds made packets into frames of the jitter buffer and checks the result codes, the payload
 * bytes and the facts a frame reports. Payload bytes are expected by sequence number and byte
 * index, so a lost or misplaced payload shows when the buffer is compared. Frames are taken as
 * kStateEmpty, filled, and set to kStateDecoding before the decoder's view of them is read. Later
 * tests store, restore and copy whole frames and compare the bytes again.
 */
#include "morva/video_modules/video_coding/vcmframebuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "morva/video_modules/video_coding/jitterbuffercommon.h"
#include "morva/video_modules/video_coding/test/vcmtestpackets.h"

namespace morva {
namespace {

using vcmtest::PacketMaker;
using vcmtest::PacketSpec;
using vcmtest::PayloadByte;

// True when the buffer is exactly |count| payloads of |size| bytes laid end to end in sequence
// order, packet p starting at p * size. The length is compared first, so the loops stay within the
// frame's data. The cast lets sequence numbers run on past 65535 to 0.
bool FrameHoldsPackets(const VCMFrameBuffer& frame, uint16_t firstSeq,
                       int count, uint32_t size) {
  if (frame.Length() != count * size) return false;
  for (int p = 0; p < count; ++p) {
    for (uint32_t i = 0; i < size; ++i) {
      if (frame.Buffer()[p * size + i] !=
          PayloadByte(static_cast<uint16_t>(firstSeq + p), i)) {
        return false;
      }
    }
  }
  return true;
}

class VCMFrameBufferTest : public ::testing::Test {
 protected:
  // A free frame answers InsertPacket with kStateError, so the frame is taken from the start.
  VCMFrameBufferTest() { frame_.SetState(kStateEmpty); }

  PacketMaker maker_;
  VCMFrameBuffer frame_;
};

TEST_F(VCMFrameBufferTest, InsertResults) {
  EXPECT_EQ(kIncomplete,
            frame_.InsertPacket(maker_.FramePacket(10, 0, 3, 3000), 5));
  EXPECT_EQ(kStateIncomplete, frame_.GetState());
  EXPECT_EQ(kDuplicatePacket,
            frame_.InsertPacket(maker_.FramePacket(10, 0, 3, 3000), 5));
  // The frame's time stamp is 3000 since its first packet, so one of 6000 belongs to another
  // frame.
  EXPECT_EQ(kTimeStampError,
            frame_.InsertPacket(maker_.FramePacket(11, 1, 3, 6000), 5));
  // A size without data.
  VCMPacket noData = maker_.FramePacket(11, 1, 3, 3000);
  noData.dataPtr = nullptr;
  EXPECT_EQ(kSizeError, frame_.InsertPacket(noData, 5));
  EXPECT_EQ(kIncomplete,
            frame_.InsertPacket(maker_.FramePacket(10, 1, 3, 3000), 6));
  EXPECT_EQ(kCompleteSession,
            frame_.InsertPacket(maker_.FramePacket(10, 2, 3, 3000), 7));
  EXPECT_EQ(7, frame_.LatestPacketTimeMs());
  EXPECT_TRUE(FrameHoldsPackets(frame_, 10, 3, 100));

  frame_.SetState(kStateDecoding);
  // Once decoding, the frame answers a further packet of its time stamp with kNoError, which is 0
  // and not one of the positive progress results.
  EXPECT_EQ(kNoError,
            frame_.InsertPacket(maker_.FramePacket(13, 3, 4, 3000), 8));
  frame_.SetState(kStateFree);
  EXPECT_EQ(kStateError,
            frame_.InsertPacket(maker_.FramePacket(10, 0, 3, 3000), 9));
}

// Capacity goes up by 30000 bytes when the next payload no longer fits: 25 packets of 1200 bytes
// fill 30000 exactly, the 26th needs 31200 and gets 60000, the 51st needs 61200 and gets 90000.
TEST_F(VCMFrameBufferTest, GrowsInStepsUpToTheLargestFrame) {
  struct Step {
    int packets;  // of 1200 bytes, inserted so far
    uint32_t size;
  } steps[] = {{1, 30000}, {25, 30000}, {26, 60000}, {50, 60000}, {51, 90000}};
  int inserted = 0;
  for (const Step& step : steps) {
    for (; inserted < step.packets; ++inserted) {
      ASSERT_GT(
          frame_.InsertPacket(maker_.FramePacket(100, inserted, 1000, 3000,
                                                 kVideoFrameDelta, 1200),
                              1),
          0);
    }
    EXPECT_EQ(step.size, frame_.Size()) << step.packets;
  }
  // The packets' payloads moved with each growth.
  EXPECT_TRUE(FrameHoldsPackets(frame_, 100, inserted, 1200));

  // A frame stops at 4,000,000 bytes; the refused packet changes nothing.
  VCMFrameBuffer big;
  big.SetState(kStateEmpty);
  const uint32_t kBig = 8000;
  int n = 0;
  // 4,000,000 / 8000 gives 500 packets that fill the frame to the last byte; n ends at 500 and
  // numbers the one-byte packet that is then refused.
  for (; (n + 1) * kBig <= kMaxJBFrameSizeBytes; ++n) {
    ASSERT_GT(
        big.InsertPacket(
            maker_.FramePacket(0, n, 2000, 3000, kVideoFrameDelta, kBig), 1),
        0)
        << n;
  }
  EXPECT_EQ(kMaxJBFrameSizeBytes, big.Length());
  EXPECT_EQ(kSizeError,
            big.InsertPacket(
                maker_.FramePacket(0, n, 2000, 3000, kVideoFrameDelta, 1), 1));
  EXPECT_EQ(kMaxJBFrameSizeBytes, big.Length());
}

TEST_F(VCMFrameBufferTest, FreeingKeepsTheBuffer) {
  frame_.InsertPacket(maker_.FramePacket(10, 0, 1, 3000, kVideoFrameKey, 500),
                      1);
  const uint32_t size = frame_.Size();
  frame_.SetState(kStateFree);
  EXPECT_EQ(size, frame_.Size());
  EXPECT_EQ(0u, frame_.Length());
  EXPECT_EQ(-1, frame_.LowSequenceNumber());
  EXPECT_EQ(-1, frame_.LatestPacketTimeMs());
}

// Only the first of two packets is inserted, so the session stays incomplete. The loss is marked
// before kStateDecoding because that change takes over the session's facts as they stand at that
// moment.
TEST_F(VCMFrameBufferTest, DecodingTakesTheSessionsFacts) {
  frame_.InsertPacket(maker_.FramePacket(10, 0, 2, 3000, kVideoFrameKey), 1);
  frame_.SetPreviousFrameLoss();
  frame_.SetState(kStateDecoding);
  EXPECT_EQ(kKeyFrame, frame_.FrameType());
  EXPECT_FALSE(frame_.Complete());
  EXPECT_TRUE(frame_.MissingFrame());
  EXPECT_EQ(kVideoCodecVP8, frame_.Codec());
  EXPECT_EQ(3000u, frame_.TimeStamp());
}

TEST_F(VCMFrameBufferTest, CodecSpecificFromTheVideoHeader) {
  PacketSpec spec;
  spec.seqNum = 1;
  spec.timestamp = 90;
  spec.first = true;
  spec.pictureId = 77;
  spec.temporalIdx = 2;
  spec.layerSync = true;
  spec.nonReference = true;
  frame_.InsertPacket(maker_.Make(spec), 1);
  // A reference into the frame, so the checks after later inserts read the updated values.
  const CodecSpecificInfoVP8& vp8 = frame_.CodecSpecific()->codecSpecific.VP8;
  EXPECT_EQ(kVideoCodecVP8, frame_.CodecSpecific()->codecType);
  EXPECT_EQ(77, vp8.pictureId);
  EXPECT_EQ(2, vp8.temporalIdx);
  EXPECT_TRUE(vp8.layerSync);
  EXPECT_TRUE(vp8.nonReference);
  // Absent fields keep what an earlier packet gave; the non-reference flag is
  // always the latest packet's.
  spec.seqNum = 2;
  spec.first = false;
  spec.pictureId = -1;
  spec.temporalIdx = -1;
  spec.nonReference = false;
  frame_.InsertPacket(maker_.Make(spec), 1);
  EXPECT_EQ(77, vp8.pictureId);
  EXPECT_EQ(2, vp8.temporalIdx);
  EXPECT_FALSE(vp8.nonReference);
  // Another codec makes the information unknown.
  spec.seqNum = 3;
  spec.codec = kRtpCodecI420;
  frame_.InsertPacket(maker_.Make(spec), 1);
  EXPECT_EQ(kVideoCodecUnknown, frame_.CodecSpecific()->codecType);
}

// Keeps a copy of the record, which the test reads and feeds back after Store has returned.
class VCMFrameBufferStore : public VCMFrameStorageCallback {
 public:
  int32_t StoreReceivedFrame(const EncodedVideoData& frame) override {
    stored = frame;
    return 0;
  }
  EncodedVideoData stored;
};

TEST_F(VCMFrameBufferTest, StoredFrameComesBack) {
  for (int i = 0; i < 3; ++i) {
    frame_.InsertPacket(maker_.FramePacket(20, i, 3, 9000, kVideoFrameKey), 4);
  }
  frame_.SetRenderTime(1234);
  frame_.SetEncodedSize(64, 48);
  frame_.SetState(kStateDecoding);
  VCMFrameBufferStore store;
  EXPECT_EQ(0, frame_.Store(store));
  EXPECT_EQ(kVideoFrameKey, store.stored.frameType);
  EXPECT_EQ(300u, store.stored.payloadData.size());

  VCMFrameBuffer restored;
  EXPECT_EQ(0, restored.ExtractFromStorage(store.stored));
  EXPECT_EQ(kKeyFrame, restored.FrameType());
  EXPECT_EQ(9000u, restored.TimeStamp());
  EXPECT_EQ(1234, restored.RenderTimeMs());
  EXPECT_EQ(64u, restored.EncodedWidth());
  EXPECT_TRUE(restored.Complete());
  EXPECT_EQ(kVideoCodecVP8, restored.Codec());
  EXPECT_TRUE(FrameHoldsPackets(restored, 20, 3, 100));

  // A stored frame beyond the largest one is refused before anything grows.
  EncodedVideoData huge;
  huge.payloadData.resize(kMaxJBFrameSizeBytes + 1);
  // A new frame has no buffer yet, so a size still 0 shows that nothing was allocated.
  VCMFrameBuffer refused;
  EXPECT_EQ(-3, refused.ExtractFromStorage(huge));
  EXPECT_EQ(0u, refused.Size());
}

TEST_F(VCMFrameBufferTest, CopyHasItsOwnPayloads) {
  // The last packet comes before the middle one, so the copy has to cope with packets that did not
  // arrive in order.
  for (int i : {0, 2, 1}) {
    frame_.InsertPacket(maker_.FramePacket(30, i, 3, 9000), 4);
  }
  frame_.IncrementNackCount();
  VCMFrameBuffer copy;
  ASSERT_EQ(0, copy.CopyFrom(frame_));
  EXPECT_EQ(kStateIncomplete, copy.GetState());
  EXPECT_TRUE(copy.IsSessionComplete());
  EXPECT_EQ(1, copy.NackCount());
  EXPECT_TRUE(FrameHoldsPackets(copy, 30, 3, 100));
  // Packets point at their payloads. Each pointer must lie in the copy's own buffer, or the copy
  // would read memory of the source frame.
  for (const VCMPacket& p : copy.SessionInfo().Packets()) {
    EXPECT_GE(p.dataPtr, copy.Buffer());
    EXPECT_LT(p.dataPtr, copy.Buffer() + copy.Size());
  }
  frame_.SetState(kStateFree);
  EXPECT_TRUE(FrameHoldsPackets(copy, 30, 3, 100));
}

}  // namespace
}  // namespace morva
