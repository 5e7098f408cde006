// The send path of the video media channel: screen frames, simulcast,
// send formats, time stamps, capturers and black frames.
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/session/phone/dezvideoframe.h"
#include "vesk/session/phone/morvavideo_testutil.h"

namespace phone {
namespace {

using MorvaVideoSendPathTest = MorvaVideoTest;

int MorvaSendPathLocalWidth(MorvaVideoSendChannel* record) {
  std::lock_guard<std::mutex> lock(record->local_stream_mutex);
  return record->local_width;
}

int MorvaSendPathLocalHeight(MorvaVideoSendChannel* record) {
  std::lock_guard<std::mutex> lock(record->local_stream_mutex);
  return record->local_height;
}

int64_t MorvaSendPathLastStamp(MorvaVideoSendChannel* record) {
  std::lock_guard<std::mutex> lock(record->last_frame_mutex);
  return record->last_frame_time_stamp;
}

TEST_F(MorvaVideoSendPathTest, LargeScreenFramesAreScaledDown) {
  MorvaVideoMediaChannel* channel = CreateChannel();
  ASSERT_NE(nullptr, channel);
  ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestStream(77)));
  MorvaVideoTestCapturer capturer;
  ASSERT_TRUE(channel->SetCapturer(77, &capturer));
  MorvaVideoSendChannel* record = channel->send_channel(0);
  const struct {
    uint32_t fourcc;
    int width, height, sent_width, sent_height;
  } cases[] = {
      {FOURCC_ARGB, 3840, 2160, 3032, 1708},
      {FOURCC_ARGB, 2880, 1800, 2880, 1800},
      {FOURCC_I420, 3840, 2160, 3840, 2160},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> sample =
        c.fourcc == FOURCC_ARGB ? std::vector<uint8_t>(static_cast<size_t>(c.width) * c.height * 4, 90)
                                : MorvaVideoTestI420(c.width, c.height, 90);
    for (size_t i = 0; i < sample.size(); i += 7) sample[i] = static_cast<uint8_t>(i);
    capturer.Capture(c.fourcc, c.width, c.height, &sample, 1000);
    EXPECT_EQ(c.sent_width, MorvaSendPathLocalWidth(record)) << c.width;
    EXPECT_EQ(c.sent_height, MorvaSendPathLocalHeight(record)) << c.width;
  }
  // Frames of a capturer the channel no longer uses are ignored.
  MorvaVideoTestCapturer other;
  ASSERT_TRUE(channel->SetCapturer(77, &other));
  std::vector<uint8_t> small = MorvaVideoTestI420(64, 32, 50);
  capturer.Capture(FOURCC_I420, 64, 32, &small, 2000);
  EXPECT_EQ(3840, MorvaSendPathLocalWidth(record));
  other.Capture(FOURCC_I420, 64, 32, &small, 2000);
  EXPECT_EQ(64, MorvaSendPathLocalWidth(record));
  // A sample the checks refuse goes nowhere.
  MorvaVideoTestLog log;
  std::vector<uint8_t> bad(10, 1);
  other.Capture(FOURCC_I420, 64, 32, &bad, 3000);
  EXPECT_TRUE(log.Has("Couldn't convert to I420!"));
}

