/*
 * Drives a video coding module through its public calls and checks what comes out: return codes,
 * rendered pictures, recorded callbacks, coder counters and trace lines. The fixture holds one
 * module with its test doubles. A typical receive test builds packets, hands them in with Deliver,
 * calls Decode to move a frame through the decoder to the render sink, and calls Process to run
 * timed work such as key-frame requests and resend lists. The tests move a shared test clock by
 * hand, so waits can be checked to the millisecond. Decoding needs an initialised receiver with a
 * registered codec, and sending needs the same on the send side.
 */
#include "morva/video_modules/video_coding/videocodingmodule.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "morva/system/tracetestsupport.h"
#include "morva/video_modules/video_coding/jitterbuffercommon.h"
#include "morva/video_modules/video_coding/test/vcmchanneldouble.h"
#include "morva/video_modules/video_coding/test/vcmencoderstagedouble.h"
#include "morva/video_modules/video_coding/test/vcmtestclock.h"
#include "morva/video_modules/video_coding/test/vcmtestcoders.h"
#include "morva/video_modules/video_coding/videocodingmoduleimpl.h"

namespace morva {
namespace {

using vcmtest::RawPacket;

// A raw picture of this size takes 64 * 48 * 3 / 2 = 4608 bytes, which cut at 1000 bytes makes
// five packets: four full ones and one of 608. Several skip sets and sequence number steps below
// rest on that count.
constexpr uint32_t kModWidth = 64;
constexpr uint32_t kModHeight = 48;
// Both values have to match the built-in codec list, which DefaultCodecs checks, because ModCodec
// keeps the list's payload type. Packets with another number would find no receive codec.
constexpr uint8_t kModI420Type = 124;
constexpr uint8_t kModVp8Type = 120;
// Time stamps run at 90 ticks per millisecond, so 2700 / 90 = 30. Change this together with
// kModMsPerFrame, or media time and the test clock drift apart.
constexpr uint32_t kModTicksPerFrame = 2700;  // 30 ms
constexpr int64_t kModMsPerFrame = 30;

struct ModRendered {
  uint32_t timeStamp = 0;
  bool intact = false;  // the sent picture of that time stamp
};

class VcmModuleTest : public ::testing::Test {
 protected:
  VcmModuleTest() : vcm_(1, &clock_, false) {
    // A picture is compared with the pattern that its own time stamp seeds, which is how the tests
    // fill the pictures they send. One check thus catches damaged content as well as content that
    // belongs to another frame.
    channel_.SetRenderSink([this](const VideoFrame& frame) {
      rendered_.push_back(
          {frame.TimeStamp(), vcmtest::IsI420Frame(frame, kModWidth, kModHeight,
                                                   frame.TimeStamp())});
    });
  }

  // The index picks from the built-in list: 0 is VP8, 1 is I420. Only the size is changed, from
  // the default 352x288 to the small test picture; rates and payload type stay as listed.
  static VideoCodec ModCodec(uint8_t listId) {
    VideoCodec codec;
    VideoCodingModule::Codec(listId, &codec);
    codec.width = kModWidth;
    codec.height = kModHeight;
    return codec;
  }

  // A failing ASSERT leaves only this helper, not the test that called it, so the test runs on and
  // later failures may just follow from the first. Rendered frames, key-frame requests and resend
  // lists all end up in channel_.
  void InitReceiver(uint8_t listId = 1, bool requireKeyFrame = false) {
    ASSERT_EQ(0, vcm_.InitializeReceiver());
    const VideoCodec codec = ModCodec(listId);
    ASSERT_EQ(0, vcm_.RegisterReceiveCodec(&codec, 1, requireKeyFrame));
    vcm_.RegisterReceiveCallback(&channel_);
    vcm_.RegisterFrameTypeCallback(&channel_);
    vcm_.RegisterPacketRequestCallback(&channel_);
  }

  // The payloads of the raw picture of time stamp |ts| (its seed).
  static std::vector<RawPacket> RawFrame(uint32_t ts, uint16_t firstSeq,
                                         uint32_t length = 0) {
    // The same arguments give the same packets again, so a test can rebuild a frame to send a lost
    // packet later. A non-zero length cuts the picture short, for example 1000 leaves a single
    // packet; it must not exceed the 4608 bytes of the buffer.
    VideoFrame frame;
    vcmtest::FillI420Frame(frame, kModWidth, kModHeight, ts, ts);
    return vcmtest::CutIntoPackets(frame.Buffer(),
                                   length > 0 ? length : frame.Length(), 1000,
                                   firstSeq, ts, kModI420Type);
  }

  // A VP8 frame of |count| packets.
  static std::vector<RawPacket> Vp8Frame(uint32_t ts, uint16_t firstSeq,
                                         int count, bool key, int pictureId) {
    std::vector<RawPacket> packets;
    // The first packet carries the first-packet flag and the last one the marker, so the receiver
    // can tell a frame's start and end. Three packets from sequence number 3 give 3, 4 and 5, with
    // the marker on 5.
    for (int i = 0; i < count; ++i) {
      RawPacket p;
      p.header.payloadType = kModVp8Type;
      // The cast makes the number wrap from 65535 to 0, as 16-bit sequence numbers do.
      p.header.sequenceNumber = static_cast<uint16_t>(firstSeq + i);
      p.header.timestamp = ts;
      p.header.marker = i == count - 1;
      p.header.frameType = key ? kVideoFrameKey : kVideoFrameDelta;
      p.header.codec = 8;
      p.header.isFirstPacket = i == 0;
      p.header.vp8.pictureId = static_cast<int16_t>(pictureId);
      p.payload.assign(100, static_cast<uint8_t>(i + 1));
      packets.push_back(p);
    }
    return packets;
  }

  // The entries of skip are positions in the vector, not sequence numbers. A skipped packet still
  // uses up its number, so the receiver sees a gap: skipping 2 in a frame that starts at 20 loses
  // packet 22.
  void Deliver(const std::vector<RawPacket>& packets,
               const std::set<size_t>& skip = {}) {
    for (size_t i = 0; i < packets.size(); ++i) {
      if (skip.count(i) > 0) continue;
      EXPECT_EQ(0, vcm_.IncomingPacket(
                       packets[i].payload.data(),
                       static_cast<uint32_t>(packets[i].payload.size()),
                       packets[i].header))
          << "packet " << i;
    }
  }

  // Adding one keeps frame 0 away from time stamp zero: frame 0 gets 2700, frame 1 gets 5400.
  static uint32_t ModTs(int frame) { return kModTicksPerFrame * (frame + 1); }

