/*
 * Checks the decoding state with real frame buffers built from short specifications. The fixture's
 * Frame fills a buffer with packets and marks it as decoding; a test gives one such frame to
 * SetState or SetStateOneBack and asks whether another continues it. The tables set the numbers
 * and ids at their wrap points, and single tests follow the loss of sync and late packets.
 */
#include "morva/video_modules/video_coding/vcmdecodingstate.h"

#include <gtest/gtest.h>

#include <memory>

#include "morva/video_modules/video_coding/test/vcmtestpackets.h"
#include "morva/video_modules/video_coding/vcmframebuffer.h"

namespace morva {
namespace {

using vcmtest::PacketMaker;
using vcmtest::PacketSpec;

// A frame whose time stamp follows from its first number.
using DecodingStateFrame = vcmtest::FrameSpec;

class VCMDecodingStateTest : public ::testing::Test {
 protected:
  // A frame being decoded, as the jitter buffer hands it out.
  VCMFrameBuffer* Frame(const DecodingStateFrame& f) {
    // The vector owns the buffers for the whole test. When it grows only the owning pointers move,
    // so frames handed out earlier stay valid.
    frames_.push_back(std::make_unique<VCMFrameBuffer>());
    VCMFrameBuffer* frame = frames_.back().get();
    frame->SetState(kStateEmpty);
    for (int i = 0; i < f.packets; ++i) {
      PacketSpec spec = f.Packet(i);
      // The packets of a frame share one time stamp: first number 10 gives 3000 x 11 = 33000. The
      // + 1 keeps it above 0 for first number 0, so one back is 2999 and does not wrap.
      spec.timestamp = 3000u * (f.firstSeq + 1);
      frame->InsertPacket(maker_.Make(spec), 0);
    }
    frame->SetState(kStateDecoding);
    return frame;
  }