// A screen of one pixel and one of 8000 x 8000 reach the wire, the large one
// scaled down first; the call's own stream goes on.
TEST_F(MorvaVideoSendPathTest, TheSmallestAndALargeScreenAreSent) {
  MorvaVideoTestNetwork network;
  MorvaVideoMediaChannel* channel = CreateChannel(&network);
  ASSERT_NE(nullptr, channel);
  ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestStream(77)));
  ASSERT_TRUE(channel->SetSendCodecs(SendCodecs(640, 400)));
  ASSERT_TRUE(channel->SetSend(true));
  MorvaVideoTestCapturer capturer;
  ASSERT_TRUE(channel->SetCapturer(77, &capturer));
  MorvaVideoSendChannel* record = channel->send_channel(0);
  const struct {
    int width, height, sent_width, sent_height;
  } cases[] = {{1, 1, 1, 1}, {8000, 8000, 2276, 2276}, {1280, 720, 1280, 720}};
  int64_t stamp = 1000000000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    network.TakeRtp();
    std::vector<uint8_t> sample(static_cast<size_t>(c.width) * c.height * 4, 0x80);
    bool sent = false;
    for (int i = 0; i < 100 && !sent; ++i) {
      std::vector<uint8_t> frame = sample;  // scaled in place
      capturer.Capture(FOURCC_ARGB, c.width, c.height, &frame, stamp += 83333333);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      sent = !network.TakeRtp().empty();
    }
    EXPECT_EQ(c.sent_width, MorvaSendPathLocalWidth(record));
    EXPECT_EQ(c.sent_height, MorvaSendPathLocalHeight(record));
    EXPECT_TRUE(sent);
  }
  // |network| goes before the fixture's channels.
  ASSERT_TRUE(channel->SetSend(false));
  ASSERT_TRUE(channel->SetCapturer(77, nullptr));
  channel->SetInterface(nullptr);
}

TEST_F(MorvaVideoSendPathTest, SimulcastInConferenceMode) {
  ASSERT_TRUE(WidenEngine(1280, 720));
  const struct {
    bool conference;
    std::vector<uint32_t> ssrcs;
    int width, height, streams;
    uint32_t max_bitrate;
  } cases[] = {
      {true, {11, 12, 13}, 1280, 720, 3, 1800},
      {true, {21, 22}, 640, 360, 2, 600},
      {false, {31, 32, 33}, 1280, 720, 0, 2000},
  };
  for (const auto& c : cases) {
    MorvaVideoMediaChannel* channel = CreateChannel();
    ASSERT_NE(nullptr, channel);
    if (c.conference) {
      ASSERT_TRUE(channel->SetOptions(VideoMediaChannel::OPT_CONFERENCE));
    }
    ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestSimulcast(c.ssrcs)));
    MorvaVideoTestLog log;
    ASSERT_TRUE(channel->SetSendCodecs(SendCodecs(1280, 720)));
    const morva::VideoCodec codec = EngineSendCodec(channel->default_channel());
    EXPECT_EQ(c.width, codec.width);
    EXPECT_EQ(c.height, codec.height);
    ASSERT_EQ(c.streams, codec.numberOfSimulcastStreams);
    EXPECT_EQ(c.max_bitrate, codec.maxBitrate);
    if (c.streams == 0) continue;
    EXPECT_EQ(3, codec.codecSpecific.VP8.numberOfTemporalLayers);
    const uint32_t rates[] = {100, 500, 1200};
    int width = 320;
    for (int i = 0; i < c.streams; ++i, width *= 2) {
      EXPECT_EQ(width, codec.simulcastStream[i].width);
      EXPECT_EQ(width * 9 / 16, codec.simulcastStream[i].height);
      EXPECT_EQ(rates[i], codec.simulcastStream[i].maxBitrate);
    }
    EXPECT_TRUE(log.Has("Simulcast substream 0: 320x180@100kbps"));
    if (c.streams == 2) {
      EXPECT_TRUE(log.Has("AdjustSimulcastMaxResolution to width:640 height:360"));
    }
  }
}

