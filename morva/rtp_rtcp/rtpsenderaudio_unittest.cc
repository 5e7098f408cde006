/*
 * Drives the audio send path through a complete RTPSender and checks the bytes that reach a test
 * transport. The fixture registers the payload types and fixes clock and start time stamp, so
 * packets can be compared with exact values. Frame feeds in one frame; the tests then read the
 * captured packets in order. Covered are event durations, the queue limit, markers, the level
 * extension and redundant frames, with the refused inputs beside the accepted ones.
 */
#include "morva/rtp_rtcp/rtpsenderaudio.h"

#include <gtest/gtest.h>

#include <vector>

#include "morva/rtp_rtcp/rtpaudiofeedback.h"
#include "morva/rtp_rtcp/rtpsender.h"
#include "morva/rtp_rtcp/rtptestclock.h"
#include "morva/rtp_rtcp/rtptesttransport.h"
#include "morva/rtp_rtcp/rtputility.h"

namespace morva {
namespace {

class RecordingFeedback : public RtpAudioFeedback {
 public:
  void OnPlayTelephoneEvent(int32_t, uint8_t key, uint16_t lengthMs,
                            uint8_t level) override {
    events.push_back({key, lengthMs, level});
  }
  struct Event {
    uint8_t key;
    uint16_t lengthMs;
    uint8_t level;
  };
  std::vector<Event> events;
};

class RtpSenderAudioTest : public ::testing::Test {
 protected:
  RtpSenderAudioTest() {
    // The first event starts only when the clock is more than 100 ms past the initial end time of
    // 0, so the time must be well above that.
    clock_.nowMs = 50000;
    sender_.RegisterSendTransport(&transport_);
    EXPECT_EQ(0, sender_.RegisterPayload("PCMU", 0, 8000, 1, 64000));
    EXPECT_EQ(0, sender_.RegisterPayload("CN", 13, 8000, 1, 0));
    EXPECT_EQ(0, sender_.RegisterPayload("telephone-event", 106, 8000, 1, 0));
    // With a start of 0 the capture time stamps show up unchanged in the packets.
    sender_.SetStartTimestamp(0, true);
  }
  // A size of 0 passes a null payload, which tests the handling of missing data.
  int32_t Frame(FrameType type, int8_t pt, uint32_t ts, uint32_t size = 160) {
    std::vector<uint8_t> payload(size, 0x55);
    return sender_.SendOutgoingData(
        type, pt, ts, size ? payload.data() : nullptr, size, nullptr, nullptr);
  }
  // Declared before sender_, which receives the clock's address when it is constructed and is
  // destroyed first.
  RtpTestClock clock_;
  RtpTestTransport transport_;
  RTPSender sender_{1, true, &clock_};
};

TEST_F(RtpSenderAudioTest, TelephoneEventDurations) {
  RecordingFeedback feedback;
  sender_.RegisterAudioCallback(&feedback);
  ASSERT_EQ(0, sender_.SendTelephoneEvent(5, 100, 10));
  uint32_t ts = 8000;
  ASSERT_EQ(0, Frame(kAudioFrameSpeech, 0, ts));  // duration 0: nothing
  EXPECT_TRUE(transport_.packets.empty());
  // The callback comes with the frame that starts the event, before a packet is sent.
  ASSERT_EQ(1u, feedback.events.size());
  EXPECT_EQ(5, feedback.events[0].key);
  EXPECT_EQ(100, feedback.events[0].lengthMs);
  int8_t key = -1;
  EXPECT_TRUE(sender_.SendTelephoneEventActive(key));
  EXPECT_EQ(5, key);
  // 100 ms at 8000 Hz are 800 samples, so the fifth step of 160 reaches the end: four running
  // packets and three copies of the last make seven.
  for (int i = 0; i < 5; ++i) {
    ts += 160;
    ASSERT_EQ(0, Frame(kAudioFrameSpeech, 0, ts));
  }
  ASSERT_EQ(7u, transport_.packets.size());
  const uint16_t durations[] = {160, 320, 480, 640, 800, 800, 800};
  for (size_t i = 0; i < 7; ++i) {
    const std::vector<uint8_t>& p = transport_.packets[i];
    ASSERT_EQ(16u, p.size());
    EXPECT_EQ(0x80, p[0]);
    EXPECT_EQ(106, p[1]);  // no marker
    // Every packet of the event repeats its start time; only the duration grows.
    EXPECT_EQ(8000u, ReadBigEndian32(&p[4]));
    EXPECT_EQ(5, p[12]);
    EXPECT_EQ((i >= 4 ? 0x80 : 0) | 10, p[13]);
    EXPECT_EQ(durations[i], ReadBigEndian16(&p[14]));
  }
  // Audio again once the event ended.
  ASSERT_EQ(0, Frame(kAudioFrameSpeech, 0, ts + 160));
  EXPECT_EQ(0, transport_.packets.back()[1] & 0x7F);
}

TEST_F(RtpSenderAudioTest, EventQueueAndPayloadType) {
  RTPSender plain(2, true, &clock_);
  EXPECT_EQ(-1, plain.SendTelephoneEvent(1, 100, 10));
  // Without frames no event is started, so the queue fills up: it takes 20 and refuses the next.
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(0, sender_.SendTelephoneEvent(1, 100, 10));
  EXPECT_EQ(-1, sender_.SendTelephoneEvent(1, 100, 10));
}

TEST_F(RtpSenderAudioTest, MarkerAtTalkSpurts) {
  ASSERT_EQ(0, Frame(kAudioFrameSpeech, 0, 0));
  ASSERT_EQ(0, Frame(kAudioFrameSpeech, 0, 160));
  ASSERT_EQ(0, Frame(kAudioFrameCN, 13, 320, 1));
  ASSERT_EQ(0, Frame(kAudioFrameSpeech, 0, 480));
  ASSERT_EQ(4u, transport_.packets.size());
  // The first packet opens a talk spurt and the second continues it. The noise packet on type 13
  // has no marker, and the return to type 0 sets it again.
  const bool markers[] = {true, false, false, true};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(markers[i], (transport_.packets[i][1] & 0x80) != 0) << i;
  }
  // Speech without data is an error, while an empty frame without data is accepted.
  EXPECT_EQ(-1, Frame(kAudioFrameSpeech, 0, 640, 0));
  EXPECT_EQ(0, Frame(kFrameEmpty, 0, 640, 0));
}

TEST_F(RtpSenderAudioTest, AudioLevelExtension) {
  // Both values are one above the upper limits of 14 and 127.
  EXPECT_EQ(-1, sender_.SetAudioLevelIndicationStatus(true, 15));
  EXPECT_EQ(-1, sender_.SetAudioLevel(128));
  ASSERT_EQ(0, sender_.SetAudioLevelIndicationStatus(true, 1));
  ASSERT_EQ(0, sender_.SetAudioLevel(30));
  ASSERT_EQ(0, Frame(kAudioFrameSpeech, 0, 0));
  const std::vector<uint8_t>& p = transport_.packets.back();
  ASSERT_EQ(12u + 8 + 160, p.size());
  // 0x80 for the version plus 0x10 for the extension. In the bytes below, 0x9E is the voice flag
  // 0x80 plus level 30.
  EXPECT_EQ(0x90, p[0]);
  EXPECT_EQ(std::vector<uint8_t>({0xBE, 0xDE, 0x00, 0x01, 0x10, 0x9E, 0, 0}),
            std::vector<uint8_t>(p.begin() + 12, p.begin() + 20));
}

TEST_F(RtpSenderAudioTest, RedundantFrames) {
  EXPECT_EQ(-1, sender_.SetRED(-2));
  ASSERT_EQ(0, sender_.SetRED(127));
  std::vector<uint8_t> frame(1200, 0);
  // Each byte holds the low part of its index, so the first byte of a copied fragment tells where
  // it came from.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i);
  RTPFragmentationHeader frag;
  frag.offset = {0, 160};
  frag.length = {160, 160};
  frag.payloadType = {0, 0};
  frag.timeDiff = {0, 160};
  // The first frame carries a marker: no redundancy.
  ASSERT_EQ(0, sender_.SendOutgoingData(kAudioFrameSpeech, 0, 0, frame.data(),
                                        320, &frag, nullptr));
  // A 12-byte header and the primary fragment of 160 bytes; the second fragment is left out.
  EXPECT_EQ(172u, transport_.packets.back().size());
  ASSERT_EQ(0, sender_.SendOutgoingData(kAudioFrameSpeech, 0, 160, frame.data(),
                                        320, &frag, nullptr));
  const std::vector<uint8_t>& p = transport_.packets.back();
  ASSERT_EQ(12u + 5 + 320, p.size());
  EXPECT_EQ(127, p[1]);
  EXPECT_EQ(0x80, p[12]);
  // The offset of 160 samples sits above the ten length bits, which also hold 160 here.
  EXPECT_EQ((160u << 10) | 160u, ReadBigEndian24(&p[13]));
  EXPECT_EQ(0, p[16]);
  EXPECT_EQ(160, p[17]);  // the redundant fragment first
  EXPECT_EQ(0, p[17 + 160]);
  // A redundant fragment over 1023 bytes is refused.
  frag.offset = {0, 100};
  // 100 + 1024 = 1124 lies just within the frame, so the refusal comes from the length limit.
  frag.length = {100, 1024};
  EXPECT_EQ(-1, sender_.SendOutgoingData(kAudioFrameSpeech, 0, 320,
                                         frame.data(), 1124, &frag, nullptr));
  // Fragments outside the frame are refused.
  frag.length = {100, 1000};
  EXPECT_EQ(-1, sender_.SendOutgoingData(kAudioFrameSpeech, 0, 480,
                                         frame.data(), 500, &frag, nullptr));
}

}  // namespace
}  // namespace morva