  VCMTestClock clock_;
  // Registered coders outlive the module.
  std::shared_ptr<vcmtest::TestDecoder::Shared> shared_ =
      std::make_shared<vcmtest::TestDecoder::Shared>();
  // The counters in shared_ cover this decoder and the copies the module makes of it, while
  // questions to decoder_ itself, such as LastTimeStamp, concern this one object.
  vcmtest::TestDecoder decoder_{shared_};
  vcmtest::TestEncoder encoder_;
  vcmtest::ChannelDouble channel_;
  // Declared after the clock, the coders and the channel, whose addresses it is given, so that it
  // is destroyed before them. Keep that order when adding members the module gets to see.
  VideoCodingModuleImpl vcm_;
  std::vector<ModRendered> rendered_;
};

// Each setup step moves Decode on to the next reason for failure: no receiver, then no codec, then
// no frame. The order of the calls is therefore what is tested.
TEST_F(VcmModuleTest, DecodeBeforeSetUpAndWithNothingBuffered) {
  EXPECT_EQ(kVcmUninitialized, vcm_.Decode(0));
  ASSERT_EQ(0, vcm_.InitializeReceiver());
  EXPECT_EQ(kVcmNoCodecRegistered, vcm_.Decode(0));
  const VideoCodec codec = ModCodec(1);
  ASSERT_EQ(0, vcm_.RegisterReceiveCodec(&codec, 1, false));
  EXPECT_EQ(kVcmFrameNotReady, vcm_.Decode(0));
}

TEST_F(VcmModuleTest, RawPicturesGoThroughBothSidesUnchanged) {
  InitReceiver();
  VideoCodingModuleImpl sender(2, &clock_, false);
  vcmtest::EncoderStageDouble stage;
  uint16_t seq = 1;
  // The sink runs inside AddVideoFrame and passes the encoded picture straight to the receiving
  // module. That is why the loop below can decode right after adding a frame, without a wait.
  stage.SetPayloadSink([&](const vcmtest::SentFrame& sent) {
    Deliver(vcmtest::CutIntoPackets(
        sent.payload.data(), static_cast<uint32_t>(sent.payload.size()), 1000,
        seq, sent.timeStamp, sent.payloadType));
    // Rounds the packet count up: (4608 + 999) / 1000 = 5, so the pictures start at 1, 6, 11 and
    // so on with no gap that would look like a loss.
    seq = static_cast<uint16_t>(seq + (sent.payload.size() + 999) / 1000);
    return 0;
  });
  ASSERT_EQ(0, sender.InitializeSender());
  const VideoCodec codec = ModCodec(1);
  ASSERT_EQ(0, sender.RegisterSendCodec(&codec, 1, 1000));
  ASSERT_EQ(0, sender.RegisterTransportCallback(&stage));
  // With the dropper on, a picture could be left out to keep to the rate, and the counts of ten
  // below would no longer hold.
  sender.EnableFrameDropper(false);
  EXPECT_EQ(kVideoCodecI420, sender.SendCodec());
  for (int i = 0; i < 10; ++i) {
    VideoFrame frame;
    vcmtest::FillI420Frame(frame, kModWidth, kModHeight, ModTs(i), ModTs(i));
    ASSERT_EQ(0, sender.AddVideoFrame(frame, nullptr, nullptr));
    ASSERT_EQ(0, vcm_.Decode(0)) << i;
    clock_.AdvanceTimeMs(kModMsPerFrame);
  }
  ASSERT_EQ(10u, rendered_.size());
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(ModTs(i), rendered_[i].timeStamp);
    EXPECT_TRUE(rendered_[i].intact) << i;
  }
  VCMFrameCount sent;
  ASSERT_EQ(0, sender.SentFrameCount(sent));
  EXPECT_EQ(10u, sent.numKeyFrames);  // raw pictures are all key frames
  VCMFrameCount received;
  ASSERT_EQ(0, vcm_.ReceivedFrameCount(received));
  EXPECT_EQ(10u, received.numKeyFrames);
  VideoCodec inUse;
  ASSERT_EQ(0, vcm_.ReceiveCodec(&inUse));
  EXPECT_EQ(kModI420Type, inUse.plType);
  EXPECT_EQ(kVideoCodecI420, vcm_.ReceiveCodec());
}

TEST_F(VcmModuleTest, StoredFramesDecodeAgain) {
  struct Storage : VCMFrameStorageCallback {
    // Keeps a copy, since the frame is used again after this callback has returned.
    int32_t StoreReceivedFrame(const EncodedVideoData& frame) override {
      stored.push_back(frame);
      return 0;
    }
    std::vector<EncodedVideoData> stored;
  } storage;
  InitReceiver();
  vcm_.RegisterFrameStorageCallback(&storage);
  Deliver(RawFrame(ModTs(0), 1));
  ASSERT_EQ(0, vcm_.Decode(0));
  ASSERT_EQ(1u, storage.stored.size());
  EXPECT_EQ(ModTs(0), storage.stored[0].timeStamp);
  EXPECT_TRUE(storage.stored[0].completeFrame);
  EXPECT_EQ(kVideoFrameKey, storage.stored[0].frameType);
  // No packet is delivered for this second decode; the stored copy alone has to bring the picture
  // back. Decode rendered the first entry of rendered_, this call the second.
  ASSERT_EQ(0, vcm_.DecodeFromStorage(storage.stored[0]));
  ASSERT_EQ(2u, rendered_.size());
  EXPECT_TRUE(rendered_[1].intact);
  EXPECT_EQ(ModTs(0), rendered_[1].timeStamp);
}

TEST_F(VcmModuleTest, APacketLongLateFlushesAsksForAKeyFrameAndResets) {
  InitReceiver();
  // The test decoder takes the place of the built-in one so that resets and decoded frames can be
  // counted in shared_.
  ASSERT_EQ(0, vcm_.RegisterExternalDecoder(&decoder_, kModI420Type, true));
  Deliver(RawFrame(ModTs(0), 1));
  ASSERT_EQ(0, vcm_.Decode(0));
  TraceLines traces;
  // The next frame's packet comes three seconds late.
  clock_.AdvanceTimeMs(3000);
  // Packets 0 and 4 arrive. The time stamp has moved on by 30 ms but the clock by 3000, so the
  // frame is about 2970 ms behind, past the 2000 ms limit that the trace names.
  Deliver(RawFrame(ModTs(1), 5), {1, 2, 3});
  // Two late packets came in, yet there is one request and one reset: the flush must not repeat
  // for the second packet.
  EXPECT_EQ(1, channel_.Recorded().keyFrameRequests);
  EXPECT_EQ(1, shared_->resets);
  std::vector<std::string> lines = traces.Drain();
  EXPECT_TRUE(TraceLines::Has(
      lines,
      "This frame should have been rendered more than 2000 ms ago.Flushing "
      "jitter buffer and resetting timing."));
  EXPECT_TRUE(
      TraceLines::Has(lines, "The jitter buffer was flushed, requesting key frame"));
  // Then decoding goes on, and says so once.
  clock_.AdvanceTimeMs(kModMsPerFrame);
  Deliver(RawFrame(ModTs(2), 9));
  EXPECT_EQ(0, vcm_.Decode(0));
  // Frames 0 and 2 count here; the incomplete late frame went with the flush and did not reach the
  // decoder.
  EXPECT_EQ(2, shared_->decoded);
  EXPECT_TRUE(
      TraceLines::Has(traces.Drain(), "Decoding resumed after 1 key-frame requests"));
}

// Frames decoded incomplete: which key-request modes schedule a request, and
// that it goes out with the next key-request period.
TEST_F(VcmModuleTest, IncompleteFramesAndKeyRequestModes) {
  struct Case {
    VCMVideoProtection mode;
    bool keyFrame;  // of the incomplete frame
    bool requested;
  } cases[] = {
      {kProtectionKeyOnKeyLoss, false, false},
      {kProtectionKeyOnKeyLoss, true, true},
      {kProtectionKeyOnLoss, false, true},
  };
  // Module, decoder and channel are new for each case, so counts start at zero and no protection
  // mode carries over. The clock is the fixture's and runs on from case to case.
  for (const Case& c : cases) {
    vcmtest::ChannelDouble channel;
    vcmtest::TestDecoder decoder;
    VideoCodingModuleImpl vcm(1, &clock_, false);
    ASSERT_EQ(0, vcm.InitializeReceiver());
    const VideoCodec codec = ModCodec(0);
    ASSERT_EQ(0, vcm.RegisterReceiveCodec(&codec, 1, false));
    ASSERT_EQ(0, vcm.RegisterExternalDecoder(&decoder, kModVp8Type, true));
    vcm.RegisterFrameTypeCallback(&channel);
    ASSERT_EQ(0, vcm.SetVideoProtection(c.mode, true));
    auto deliver = [&](const std::vector<RawPacket>& packets,
                       std::set<size_t> skip) {
      for (size_t i = 0; i < packets.size(); ++i) {
        if (skip.count(i) == 0) {
          vcm.IncomingPacket(packets[i].payload.data(),
                             static_cast<uint32_t>(packets[i].payload.size()),
                             packets[i].header);
        }
      }
    };
    // A whole key frame comes first, so that the decoder has a start and the loss in the next
    // frame is the only disturbance.
    deliver(Vp8Frame(ModTs(0), 1, 2, true, 1), {});
    ASSERT_EQ(0, vcm.Decode(0));
    clock_.AdvanceTimeMs(kModMsPerFrame);
    // Covers sequence numbers 3 to 5 with 4 left out. The whole frame after it, 6 and 7, shows the
    // receiver that the stream went on.
    deliver(Vp8Frame(ModTs(1), 3, 3, c.keyFrame, 2), {1});
    clock_.AdvanceTimeMs(kModMsPerFrame);
    deliver(Vp8Frame(ModTs(2), 6, 2, false, 3), {});
    clock_.AdvanceTimeMs(500);  // the incomplete frame is due
    // By now 560 ms have passed since the module was made, more than one key-request period.
    // Running Process before the decode uses that period up; otherwise a request scheduled by the
    // decode could go out at once.
    vcm.Process();
    ASSERT_EQ(0, vcm.Decode(0));
    EXPECT_EQ(ModTs(1), decoder.LastTimeStamp());
    vcm.Process();
    // Decoding the incomplete frame has at most scheduled a request. Nothing may go out before the
    // period ends, even though Process has just run.
    EXPECT_EQ(0, channel.Recorded().keyFrameRequests) << c.keyFrame;
    // Checks both sides of the 500 ms limit: silent at 499 ms, due one millisecond later.
    clock_.AdvanceTimeMs(499);
    vcm.Process();
    EXPECT_EQ(0, channel.Recorded().keyFrameRequests) << c.keyFrame;
    clock_.AdvanceTimeMs(1);
    vcm.Process();
    EXPECT_EQ(c.requested ? 1 : 0, channel.Recorded().keyFrameRequests)
        << c.mode << " " << c.keyFrame;
  }
}

TEST_F(VcmModuleTest, RetransmissionPeriodOnlyWithNackOrAnActiveDualReceiver) {
  InitReceiver();
  EXPECT_EQ(500, vcm_.TimeUntilNextProcess());
  ASSERT_EQ(0, vcm_.SetVideoProtection(kProtectionDualDecoder, true));
  EXPECT_EQ(500, vcm_.TimeUntilNextProcess());  // the dual one is passive
  // No list is asked for without NACK either.
  Deliver(RawFrame(ModTs(0), 1));
  // The first frame ends at 5 and this one starts at 20, so 6 to 19 are missing. The lists stay
  // empty because of the mode and not for want of a loss.
  Deliver(RawFrame(ModTs(1), 20));
  clock_.AdvanceTimeMs(10);
  vcm_.Process();
  EXPECT_TRUE(channel_.Recorded().resendLists.empty());
  ASSERT_EQ(0, vcm_.SetVideoProtection(kProtectionNackReceiver, true));
  // Turning NACK on cuts the wait from 500 ms to the 10 ms of the retransmission period, and ten
  // more milliseconds make it due.
  EXPECT_EQ(10, vcm_.TimeUntilNextProcess());
  clock_.AdvanceTimeMs(10);
  EXPECT_EQ(0, vcm_.TimeUntilNextProcess());
}

TEST_F(VcmModuleTest, ProtectionSettings) {
  using State = VideoCodingModuleImpl::ProtectionState;
  // The state of a row lists the receiver's NACK mode, the dual receiver's NACK mode, the
  // key-request mode and the sender's method, in that order.
  struct Case {
    VCMVideoProtection method;
    bool enable;
    int32_t result;
    State state;
  } cases[] = {
      {kProtectionNack, true, 0, {kNackInfinite, kNoNack, kKeyOnError, kNack}},
      {kProtectionNackSender, true, 0, {kNoNack, kNoNack, kKeyOnError, kNack}},
      {kProtectionNackReceiver,
       true,
       0,
       {kNackInfinite, kNoNack, kKeyOnError, kNone}},
      {kProtectionDualDecoder,
       true,
       0,
       {kNoNack, kNackInfinite, kKeyOnError, kNone}},
      {kProtectionFEC, true, 0, {kNoNack, kNoNack, kKeyOnError, kFec}},
      {kProtectionNackFEC,
       true,
       0,
       {kNackHybrid, kNoNack, kKeyOnError, kNackFec}},
      {kProtectionKeyOnLoss, true, 0, {kNoNack, kNoNack, kKeyOnLoss, kNone}},
      {kProtectionKeyOnKeyLoss,
       true,
       0,
       {kNoNack, kNoNack, kKeyOnKeyLoss, kNone}},
      {kProtectionKeyOnLoss,
       false,
       kVcmParameterError,
       {kNoNack, kNoNack, kKeyOnError, kNone}},
      {kProtectionPeriodicKeyFrames,
       true,
       0,
       {kNoNack, kNoNack, kKeyOnError, kNone}},
      {static_cast<VCMVideoProtection>(9),
       true,
       0,
       {kNoNack, kNoNack, kKeyOnError, kNone}},
  };
  // Each row runs on a new module and so shows what a single call does to the default state.
  // Switching off key-on-loss there is refused because that mode is not on, while periodic key
  // frames and the value 9 return 0 and leave the defaults.
  for (const Case& c : cases) {
    VideoCodingModuleImpl vcm(1, &clock_, false);
    ASSERT_EQ(0, vcm.InitializeReceiver());
    EXPECT_EQ(c.result, vcm.SetVideoProtection(c.method, c.enable)) << c.method;
    const State s = vcm.Protection();
    EXPECT_EQ(c.state.receiverNack, s.receiverNack) << c.method;
    EXPECT_EQ(c.state.dualReceiverNack, s.dualReceiverNack) << c.method;
    EXPECT_EQ(c.state.keyRequestMode, s.keyRequestMode) << c.method;
    EXPECT_EQ(c.state.senderMethod, s.senderMethod) << c.method;
  }
  // Turning off the mode that is not on is refused and changes nothing;
  // disabling leaves the other side's setting.
  VideoCodingModuleImpl vcm(1, &clock_, false);
  ASSERT_EQ(0, vcm.InitializeReceiver());
  ASSERT_EQ(0, vcm.SetVideoProtection(kProtectionKeyOnKeyLoss, true));
  EXPECT_EQ(kVcmParameterError,
            vcm.SetVideoProtection(kProtectionKeyOnLoss, false));
  EXPECT_EQ(kKeyOnKeyLoss, vcm.Protection().keyRequestMode);
  EXPECT_EQ(0, vcm.SetVideoProtection(kProtectionKeyOnKeyLoss, false));
  EXPECT_EQ(kKeyOnError, vcm.Protection().keyRequestMode);
  ASSERT_EQ(0, vcm.SetVideoProtection(kProtectionNack, true));
  // Switching off the dual decoder touches only the dual receiver's mode; the NACK mode set just
  // before has to survive.
  ASSERT_EQ(0, vcm.SetVideoProtection(kProtectionDualDecoder, false));
  EXPECT_EQ(kNackInfinite, vcm.Protection().receiverNack);
  // Plain NACK covers both sides, so switching it off clears the receiver's mode and the sender's
  // method together.
  ASSERT_EQ(0, vcm.SetVideoProtection(kProtectionNack, false));
  EXPECT_EQ(kNoNack, vcm.Protection().receiverNack);
  EXPECT_EQ(kNone, vcm.Protection().senderMethod);
}

TEST_F(VcmModuleTest, RobustnessModesAndSenderOptions) {
  using State = VideoCodingModuleImpl::ProtectionState;
  // The error setting decides which modes are accepted: hard NACK needs decode errors forbidden,
  // the dual decoder needs them allowed. Without robustness it picks the key-request mode instead,
  // on loss when errors are forbidden and on error when they are allowed.
  struct Case {
    VCMReceiverRobustness mode;
    VCMDecodeErrors errors;
    int32_t result;
    State state;  // from hybrid NACK and key-on-key-loss
  } cases[] = {
      {kRobustnessNone,
       kNoDecodeErrors,
       0,
       {kNoNack, kNoNack, kKeyOnLoss, kNone}},
      {kRobustnessNone,
       kAllowDecodeErrors,
       0,
       {kNoNack, kNoNack, kKeyOnError, kNone}},
      {kRobustnessHardNack,
       kNoDecodeErrors,
       0,
       {kNackInfinite, kNoNack, kKeyOnError, kNone}},
      {kRobustnessHardNack,
       kAllowDecodeErrors,
       kVcmParameterError,
       {kNackHybrid, kNoNack, kKeyOnKeyLoss, kNone}},
      {kRobustnessSoftNack,
       kNoDecodeErrors,
       kVcmNotImplemented,
       {kNackHybrid, kNoNack, kKeyOnKeyLoss, kNone}},
      {kRobustnessDualDecoder,
       kNoDecodeErrors,
       kVcmParameterError,
       {kNackHybrid, kNoNack, kKeyOnKeyLoss, kNone}},
      {kRobustnessDualDecoder,
       kAllowDecodeErrors,
       0,
       {kNoNack, kNackInfinite, kKeyOnError, kNone}},
      {kRobustnessReferenceSelection,
       kAllowDecodeErrors,
       kVcmNotImplemented,
       {kNackHybrid, kNoNack, kKeyOnKeyLoss, kNone}},
      {static_cast<VCMReceiverRobustness>(5),
       kNoDecodeErrors,
       0,
       {kNackHybrid, kNoNack, kKeyOnKeyLoss, kNone}},
  };
  for (const Case& c : cases) {
    VideoCodingModuleImpl vcm(1, &clock_, false);
    ASSERT_EQ(0, vcm.InitializeReceiver());
    // The start differs from the defaults in both the NACK and the key-request mode. A refused
    // call that reset or half applied its settings would therefore show up in the comparison
    // below.
    ASSERT_EQ(0, vcm.SetVideoProtection(kProtectionNackFEC, true));
    ASSERT_EQ(0, vcm.SetVideoProtection(kProtectionKeyOnKeyLoss, true));
    const State before = vcm.Protection();
    ASSERT_EQ(kNackHybrid, before.receiverNack);
    EXPECT_EQ(c.result, vcm.SetReceiverRobustnessMode(c.mode, c.errors))
        << c.mode << " " << c.errors;
    const State s = vcm.Protection();
    EXPECT_EQ(c.state.receiverNack, s.receiverNack) << c.mode;
    EXPECT_EQ(c.state.dualReceiverNack, s.dualReceiverNack) << c.mode;
    EXPECT_EQ(c.state.keyRequestMode, s.keyRequestMode) << c.mode;
  }
  struct Option {
    int32_t result;
    VCMProtectionMethodEnum method;
  };
  // This module is not initialised for sending or receiving; the sender options have to work
  // before that.
  VideoCodingModuleImpl vcm(1, &clock_, false);
  EXPECT_EQ(kVcmNotImplemented, vcm.SetSenderReferenceSelection(true));
  EXPECT_EQ(kVcmNotImplemented, vcm.SetSenderKeyFramePeriod(1000));
  const std::pair<int, Option> nackModes[] = {
      {1, {0, kNack}},
      {2, {kVcmNotImplemented, kNack}},
      {7, {0, kNack}},
      {0, {0, kNone}},
  };
  // The rows share one module, so their order counts: mode 2 is refused and must leave the kNack
  // that mode 1 set, and mode 0 at the end clears it before FEC is switched on.
  for (const auto& [mode, expected] : nackModes) {
    EXPECT_EQ(expected.result, vcm.SetSenderNackMode(mode)) << mode;
    EXPECT_EQ(expected.method, vcm.Protection().senderMethod) << mode;
  }
  EXPECT_EQ(0, vcm.SetSenderFEC(true));
  EXPECT_EQ(kFec, vcm.Protection().senderMethod);
}

TEST_F(VcmModuleTest, NoNackListBeforeAnyStartAsksForAKeyFrame) {
  InitReceiver();
  ASSERT_EQ(0, vcm_.SetVideoProtection(kProtectionNackReceiver, true));
  TraceLines traces;
  // A frame whose first packet is missing: nothing to count from.
  Deliver(RawFrame(ModTs(0), 1), {0});
  clock_.AdvanceTimeMs(10);
  EXPECT_EQ(0, vcm_.Process());
  EXPECT_EQ(1, channel_.Recorded().keyFrameRequests);
  EXPECT_TRUE(channel_.Recorded().resendLists.empty());
  EXPECT_TRUE(TraceLines::Has(traces.Drain(),
                              "Failed to get NACK list, requesting key frame"));
  // A key frame that started: its lost packets are asked for, and it
  // decodes once they came.
  Deliver(RawFrame(ModTs(1), 20), {2});
  clock_.AdvanceTimeMs(10);
  vcm_.Process();
  const auto lists = channel_.Recorded().resendLists;
  ASSERT_EQ(1u, lists.size());
  // Only the loss inside the key frame is listed. The gap before it, 6 to 19, is not asked for,
  // since decoding can start at the key frame.
  EXPECT_EQ(std::vector<uint16_t>{22}, lists[0]);
  EXPECT_EQ(1, channel_.Recorded().keyFrameRequests);
  // Rebuilds the same five packets, so that element 2 is exactly the lost packet 22.
  const std::vector<RawPacket> frame = RawFrame(ModTs(1), 20);
  Deliver({frame[2]});
  EXPECT_EQ(0, vcm_.Decode(0));
  ASSERT_EQ(1u, rendered_.size());
  EXPECT_TRUE(rendered_[0].intact);
}

// While no frame can be decoded the receiver asks for a key frame at most
// once per round-trip time plus a frame interval, however often it looks at
// its NACK list; it traces one line as it starts and one with the count when
// a frame decodes again.
TEST_F(VcmModuleTest, KeyFramesAreAskedForAtABoundedRate) {
  InitReceiver();
  ASSERT_EQ(0, vcm_.SetVideoProtection(kProtectionNackReceiver, true));
  // Limits the capture to warnings and errors, the levels at which the lines looked for below are
  // traced.
  TraceLines traces(kTraceWarning | kTraceError);
  // Requests lie at least the round-trip time plus 100 ms apart. With 0 ms they go out at 10, 110
  // and 210, three within 300 ms; with 50 ms at 10 and 160; with 190 ms at 10, 300 and 590. The
  // last case fits three requests only if its first one comes within 20 ms, so the wait from the
  // case before must not carry over.
  const struct {
    uint32_t rttMs;
    int64_t forMs;
    int requests;  // of a NACK list looked at every 10 ms
  } cases[] = {
      // The frame rate not known yet: a frame interval of 100 ms.
      {0, 300, 3},
      {50, 300, 2},
      {190, 600, 3},
  };
  int total = 0;
  uint16_t seq = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rttMs);
    ASSERT_EQ(0, vcm_.SetReceiveChannelParameters(c.rttMs));
    // A frame whose first packet is missing: nothing can be decoded.
    Deliver(RawFrame(ModTs(seq), seq), {0});
    // Each frame uses five numbers but the next starts 20 later. The sequence number also serves
    // as the frame number for ModTs, so time stamps keep rising through the cases.
    seq = static_cast<uint16_t>(seq + 20);
    for (int64_t ms = 0; ms < c.forMs; ms += 10) {
      clock_.AdvanceTimeMs(10);
      vcm_.Process();
    }
    // The channel's record is not cleared between cases, so the expected count is a running sum.
    total += c.requests;
    EXPECT_EQ(total, channel_.Recorded().keyFrameRequests);
    std::vector<std::string> lines = traces.Drain();
    int asking = 0;
    for (const std::string& line : lines) {
      asking += line.find("Failed to get NACK list, requesting key frame") !=
                std::string::npos;
    }
    // One line per spell without decoding, however many requests went out: the first case sends
    // three requests and still traces this once.
    EXPECT_EQ(1, asking);
    // A key frame comes: decoding resumes, with one line that counts.
    Deliver(RawFrame(ModTs(seq), seq));
    seq = static_cast<uint16_t>(seq + 20);
    ASSERT_EQ(0, vcm_.Decode(0));
    // After a decoded frame a gap could be answered with a NACK list, as the next test shows. The
    // reset takes that starting point away, so the next case again begins with no list to be had.
    ASSERT_EQ(0, vcm_.ResetDecoder());
    EXPECT_TRUE(TraceLines::Has(
        traces.Drain(), "Decoding resumed after " + std::to_string(c.requests) +
                            " key-frame requests"));
  }
}