TEST_F(MorvaVideoSendPathTest, SendStreamFormats) {
  ASSERT_TRUE(WidenEngine(1280, 720));
  MorvaVideoMediaChannel* channel = CreateChannel();
  ASSERT_NE(nullptr, channel);
  ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestStream(77)));
  MorvaVideoTestLog log;
  EXPECT_FALSE(channel->SetSendStreamFormat(77, VideoFormat(640, 360, 66666666, FOURCC_I420)));
  EXPECT_TRUE(log.Has("The send codec has not been set yet."));
  ASSERT_TRUE(channel->SetSendCodecs(SendCodecs(1280, 720)));
  EXPECT_FALSE(channel->SetSendStreamFormat(78, VideoFormat(640, 360, 66666666, FOURCC_I420)));
  EXPECT_TRUE(log.Has("The specified ssrc 78 is not in use."));

  MorvaVideoSendChannel* record = channel->send_channel(0);
  ASSERT_TRUE(channel->SetSendStreamFormat(77, VideoFormat(640, 360, 66666666, FOURCC_I420)));
  morva::VideoCodec codec = EngineSendCodec(record->channel_id);
  EXPECT_EQ(640, codec.width);
  EXPECT_EQ(360, codec.height);
  EXPECT_EQ(15, codec.maxFramerate);
  EXPECT_EQ(66666666, record->interval.load());
  ASSERT_TRUE(channel->SetSendStreamFormat(77, VideoFormat(641, 481, 33333333, FOURCC_I420)));
  codec = EngineSendCodec(record->channel_id);
  EXPECT_EQ(640, codec.width);
  EXPECT_EQ(480, codec.height);

  // A larger camera frame is sent at the adapted size; a screen frame at
  // its own.
  ASSERT_TRUE(channel->SetSend(true));
  std::unique_ptr<MorvaVideoFrame> frame = MorvaVideoTestFrame(1280, 720, 100, 1000000000);
  ASSERT_TRUE(channel->SendFrame(nullptr, frame.get()));
  EXPECT_EQ(640, EngineSendCodec(record->channel_id).width);
  MorvaVideoTestCapturer capturer;
  ASSERT_TRUE(channel->SetCapturer(77, &capturer));
  std::vector<uint8_t> screen = MorvaVideoTestI420(800, 600, 70);
  capturer.Capture(FOURCC_I420, 800, 600, &screen, 2000000000);
  codec = EngineSendCodec(record->channel_id);
  EXPECT_EQ(800, codec.width);
  EXPECT_EQ(600, codec.height);
  EXPECT_TRUE(log.Has("Capture size changed : selected video codec VP8/800x600x"));
}

TEST_F(MorvaVideoSendPathTest, NewCapturersContinueTheTimeStamps) {
  MorvaVideoMediaChannel* channel = CreateChannel();
  ASSERT_NE(nullptr, channel);
  ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestStream(77)));
  ASSERT_TRUE(channel->SetSendCodecs(SendCodecs(320, 180)));
  ASSERT_TRUE(channel->SetSend(true));
  MorvaVideoSendChannel* record = channel->send_channel(0);
  std::unique_ptr<MorvaVideoFrame> frame = MorvaVideoTestFrame(320, 180, 100, 1000000000);
  ASSERT_TRUE(channel->SendFrame(nullptr, frame.get()));
  EXPECT_EQ(1000000000, MorvaSendPathLastStamp(record));
  EXPECT_EQ(1, engine_->frame_listeners());

  MorvaVideoTestCapturer capturer;
  ASSERT_TRUE(channel->SetCapturer(77, &capturer));
  EXPECT_EQ(0, engine_->frame_listeners());
  std::vector<uint8_t> sample = MorvaVideoTestI420(320, 180, 120);
  capturer.Capture(FOURCC_I420, 320, 180, &sample, 5000000000);
  EXPECT_EQ(1033333333, MorvaSendPathLastStamp(record));
  capturer.Capture(FOURCC_I420, 320, 180, &sample, 5033333333);
  EXPECT_EQ(1066666666, MorvaSendPathLastStamp(record));
  // The engine-wide input no longer reaches the stream.
  EXPECT_TRUE(channel->SendFrame(nullptr, frame.get()));
  EXPECT_EQ(1066666666, MorvaSendPathLastStamp(record));
  ASSERT_TRUE(channel->SetCapturer(77, nullptr));
  EXPECT_EQ(1, engine_->frame_listeners());
  // The kit's frames take the engine-wide input too, continuing the stamps.
  std::vector<uint8_t> kit_sample = MorvaVideoTestI420(160, 90, 90);
  DezVideoFrame kit_frame;
  ASSERT_TRUE(kit_frame.Reset(FOURCC_I420, 160, 90, 160, 90, kit_sample.data(),
                              kit_sample.size(), 1, 1, 7000000000, 7000000000, 0));
  ASSERT_TRUE(channel->SendFrame(nullptr, &kit_frame));
  EXPECT_EQ(160, MorvaSendPathLocalWidth(record));
  EXPECT_EQ(1099999999, MorvaSendPathLastStamp(record));
  EXPECT_FALSE(channel->SetCapturer(77, nullptr));
  EXPECT_FALSE(channel->SetCapturer(78, &capturer));
}

