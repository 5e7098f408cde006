/*
 * Feeds hand-made packets to a receiver whose clock moves only when a test advances it, so limits
 * can be approached to the millisecond. Calls with a wait of 0 make FrameForDecoding answer at
 * once from what is buffered. Time stamps run at 90 ticks per millisecond, and IncomingTimestamp
 * ties one of them to the current clock time before a test relies on due times. Frames taken from
 * a receiver are handed back with ReleaseFrame.
 */
#include "morva/video_modules/video_coding/vcmreceiver.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "morva/system/tracetestsupport.h"
#include "morva/video_modules/video_coding/test/vcmtestclock.h"
#include "morva/video_modules/video_coding/test/vcmtestpackets.h"

namespace morva {
namespace {

using vcmtest::PacketMaker;
using vcmtest::PacketSpec;

// The clock is declared before the timing and the timing before the receiver, since each is handed
// to the next and must outlive it. Initialize is needed because a new receiver is passive and its
// buffer not yet started.
class VcmReceiverTest : public ::testing::Test {
 protected:
  VcmReceiverTest() { receiver_.Initialize(); }

  int32_t Insert(const PacketSpec& spec) {
    // The zero width and height leave the frame's encoded size untouched.
    return receiver_.InsertPacket(maker_.Make(spec), 0, 0);
  }
  VCMTestClock clock_;
  VCMTiming timing_{&clock_, 1, 1};
  VCMReceiver receiver_{timing_, &clock_, 1, 1, true};
  PacketMaker maker_;
};

TEST_F(VcmReceiverTest, PacketsOfFramesLongDueFlushTheBuffer) {
  // The rows lie one millisecond either side of the 2000 ms limit.
  struct Case {
    int64_t lateMs;
    int32_t result;
  } cases[] = {{1999, kVcmOk}, {2001, kVcmFlushIndicator}};
  for (const Case& c : cases) {
    TraceLines traces;
    // Each row has its own timing and receiver, so the reset caused by one flush cannot affect
    // another. The shared clock keeps running on, which does no harm because the time stamp is
    // tied to it anew.
    VCMTiming timing(&clock_, 1, 1);
    VCMReceiver receiver(timing, &clock_, 1, 1, true);
    receiver.Initialize();
    // Time stamp 3000 was due now; the packet comes |lateMs| later.
    timing.IncomingTimestamp(3000, clock_.MillisecondTimestamp());
    clock_.AdvanceTimeMs(c.lateMs);
    PacketSpec spec{.seqNum = 1,
                    .timestamp = 3000,
                    .first = true,
                    .marker = true,
                    .frameType = kVideoFrameKey};
    EXPECT_EQ(c.result, receiver.InsertPacket(maker_.Make(spec), 0, 0))
        << c.lateMs;
    const bool flushed = TraceLines::Has(
        traces.Drain(),
        "This frame should have been rendered more than 2000 ms ago."
        "Flushing jitter buffer and resetting timing.");
    EXPECT_EQ(c.result == kVcmFlushIndicator, flushed) << c.lateMs;
    int64_t next = -1;
    // The single packet is both first and last of its frame, so a kept frame comes out complete
    // without waiting, while a flushed buffer has nothing to give.
    VCMEncodedFrame* frame = receiver.FrameForDecoding(0, next, true, nullptr);
    EXPECT_EQ(c.result == kVcmOk, frame != nullptr) << c.lateMs;
    if (frame != nullptr) receiver.ReleaseFrame(frame);
  }
}

TEST_F(VcmReceiverTest, TooLongTargetDelayOrAFarFutureFlushes) {
  TraceLines traces;
  // The required delay is chosen to bring the target to 2001, one above the limit; the time stamp
  // plays no part in this flush.
  timing_.SetRequiredDelay(1991);  // with the render delay: 2001 ms
  PacketSpec spec{.seqNum = 1,
                  .timestamp = 3000,
                  .first = true,
                  .marker = true,
                  .frameType = kVideoFrameKey};
  EXPECT_EQ(kVcmFlushIndicator, Insert(spec));
  EXPECT_TRUE(TraceLines::Has(traces.Drain(),
                              "More than 2000 ms target delay. Flushing "
                              "jitter buffer and resetting timing."));
  // A time stamp more than 2 s ahead of what the clock maps it to.
  timing_.IncomingTimestamp(3000, clock_.MillisecondTimestamp());
  // 2001 ms are 180090 ticks, which makes the time stamp 183090.
  spec.timestamp = 3000 + 90 * 2001;
  EXPECT_EQ(kVcmFlushIndicator, Insert(spec));
  spec.timestamp = 3000 + 90 * 1999;
  EXPECT_EQ(kVcmOk, Insert(spec));
}

TEST_F(VcmReceiverTest, NoIncompleteFrameWhileItMayStillComplete) {
  const int64_t t0 = clock_.MillisecondTimestamp();
  // With 3000 tied to t0, the 9000 ticks added below put frame A at t0 + 100 ms.
  timing_.IncomingTimestamp(3000, t0);
  // Frame A is due 100 ms from now and lacks its last packet; B is whole.
  const uint32_t tsA = 3000 + 9000;
  ASSERT_EQ(kVcmOk, Insert({.seqNum = 1,
                            .timestamp = tsA,
                            .first = true,
                            .frameType = kVideoFrameKey}));
  // Number 2 stays missing. It is the end of A, as B starts at 3, so A cannot complete during this
  // test.
  ASSERT_EQ(kVcmOk, Insert({.seqNum = 3,
                            .timestamp = tsA + 3000,
                            .first = true,
                            .marker = true}));
  int64_t next = -1;
  // No wait is allowed and 100 ms remain, so the frame is held back; its render time is reported
  // all the same.
  EXPECT_EQ(nullptr, receiver_.FrameForDecoding(0, next, true, nullptr));
  EXPECT_EQ(t0 + 100, next);
  // Once it is due it goes as it is.
  clock_.AdvanceTimeMs(200);
  VCMEncodedFrame* frame = receiver_.FrameForDecoding(0, next, true, nullptr);
  ASSERT_NE(nullptr, frame);
  EXPECT_EQ(tsA, frame->TimeStamp());
  EXPECT_FALSE(frame->Complete());
  receiver_.ReleaseFrame(frame);
}

TEST_F(VcmReceiverTest, NackListAnswers) {
  receiver_.SetNackMode(kNackInfinite);
  uint16_t list[8];
  uint16_t size = 8;
  // Nothing decoded and no key frame started: a key frame is needed.
  ASSERT_EQ(kVcmOk, Insert({.seqNum = 5, .timestamp = 3000}));
  EXPECT_EQ(kNackKeyFrameRequest, receiver_.NackList(list, size));
  EXPECT_EQ(0, size);
  // Ten lost after a key frame: more than the room given, then listed.
  receiver_.Initialize();
  receiver_.SetNackMode(kNackInfinite);
  ASSERT_EQ(kVcmOk, Insert({.seqNum = 1,
                            .timestamp = 3000,
                            .first = true,
                            .marker = true,
                            .frameType = kVideoFrameKey}));
  // Taking the key frame out makes number 1 the last one decoded, and losses are counted from
  // there.
  int64_t next = -1;
  VCMEncodedFrame* frame = receiver_.FrameForDecoding(0, next, true, nullptr);
  ASSERT_NE(nullptr, frame);
  receiver_.ReleaseFrame(frame);
  // Between 1 and 12 the numbers 2 to 11 are missing, ten in all.
  ASSERT_EQ(
      kVcmOk,
      Insert({.seqNum = 12, .timestamp = 6000, .first = true, .marker = true}));
  // The key frame answer above set |size| to 0, so the room has to be stated again before the
  // call.
  size = 8;
  EXPECT_EQ(kNackNeedMoreMemory, receiver_.NackList(list, size));
  EXPECT_EQ(10, size);
  // |size| still holds the 10 from the refused call, which is exactly the room this array offers.
  uint16_t room[10];
  EXPECT_EQ(kNackOk, receiver_.NackList(room, size));
  EXPECT_EQ(10, size);
  EXPECT_EQ(2, room[0]);
  EXPECT_EQ(11, room[9]);
}

// The dual receiver follows each frame the primary takes.
TEST_F(VcmReceiverTest, DualReceiverFollowsThePrimary) {
  // What UpdateState looks at in a frame: whether it is complete, whether it is a key frame, and
  // whether a frame was lost before it.
  struct Frame {
    bool complete;
    bool key;
    bool missing;
  };
  // From |start|, one frame must lead to |after|. A complete key frame ends recovery, a loss or an
  // incomplete frame starts it, and a complete delta frame without a loss leaves kPassive and
  // kReceiving alone but ends kWaitForPrimaryDecode.
  struct Case {
    VCMReceiverState start;
    Frame frame;
    VCMReceiverState after;
  } cases[] = {
      {kPassive, {true, true, false}, kPassive},
      {kPassive, {false, false, false}, kReceiving},
      {kPassive, {true, false, true}, kReceiving},
      {kPassive, {true, false, false}, kPassive},
      {kReceiving, {true, true, false}, kPassive},
      {kReceiving, {true, false, false}, kReceiving},
      {kWaitForPrimaryDecode, {true, false, false}, kPassive},
      {kWaitForPrimaryDecode, {true, false, true}, kReceiving},
      {kWaitForPrimaryDecode, {false, false, false}, kReceiving},
  };
  VCMTiming dualTiming(&clock_, 1, 2, &timing_);
  uint16_t seq = 100;
  for (const Case& c : cases) {
    VCMReceiver dual(dualTiming, &clock_, 1, 2, false);
    dual.Initialize();
    // Initialize leaves a dual receiver without NACK, and UpdateState would then ignore every
    // frame below.
    dual.SetNackMode(kNackInfinite);
    ASSERT_EQ(kPassive, dual.State());
    auto make = [&](const Frame& f) {
      auto frame = std::make_unique<VCMFrameBuffer>();
      frame->SetState(kStateEmpty);
      // One packet goes in either way; a count of 2 just leaves its marker bit off, so the frame
      // stays incomplete.
      const int packets = f.complete ? 1 : 2;
      frame->InsertPacket(
          maker_.Make({.seqNum = seq,
                       .timestamp = 3000u * seq,
                       .first = true,
                       .marker = packets == 1,
                       .frameType = f.key ? kVideoFrameKey : kVideoFrameDelta}),
          0);
      // Steps of 3 keep the numbers of successive frames apart and, multiplied by 3000, their time
      // stamps too.
      seq = static_cast<uint16_t>(seq + 3);
      if (f.missing) frame->SetPreviousFrameLoss();
      frame->SetState(kStateDecoding);
      return frame;
    };
    // SetState is private, so the starting states are reached as in use: kReceiving by following
    // an incomplete frame, kWaitForPrimaryDecode by catching up with a frame the primary decoded.
    if (c.start == kReceiving) dual.UpdateState(*make({false, false, false}));
    if (c.start == kWaitForPrimaryDecode) {
      // The primary decoded what the dual decoder just did.
      receiver_.Initialize();
      ASSERT_EQ(kVcmOk, Insert({.seqNum = seq,
                                .timestamp = 3000u * seq,
                                .first = true,
                                .marker = true,
                                .frameType = kVideoFrameKey}));
      int64_t next = -1;
      VCMEncodedFrame* decoded =
          receiver_.FrameForDecoding(0, next, true, nullptr);
      ASSERT_NE(nullptr, decoded);
      // A frame that was never filled does not match the last decoded time stamp and must leave
      // the dual receiver's state alone.
      VCMFrameBuffer other;
      EXPECT_FALSE(receiver_.DualDecoderCaughtUp(&other, dual));
      EXPECT_TRUE(receiver_.DualDecoderCaughtUp(decoded, dual));
      receiver_.ReleaseFrame(decoded);
      seq = static_cast<uint16_t>(seq + 3);
    }
    ASSERT_EQ(c.start, dual.State());
    dual.UpdateState(*make(c.frame));
    EXPECT_EQ(c.after, dual.State())
        << c.start << " " << c.frame.complete << c.frame.key << c.frame.missing;
    // Without NACK it does not follow.
    dual.SetNackMode(kNoNack);
    dual.UpdateState(*make({false, false, false}));
    EXPECT_EQ(kPassive, dual.State());
  }
}

}  // namespace
}  // namespace morva