TEST_F(VcmModuleTest, RetransmissionListsAreNeverEmptyNorTooLong) {
  InitReceiver();
  ASSERT_EQ(0, vcm_.SetVideoProtection(kProtectionNackReceiver, true));
  Deliver(RawFrame(ModTs(0), 1));
  ASSERT_EQ(0, vcm_.Decode(0));
  // The first frame used 1 to 5, so a gap of 0 here continues without loss.
  uint16_t seq = 6;
  // Gaps of every size, up to more than the list holds.
  for (int gap : {0, 3, 97, 0, 600, 5, 0}) {
    seq = static_cast<uint16_t>(seq + gap);
    clock_.AdvanceTimeMs(kModMsPerFrame);
    Deliver(RawFrame(ModTs(static_cast<int>(seq)), seq));
    seq = static_cast<uint16_t>(seq + 5);
    for (int i = 0; i < 3; ++i) {
      clock_.AdvanceTimeMs(10);
      vcm_.Process();
    }
  }
  const auto lists = channel_.Recorded().resendLists;
  // Without this check the loop below would also pass when no list was sent at all.
  ASSERT_FALSE(lists.empty());
  for (const std::vector<uint16_t>& list : lists) {
    EXPECT_FALSE(list.empty());
    EXPECT_LE(list.size(), static_cast<size_t>(kNackHistoryLength));
  }
}