TEST_F(MorvaVideoSendPathTest, CapturerOfSsrcZero) {
  MorvaVideoMediaChannel* channel = CreateChannel();
  ASSERT_NE(nullptr, channel);
  MorvaVideoTestCapturer capturer;
  MorvaVideoTestLog log;
  EXPECT_FALSE(channel->SetCapturer(0, &capturer));
  EXPECT_TRUE(log.Has("No send streams registered"));
  ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestStream(77)));
  log.Clear();
  ASSERT_TRUE(channel->SetCapturer(0, &capturer));
  EXPECT_TRUE(log.Has("Use of SSRC = 0 is deprecated when setting capturer."));
  EXPECT_TRUE(log.Has("The SSRC of this call was:77"));
  EXPECT_EQ(&capturer, channel->send_channel(0)->capturer);
  ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestStream(88)));
  log.Clear();
  EXPECT_FALSE(channel->SetCapturer(0, &capturer));
  EXPECT_TRUE(log.Has("SSRC = 0 is ambiguous. Following local SSRCs have"
                      "been registered (which one correpsonds to 0?): "));
  EXPECT_TRUE(log.Has("0,"));
  EXPECT_TRUE(log.Has("88,"));
}

TEST_F(MorvaVideoSendPathTest, BlackFrameAfterTheCapturerGoes) {
  MorvaVideoMediaChannel* channel = CreateChannel();
  ASSERT_NE(nullptr, channel);
  ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestStream(77)));
  ASSERT_TRUE(channel->SetSendCodecs(SendCodecs(320, 180)));
  ASSERT_TRUE(channel->SetSend(true));
  MorvaVideoSendChannel* record = channel->send_channel(0);
  MorvaVideoTestCapturer capturer;
  ASSERT_TRUE(channel->SetCapturer(77, &capturer));
  std::vector<uint8_t> sample = MorvaVideoTestI420(320, 180, 120);
  capturer.Capture(FOURCC_I420, 320, 180, &sample, 1000000000);
  ASSERT_EQ(1000000000, MorvaSendPathLastStamp(record));

  // Nothing newer within 66 ms: the black frame follows the last one. A
  // loaded machine may sleep past the delay, so "not yet" is only checked
  // while the clock says it cannot have come.
  const auto detached = std::chrono::steady_clock::now();
  ASSERT_TRUE(channel->SetCapturer(77, nullptr));
  RunMessages(40);
  if (std::chrono::steady_clock::now() - detached < std::chrono::milliseconds(60)) {
    EXPECT_EQ(1000000000, MorvaSendPathLastStamp(record));
  }
  RunMessages(80);
  EXPECT_EQ(1033333333, MorvaSendPathLastStamp(record));

  // A newer frame from the engine-wide input cancels it.
  ASSERT_TRUE(channel->SetCapturer(77, &capturer));
  RunMessages(100);  // the black frame of the attachment
  const int64_t attached = MorvaSendPathLastStamp(record);
  ASSERT_TRUE(channel->SetCapturer(77, nullptr));
  std::unique_ptr<MorvaVideoFrame> frame = MorvaVideoTestFrame(320, 180, 100, 9000000000);
  ASSERT_TRUE(channel->SendFrame(nullptr, frame.get()));
  const int64_t newer = MorvaSendPathLastStamp(record);
  EXPECT_EQ(attached + 33333333, newer);
  RunMessages(120);
  EXPECT_EQ(newer, MorvaSendPathLastStamp(record));
}

}  // namespace
}  // namespace phone