  PacketMaker maker_;
  std::vector<std::unique_ptr<VCMFrameBuffer>> frames_;
  VCMDecodingState state_;
};

TEST_F(VCMDecodingStateTest, InitialStateTakesAnyFrame) {
  EXPECT_TRUE(state_.in_initial_state());
  // 500 does not follow the reset number 0; it is accepted only because the state is still
  // initial.
  EXPECT_TRUE(state_.ContinuousFrame(Frame({.firstSeq = 500})));
  state_.SetState(Frame({.firstSeq = 10, .packets = 3}));
  EXPECT_FALSE(state_.in_initial_state());
  // Three packets from 10 end at 12, and the state keeps the highest number.
  EXPECT_EQ(12, state_.sequence_num());
  EXPECT_EQ(3000u * 11, state_.time_stamp());
}

// In the cases about ids and TL0 the numbers jump from 10 to 20, so the sequence number cannot
// make the frame continuous and the named field decides alone.
TEST_F(VCMDecodingStateTest, Continuity) {
  struct Case {
    const char* name;
    DecodingStateFrame decoded;
    DecodingStateFrame next;
    bool continuous;
  } cases[] = {
      {"next number", {.firstSeq = 10}, {.firstSeq = 11}, true},
      {"gap", {.firstSeq = 10}, {.firstSeq = 12}, false},
      {"number wraps", {.firstSeq = 65535}, {.firstSeq = 0}, true},
      {"picture id",
       {.firstSeq = 10, .pictureId = 5},
       {.firstSeq = 20, .pictureId = 6},
       true},
      {"picture id gap",
       {.firstSeq = 10, .pictureId = 5},
       {.firstSeq = 20, .pictureId = 7},
       false},
      {"7-bit id wraps",
       {.firstSeq = 10, .pictureId = 127},
       {.firstSeq = 20, .pictureId = 0},
       true},
      {"7-bit id grows",
       {.firstSeq = 10, .pictureId = 127},
       {.firstSeq = 20, .pictureId = 128},
       true},
      {"15-bit id wraps",
       {.firstSeq = 10, .pictureId = 0x7FFF},
       {.firstSeq = 20, .pictureId = 0},
       true},
      {"15-bit id not at 128",
       {.firstSeq = 10, .pictureId = 300},
       {.firstSeq = 20, .pictureId = 44},
       false},
      {"base layer TL0 + 1",
       {.firstSeq = 10, .temporalIdx = 0, .tl0PicIdx = 4},
       {.firstSeq = 20, .temporalIdx = 0, .tl0PicIdx = 5},
       true},
      {"TL0 wraps at 8 bits",
       {.firstSeq = 10, .temporalIdx = 0, .tl0PicIdx = 255},
       {.firstSeq = 20, .temporalIdx = 0, .tl0PicIdx = 0},
       true},
      {"TL0 gap",
       {.firstSeq = 10, .temporalIdx = 0, .tl0PicIdx = 4},
       {.firstSeq = 20, .temporalIdx = 0, .tl0PicIdx = 6},
       false},
      {"higher layer by number",
       {.firstSeq = 10, .temporalIdx = 0, .tl0PicIdx = 4},
       {.firstSeq = 11, .temporalIdx = 1, .tl0PicIdx = 4},
       true},
      {"state without layers",
       {.firstSeq = 10},
       {.firstSeq = 20, .temporalIdx = 0, .tl0PicIdx = 9},
       true},
      {"state without layers, upper frame",
       {.firstSeq = 10},
       {.firstSeq = 20, .temporalIdx = 1, .tl0PicIdx = 9},
       false},
  };
  for (const Case& c : cases) {
    // A fresh state keeps one case from affecting the next. For an upper layer the layer check
    // fails, so "higher layer by number" passes only because 11 follows 10, while the upper frame
    // after a state without layers has the gap to 20 and fails.
    VCMDecodingState state;
    state.SetState(Frame(c.decoded));
    EXPECT_EQ(c.continuous, state.ContinuousFrame(Frame(c.next))) << c.name;
  }
}

TEST_F(VCMDecodingStateTest, LostSyncNeedsALayerSyncFrame) {
  // Base layer (TL0 4), then an upper-layer frame after a lost one: sync is
  // lost.
  state_.SetState(Frame(
      {.firstSeq = 10, .pictureId = 1, .temporalIdx = 0, .tl0PicIdx = 4}));
  // Picture id 3 does not follow 1 and number 13 does not follow 10, so both checks in
  // UpdateSyncState fail.
  state_.SetState(Frame(
      {.firstSeq = 13, .pictureId = 3, .temporalIdx = 2, .tl0PicIdx = 4}));
  EXPECT_FALSE(state_.full_sync());
  // Without sync, a continuing picture id is not enough; layer sync is.
  EXPECT_FALSE(state_.ContinuousFrame(Frame(
      {.firstSeq = 14, .pictureId = 4, .temporalIdx = 1, .tl0PicIdx = 4})));
  // The same frame as before but for the flag. Layer sync only lifts the sync condition; the frame
  // must still continue the state, here with picture id 4 after 3.
  EXPECT_TRUE(state_.ContinuousFrame(Frame({.firstSeq = 14,
                                            .pictureId = 4,
                                            .temporalIdx = 1,
                                            .tl0PicIdx = 4,
                                            .layerSync = true})));
  // The next base-layer frame continues the layering in any case.
  EXPECT_TRUE(state_.ContinuousFrame(Frame(
      {.firstSeq = 30, .pictureId = 9, .temporalIdx = 0, .tl0PicIdx = 5})));
  // A key frame brings sync back.
  state_.SetState(Frame({.firstSeq = 40,
                         .type = kVideoFrameKey,
                         .pictureId = 20,
                         .temporalIdx = 0,
                         .tl0PicIdx = 9}));
  // Neither number 40 nor picture id 20 continues the state, so the frame type alone restores
  // sync.
  EXPECT_TRUE(state_.full_sync());
}

// Stepping back from a key frame must leave a state which that same frame continues, also where a
// value is 0 and has to wrap.
TEST_F(VCMDecodingStateTest, OneBackOfAKeyFrame) {
  struct Case {
    DecodingStateFrame key;
    uint16_t seq;
    int pictureId;
    int tl0PicIdx;
  } cases[] = {
      {{.firstSeq = 0,
        .type = kVideoFrameKey,
        .pictureId = 0,
        .temporalIdx = 0,
        .tl0PicIdx = 0},
       65535,
       0x7FFF,
       255},
      {{.firstSeq = 300,
        .type = kVideoFrameKey,
        .pictureId = 77,
        .temporalIdx = 0,
        .tl0PicIdx = 12},
       299,
       76,
       11},
      {{.firstSeq = 300, .type = kVideoFrameKey},
       299,
       -1,
       -1},  // unknown values stay unknown
  };
  // In the first case each 0 wraps at its own width: 16 bits for the number, 15 for the picture id
  // and 8 for the TL0 index. The second case just takes one off 300, 77 and 12.
  for (const Case& c : cases) {
    VCMDecodingState state;
    VCMFrameBuffer* key = Frame(c.key);
    state.SetStateOneBack(key);
    EXPECT_FALSE(state.in_initial_state());
    EXPECT_EQ(c.seq, state.sequence_num());
    // The time stamp goes back by one tick, not by a frame, which is enough to place the state
    // before the key frame.
    EXPECT_EQ(key->TimeStamp() - 1, state.time_stamp());
    EXPECT_EQ(c.pictureId, state.picture_id());
    EXPECT_EQ(c.tl0PicIdx, state.tl0_pic_id());
    // The wraps of SetStateOneBack must agree with those of the checks. With layers the TL0 index
    // answers first, as 255 + 1 gives 0 in 8 bits; the last case has only the number, 299 + 1.
    EXPECT_TRUE(state.ContinuousFrame(key));
  }
}

TEST_F(VCMDecodingStateTest, OldPacketOfTheLastFrameMovesTheNumberOn) {
  state_.SetState(Frame({.firstSeq = 10, .packets = 2}));
  PacketSpec spec;
  // The time stamp that Frame gives to first number 10, so these packets count as part of the last
  // decoded frame.
  spec.timestamp = 3000u * 11;
  for (uint16_t seq : {14, 12}) {  // 12 is earlier than 14: no change
    spec.seqNum = seq;
    VCMPacket packet = maker_.Make(spec);
    state_.UpdateOldPacket(&packet);
  }
  EXPECT_EQ(14, state_.sequence_num());
  // With another time stamp the packet is ignored, although 20 is later than 14.
  spec.timestamp = 1;
  spec.seqNum = 20;
  VCMPacket other = maker_.Make(spec);
  state_.UpdateOldPacket(&other);
  EXPECT_EQ(14, state_.sequence_num());
}

}  // namespace
}  // namespace morva