TEST_F(VcmModuleTest, BadInputOnTheReceiveSide) {
  TraceLines traces;
  InitReceiver();
  VideoCodec codec;
  // The call with a pointer reports an error code, the one without arguments only the codec type.
  // Before the first decoded frame they answer with kVcmNoFrameDecoded and kVideoCodecUnknown.
  EXPECT_EQ(kVcmNoFrameDecoded, vcm_.ReceiveCodec(&codec));
  EXPECT_EQ(kVcmParameterError, vcm_.ReceiveCodec(nullptr));
  EXPECT_EQ(kVideoCodecUnknown, vcm_.ReceiveCodec());
  EXPECT_EQ(kVcmParameterError, vcm_.RegisterReceiveCodec(nullptr, 1, false));
  VideoCodec unknown = ModCodec(1);
  unknown.codecType = kVideoCodecUnknown;
  unknown.plType = 99;
  EXPECT_EQ(kVcmParameterError, vcm_.RegisterReceiveCodec(&unknown, 1, false));

  // A payload type without receive codec.
  std::vector<RawPacket> other = RawFrame(ModTs(0), 1);
  // Taking in such packets succeeds, as Deliver checks; the missing codec shows only when the
  // frame is to be decoded.
  for (RawPacket& p : other) p.header.payloadType = 99;
  Deliver(other);
  EXPECT_EQ(kVcmNoCodecRegistered, vcm_.Decode(0));
  EXPECT_TRUE(TraceLines::Has(traces.Drain(), "Unknown payload type: 99"));

  // A raw picture too short for its size is not handed on.
  clock_.AdvanceTimeMs(kModMsPerFrame);
  // One packet with 1000 of the 4608 bytes. It arrives as a whole frame, so the size is found
  // wrong at decoding and not by the jitter buffer.
  Deliver(RawFrame(ModTs(1), 6, 1000));
  EXPECT_EQ(0, vcm_.Decode(0));
  EXPECT_TRUE(rendered_.empty());
  EXPECT_EQ(1, channel_.Recorded().keyFrameRequests);
  const std::string failed = "Failed to decode frame " +
                             std::to_string(ModTs(1)) +
                             ", requesting key frame";
  EXPECT_TRUE(TraceLines::Has(traces.Drain(), failed));

  // A stored frame larger than any frame allocates nothing.
  EncodedVideoData stored;
  stored.payloadType = kModI420Type;
  // One byte past the largest frame the jitter buffer takes, to hit the limit exactly.
  stored.payloadData.resize(kMaxJBFrameSizeBytes + 1);
  EXPECT_EQ(kVcmMemory, vcm_.DecodeFromStorage(stored));
}

TEST_F(VcmModuleTest, RequireKeyFrameRefusesDeltasOnlyBeforeTheFirstKey) {
  InitReceiver(0, true);
  ASSERT_EQ(0, vcm_.RegisterExternalDecoder(&decoder_, kModVp8Type, true));
  Deliver(Vp8Frame(ModTs(0), 1, 2, false, 1));
  // A refused delta frame still returns 0. That it was refused shows in the decoder's count, which
  // stays at zero, and in the key-frame request.
  EXPECT_EQ(0, vcm_.Decode(0));  // refused, a key frame asked for
  EXPECT_EQ(0, decoder_.DecodedHere());
  EXPECT_EQ(1, channel_.Recorded().keyFrameRequests);
  uint16_t seq = 3;
  // Frame 1 is the key frame and frames 2 to 4 are deltas, with sequence numbers 3 to 10 and no
  // gap. Once the key frame is through, the deltas must pass and cause no further request.
  for (int i = 1; i < 5; ++i) {
    clock_.AdvanceTimeMs(kModMsPerFrame);
    Deliver(Vp8Frame(ModTs(i), seq, 2, i == 1, i + 1));
    seq = static_cast<uint16_t>(seq + 2);
    EXPECT_EQ(0, vcm_.Decode(0)) << i;
  }
  // The key frame and every delta after it.
  EXPECT_EQ(4, decoder_.DecodedHere());
  EXPECT_EQ(1, channel_.Recorded().keyFrameRequests);
}

TEST_F(VcmModuleTest, DualDecoderRecoversALossAndTakesOver) {
  InitReceiver();
  // Copies have to be counted as well as decodes, hence the test decoder: the dual side works on a
  // copy of it.
  ASSERT_EQ(0, vcm_.RegisterExternalDecoder(&decoder_, kModI420Type, true));
  ASSERT_EQ(0, vcm_.SetVideoProtection(kProtectionDualDecoder, true));
  Deliver(RawFrame(ModTs(0), 1));
  ASSERT_EQ(0, vcm_.Decode(0));
  EXPECT_EQ(0, vcm_.DecodeDualFrame(0));  // passive: nothing to do
  // A loss in the next frame; the one after is whole.
  clock_.AdvanceTimeMs(kModMsPerFrame);
  const std::vector<RawPacket> lossy = RawFrame(ModTs(1), 5);
  Deliver(lossy, {2});
  clock_.AdvanceTimeMs(kModMsPerFrame);
  Deliver(RawFrame(ModTs(2), 9));
  // Waits until the incomplete frame is due, as the primary receiver decodes it with its loss only
  // then.
  clock_.AdvanceTimeMs(500);
  // The primary decodes past the loss; the dual receiver took its buffer
  // before, with a copy of its decoder.
  ASSERT_EQ(0, vcm_.Decode(0));
  EXPECT_EQ(ModTs(1), decoder_.LastTimeStamp());
  EXPECT_EQ(1, shared_->copies);
  // The missing packet comes back: the dual decoder catches up and its
  // state becomes the primary decoder's.
  Deliver({lossy[2]});
  EXPECT_EQ(1, vcm_.DecodeDualFrame(0));
  EXPECT_EQ(2, shared_->copies);
  // Frame 0, frame 1 with its loss in the primary decoder, and frame 1 again, now whole, in the
  // dual one. The second copy is the state on its way back to the primary.
  EXPECT_EQ(3, shared_->decoded);
  // Having caught up, the dual side has no work left, so the next frame goes to the primary
  // decoder and makes four decodes.
  EXPECT_EQ(0, vcm_.DecodeDualFrame(0));
  ASSERT_EQ(0, vcm_.Decode(0));
  EXPECT_EQ(4, shared_->decoded);
}

TEST_F(VcmModuleTest, BadInputOnTheSendSide) {
  TraceLines traces;
  ASSERT_EQ(0, vcm_.InitializeSender());
  VideoCodec codec = ModCodec(1);
  // Each change takes a valid setup and spoils it, so the result can be put down to that change.
  // The lambdas capture nothing, which lets them convert to plain function pointers.
  struct Case {
    const char* name;
    void (*change)(VideoCodec&, uint32_t&);
    int32_t result;
  } cases[] = {
      {"cores", [](VideoCodec&, uint32_t& cores) { cores = 33; },
       kVcmParameterError},
      {"payload type", [](VideoCodec& c, uint32_t&) { c.plType = 0; },
       kVcmParameterError},
      {"start rate", [](VideoCodec& c, uint32_t&) { c.startBitrate = 1000001; },
       kVcmParameterError},
      {"type",
       [](VideoCodec& c, uint32_t&) { c.codecType = kVideoCodecUnknown; },
       kVcmParameterError},
      {"settings the encoder refuses",
       [](VideoCodec& c, uint32_t&) {
         c.codecType = kVideoCodecVP8;
         CopyPayloadName(c.plName, "VP8");
         c.codecSpecific.VP8.resilience = 2;
       },
       kVcmCodecError},
  };
  EXPECT_EQ(kVcmParameterError, vcm_.RegisterSendCodec(nullptr, 1, 1000));
  for (const Case& c : cases) {
    // Works on a fresh copy, so one case's change does not reach the next.
    VideoCodec changed = codec;
    uint32_t cores = 1;
    c.change(changed, cores);
    EXPECT_EQ(c.result, vcm_.RegisterSendCodec(&changed, cores, 1000))
        << c.name;
  }
  std::vector<std::string> lines = traces.Drain();
  EXPECT_TRUE(TraceLines::Has(lines, "Failed to initialize encoder: VP8."));
  EXPECT_TRUE(TraceLines::Has(lines, "Failed to initialize encoder"));
  // An encoder that does not start.
  encoder_.SetInitResult(kVideoCodecError);
  ASSERT_EQ(0, vcm_.RegisterExternalEncoder(&encoder_, codec.plType, false));
  EXPECT_EQ(kVcmCodecError, vcm_.RegisterSendCodec(&codec, 1, 1000));
  EXPECT_TRUE(
      TraceLines::Has(traces.Drain(), "Failed to initialize encoder: I420."));
  // Nothing to encode with.
  VideoFrame frame;
  vcmtest::FillI420Frame(frame, kModWidth, kModHeight, 1, 1);
  uint32_t rate = 0;
  uint8_t config[4];
  VideoCodec current;
  // The failed registrations must not leave a half-made encoder behind: calls that need one report
  // kVcmUninitialized, while a null pointer is a parameter error.
  EXPECT_EQ(kVcmUninitialized, vcm_.AddVideoFrame(frame, nullptr, nullptr));
  EXPECT_EQ(kVcmUninitialized, vcm_.Bitrate(rate));
  EXPECT_EQ(kVcmUninitialized, vcm_.FrameRate(rate));
  EXPECT_EQ(kVcmUninitialized, vcm_.CodecConfigParameters(config, 4));
  EXPECT_EQ(kVcmUninitialized, vcm_.SetChannelParameters(500, 0, 50));
  EXPECT_EQ(kVcmUninitialized, vcm_.SendCodec(&current));
  EXPECT_EQ(kVcmParameterError, vcm_.SendCodec(nullptr));
  EXPECT_EQ(kVideoCodecUnknown, vcm_.SendCodec());
  // The list has two entries, so index 2 is the first one past its end.
  EXPECT_EQ(kVcmParameterError, VideoCodingModule::Codec(2, &current));
  EXPECT_EQ(kVcmParameterError, VideoCodingModule::Codec(0, nullptr));
}

TEST_F(VcmModuleTest, DefaultCodecs) {
  EXPECT_EQ(2, VideoCodingModule::NumberOfCodecs());
  // The I420 rate is that of the raw pictures: 352 * 288 pixels * 12 bits * 30 frames = 36495360
  // bits a second, or 36495 kbit/s. It serves as start and maximum rate alike.
  struct Expected {
    VideoCodecType type;
    const char* name;
    uint8_t payloadType;
    uint32_t start;
    uint32_t max;
    uint8_t resilience;
    uint8_t layers;
  } expected[] = {{kVideoCodecVP8, "VP8", 120, 100, 0, 1, 1},
                  {kVideoCodecI420, "I420", 124, 36495, 36495, 0, 0}};
  for (uint8_t i = 0; i < 2; ++i) {
    VideoCodec codec;
    ASSERT_EQ(0, VideoCodingModule::Codec(i, &codec));
    const Expected& e = expected[i];
    EXPECT_EQ(e.type, codec.codecType);
    EXPECT_STREQ(e.name, codec.plName);
    EXPECT_EQ(e.payloadType, codec.plType);
    EXPECT_EQ(352, codec.width);
    EXPECT_EQ(288, codec.height);
    EXPECT_EQ(e.start, codec.startBitrate);
    EXPECT_EQ(e.max, codec.maxBitrate);
    EXPECT_EQ(30u, codec.minBitrate);
    EXPECT_EQ(30, codec.maxFramerate);
    EXPECT_EQ(e.resilience, codec.codecSpecific.VP8.resilience);
    EXPECT_EQ(e.layers, codec.codecSpecific.VP8.numberOfTemporalLayers);
    EXPECT_EQ(0, codec.numberOfSimulcastStreams);
    // Looking up by type has to give the same entry as by index; the payload type is enough to
    // tell the two apart.
    VideoCodec byType;
    ASSERT_EQ(0, VideoCodingModule::CodecByType(e.type, &byType));
    EXPECT_EQ(e.payloadType, byType.plType);
  }
  VideoCodec codec;
  EXPECT_EQ(kVcmParameterError,
            VideoCodingModule::CodecByType(kVideoCodecUnknown, &codec));
}

TEST_F(VcmModuleTest, SendSideDrivesTheEncoder) {
  vcmtest::EncoderStageDouble stage;
  ASSERT_EQ(0, vcm_.InitializeSender());
  VideoCodec codec = ModCodec(1);
  codec.plType = 100;
  // The external encoder goes in before the send codec, under the same payload type 100, so that
  // RegisterSendCodec picks it up.
  ASSERT_EQ(0, vcm_.RegisterExternalEncoder(&encoder_, 100, false));
  ASSERT_EQ(0, vcm_.RegisterSendCodec(&codec, 1, 1000));
  ASSERT_EQ(0, vcm_.RegisterTransportCallback(&stage));
  vcm_.EnableFrameDropper(false);
  uint8_t config[4];
  EXPECT_EQ(7, vcm_.CodecConfigParameters(config, 4));
  // The clock moves after each frame, so after 30 frames it stands 30 ms past the last one. This
  // matters for the frame rate below.
  auto addFrame = [&](int i) {
    VideoFrame frame;
    vcmtest::FillI420Frame(frame, kModWidth, kModHeight, ModTs(i), ModTs(i));
    EXPECT_EQ(0, vcm_.AddVideoFrame(frame, nullptr, nullptr));
    clock_.AdvanceTimeMs(kModMsPerFrame);
  };
  for (int i = 0; i < 30; ++i) addFrame(i);
  // The arguments are the rate in kbit/s, the packet loss and the round-trip time, as the
  // encoder's fields show next.
  EXPECT_EQ(0, vcm_.SetChannelParameters(500, 26, 40));
  EXPECT_EQ(26u, encoder_.lastPacketLoss);
  EXPECT_EQ(40, encoder_.lastRtt);
  EXPECT_EQ(500u, encoder_.lastBitRate);   // no protection to pay for
  // The span runs up to now and not to the last frame: 29 / 0.9 s gives 32, whereas 29 / 0.87 s
  // would give 33.
  EXPECT_EQ(32u, encoder_.lastFrameRate);  // 29 intervals in 900 ms
  uint32_t rate = 0;
  ASSERT_EQ(0, vcm_.Bitrate(rate));
  EXPECT_EQ(500u, rate);
  // A key frame when asked, then deltas again.
  ASSERT_EQ(0, vcm_.IntraFrameRequest());
  addFrame(30);
  addFrame(31);
  ASSERT_EQ(32u, encoder_.requestedTypes.size());
  EXPECT_EQ(kDeltaFrame, encoder_.requestedTypes[0]);
  EXPECT_EQ(kKeyFrame, encoder_.requestedTypes[30]);
  EXPECT_EQ(kDeltaFrame, encoder_.requestedTypes[31]);
  const auto sent = stage.Recorded().frames;
  ASSERT_EQ(32u, sent.size());
  EXPECT_EQ(kVideoFrameKey, sent[30].frameType);
  EXPECT_EQ(100, sent[30].payloadType);
  EXPECT_FALSE(sent[30].hasVideoHeader);

  // Frames too large for the rate: the dropper takes some.
  TraceLines traces;
  vcm_.EnableFrameDropper(true);
  // At about 33 frames a second, 20 kbit/s leaves some 75 bytes for a frame.
  EXPECT_EQ(0, vcm_.SetChannelParameters(20, 0, 40));
  const int before = encoder_.encodes;
  for (int i = 32; i < 62; ++i) addFrame(i);
  // Dropped frames are not errors, since addFrame expects 0 from each call; the drop shows in the
  // number of encodes and in the trace.
  EXPECT_LT(encoder_.encodes - before, 30);
  EXPECT_TRUE(TraceLines::Has(traces.Drain(), "Drop frame due to bitrate"));

  // Taking the external encoder away leaves nothing to encode with.
  ASSERT_EQ(0, vcm_.RegisterExternalEncoder(nullptr, 100, false));
  VideoFrame frame;
  vcmtest::FillI420Frame(frame, kModWidth, kModHeight, 1, 1);
  EXPECT_EQ(kVcmUninitialized, vcm_.AddVideoFrame(frame, nullptr, nullptr));
  // The first removal found an encoder and returned 0; a second one has nothing to remove and is
  // refused.
  EXPECT_EQ(kVcmParameterError,
            vcm_.RegisterExternalEncoder(nullptr, 100, false));
}

TEST_F(VcmModuleTest, ProcessReportsStatisticsOncePerSecond) {
  InitReceiver();
  vcm_.RegisterReceiveStatisticsCallback(&channel_);
  vcmtest::EncoderStageDouble stage;
  vcm_.RegisterSendStatisticsCallback(&stage);
  ASSERT_EQ(0, vcm_.InitializeSender());
  const VideoCodec codec = ModCodec(1);
  ASSERT_EQ(0, vcm_.RegisterSendCodec(&codec, 1, 1000));
  ASSERT_EQ(0, vcm_.RegisterTransportCallback(&stage));
  vcm_.EnableFrameDropper(false);
  // 34 frames of 30 ms make 1020 ms, which passes the one-second mark once, so one report is due
  // on each side.
  for (int i = 0; i < 34; ++i) {
    VideoFrame frame;
    vcmtest::FillI420Frame(frame, kModWidth, kModHeight, ModTs(i), ModTs(i));
    ASSERT_EQ(0, vcm_.AddVideoFrame(frame, nullptr, nullptr));
    // The receiver gets its own packets and not the sender's output, so the two statistics do not
    // depend on each other. Five numbers per frame keep the sequence free of gaps.
    Deliver(RawFrame(ModTs(i), static_cast<uint16_t>(1 + 5 * i)));
    vcm_.Decode(0);
    clock_.AdvanceTimeMs(kModMsPerFrame);
    vcm_.Process();
  }
  const auto received = channel_.Recorded().receiveStatistics;
  const auto sent = stage.Recorded().sendStatistics;
  // The expected rate follows from 4608 * 8 bits * 33 frames = 1216 kbit/s; the tolerances leave
  // room for where the measuring window starts and ends.
  ASSERT_EQ(1u, received.size());
  ASSERT_EQ(1u, sent.size());
  // 4608 bytes 33 times a second.
  EXPECT_NEAR(1221, sent[0].first, 40);
  EXPECT_NEAR(33, sent[0].second, 1);
  // The jitter buffer's rates, in kbit/s.
  EXPECT_GT(received[0].second, 0u);
  EXPECT_NEAR(1221, received[0].first, 60);
}

}  // namespace
}  // namespace morva
