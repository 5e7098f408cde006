// The codec half of the video media channel: send and receive codecs,
// RED, ULPFEC and NACK, bit rates, bandwidth and options.
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/session/phone/morvavideo_testutil.h"

namespace phone {
namespace {

using MorvaVideoCodecsTest = MorvaVideoTest;

// With two streams, the first uses the default channel, found under key 0, and the second gets a
// channel of its own under its ssrc; both have to receive the codec settings.
TEST_F(MorvaVideoCodecsTest, SendCodecsWithRedAndUlpfec) {
  MorvaVideoMediaChannel* channel = CreateChannel();
  ASSERT_NE(nullptr, channel);
  ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestStream(1111)));
  ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestStream(2222)));
  MorvaVideoTestLog log;
  // Only protection codecs: nothing to send, but the types are kept.
  EXPECT_FALSE(channel->SetSendCodecs({VideoCodec(116, "red", 0, 0, 0, 0),
                                       VideoCodec(117, "ulpfec", 0, 0, 0, 0),
                                       VideoCodec(98, "H264", 640, 360, 30, 0)}));
  EXPECT_TRUE(log.Has("Unknown codec H264"));
  EXPECT_TRUE(log.Has("No matching codecs available"));
  EXPECT_EQ(116, channel->send_red_type());
  EXPECT_EQ(117, channel->send_fec_type());
  EXPECT_EQ(nullptr, channel->send_codec());

  // VP8 1280x720 on the 640x400 list: sent at 640x360, both send channels
  // with hybrid NACK/FEC.
  log.Clear();
  // The 640x400 entry limits the width to 640, and 640x360 has the 16:9 ratio of 1280x720, so it
  // wins over 640x400 and 640x480.
  ASSERT_TRUE(channel->SetSendCodecs(SendCodecs(1280, 720)));
  EXPECT_EQ(2u, log.Count("Hybrid NACK/FEC enabled for channel "));
  ASSERT_NE(nullptr, channel->send_codec());
  EXPECT_EQ(640, channel->send_codec()->width);
  EXPECT_EQ(360, channel->send_codec()->height);
  EXPECT_TRUE(log.Has("SetSendCodecs() : selected video codec VP8/640x360x30fps@2000kbps"));
  for (uint32_t key : {0u, 2222u}) {
    MorvaVideoSendChannel* record = channel->send_channel(key);
    const morva::VideoCodec codec = EngineSendCodec(record->channel_id);
    EXPECT_EQ(640, codec.width);
    EXPECT_EQ(50u, codec.minBitrate);
    EXPECT_EQ(300u, codec.startBitrate);
    EXPECT_EQ(2000u, codec.maxBitrate);
    EXPECT_EQ(1, codec.codecSpecific.VP8.numberOfTemporalLayers);
    // Nanoseconds per frame at 30 frames per second: 1000000000 / 30.
    EXPECT_EQ(33333333, record->interval.load());
  }

  // In conference mode the same codecs give NACK only.
  MorvaVideoMediaChannel* conference = CreateChannel();
  ASSERT_TRUE(conference->SetOptions(VideoMediaChannel::OPT_CONFERENCE));
  ASSERT_TRUE(conference->AddSendStream(MorvaVideoTestStream(3333)));
  // The first channel logged hybrid lines, which would fail the last check here.
  log.Clear();
  ASSERT_TRUE(conference->SetSendCodecs(SendCodecs(640, 360)));
  EXPECT_TRUE(log.Has("NACK enabled for channel "));
  EXPECT_FALSE(log.Has("Hybrid NACK/FEC enabled"));
}

TEST_F(MorvaVideoCodecsTest, ReceiveCodecs) {
  MorvaVideoMediaChannel* channel = CreateChannel();
  ASSERT_NE(nullptr, channel);
  // The first stream takes the default channel, the second a receive channel of its own; the count
  // below rests on that order.
  ASSERT_TRUE(channel->AddRecvStream(MorvaVideoTestStream(5)));
  ASSERT_TRUE(channel->AddRecvStream(MorvaVideoTestStream(6)));
  MorvaVideoTestLog log;
  ASSERT_TRUE(channel->SetRecvCodecs(SendCodecs(640, 360, 96, 97)));
  // The receive-only channel of 6 gets hybrid NACK/FEC; the default one is
  // left to the send side.
  EXPECT_EQ(1u, log.Count("Hybrid NACK/FEC enabled for channel "));
  EXPECT_TRUE(log.Has("Hybrid NACK/FEC enabled for channel " +
                      std::to_string(channel->GetRecvChannelNum(6))));
  // Applied again to channels that already receive.
  ASSERT_TRUE(channel->SetRecvCodecs(SendCodecs(640, 360, 96, 97)));

  log.Clear();
  // One unknown codec fails the whole call, although VP8 beside it is known.
  EXPECT_FALSE(channel->SetRecvCodecs({VideoCodec(100, "VP8", 640, 360, 30, 0),
                                       VideoCodec(98, "H264", 640, 360, 30, 0)}));
  EXPECT_TRUE(log.Has("Unknown codec H264"));
}

TEST_F(MorvaVideoCodecsTest, SendBandwidth) {
  MorvaVideoMediaChannel* channel = CreateChannel();
  ASSERT_NE(nullptr, channel);
  MorvaVideoTestLog log;
  // Without a codec the call still returns true; the log line is what tells it apart from the
  // later calls.
  EXPECT_TRUE(channel->SetSendBandwidth(true, 500000));
  EXPECT_TRUE(log.Has("The send codec has not been set up yet"));
  ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestStream(1111)));
  ASSERT_TRUE(channel->SetSendCodecs(SendCodecs(640, 360)));
  // Rates go in as bit/s and are kept as kbit/s, so 500000 gives 500. The rows build on each
  // other: the second keeps the 500 of the first. With autobw the minimum is 50 and the start 300
  // unless the maximum is lower, as in the third row; without it all three are equal, and 0 then
  // gives the start rate of 300.
  const struct {
    bool autobw;
    int bps;
    uint32_t min, start, max;
  } cases[] = {
      {false, 500000, 500, 500, 500},
      {true, 0, 50, 300, 500},  // keeps the maximum
      {true, 200000, 50, 200, 200},
      {false, 0, 300, 300, 300},
      {true, 1500000, 50, 300, 1500},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(channel->SetSendBandwidth(c.autobw, c.bps)) << c.bps;
    EXPECT_EQ(c.min, channel->send_min_bitrate()) << c.bps;
    EXPECT_EQ(c.start, channel->send_start_bitrate()) << c.bps;
    EXPECT_EQ(c.max, channel->send_max_bitrate()) << c.bps;
    EXPECT_EQ(c.max, EngineSendCodec(channel->default_channel()).maxBitrate);
  }
  EXPECT_TRUE(log.Has("SetSendBandwidth() : selected video codec VP8/640x360x30fps@1500kbps"));
  ASSERT_TRUE(channel->SetOptions(VideoMediaChannel::OPT_CONFERENCE));
  // Read after SetOptions, because conference mode sets a maximum of its own.
  const uint32_t max = channel->send_max_bitrate();
  log.Clear();
  // Ignoring the rate still counts as success.
  EXPECT_TRUE(channel->SetSendBandwidth(false, 100000));
  EXPECT_TRUE(log.Has("Conference mode ignores SetSendBandWidth"));
  EXPECT_EQ(max, channel->send_max_bitrate());
}

TEST_F(MorvaVideoCodecsTest, OptionsCapTheBitRate) {
  // The default list stops at a width of 640, where 1280x720 would be sent as 640x360 and its row
  // could not reach 1200.
  ASSERT_TRUE(WidenEngine(1280, 720));
  MorvaVideoMediaChannel* channel = CreateChannel();
  ASSERT_NE(nullptr, channel);
  // Options are accepted before any stream or codec exists.
  EXPECT_TRUE(channel->SetOptions(VideoMediaChannel::OPT_CONFERENCE));
  EXPECT_TRUE(channel->SetOptions(0));
  ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestStream(1111)));
  const struct {
    int width, height;
    uint32_t conference_max;
  } sizes[] = {{640, 480, 500}, {1280, 720, 1200}, {320, 180, 100}};
  for (const auto& s : sizes) {
    ASSERT_TRUE(channel->SetSendCodecs(SendCodecs(s.width, s.height)));
    ASSERT_TRUE(channel->SetOptions(VideoMediaChannel::OPT_CONFERENCE));
    EXPECT_EQ(s.conference_max, channel->send_max_bitrate()) << s.width;
    // A start above the maximum reaches the engine lowered to it.
    const morva::VideoCodec codec = EngineSendCodec(channel->default_channel());
    // Only 320x180 lowers the start, to min(300, 100) = 100. The channel's own value stays 300;
    // just the codec given to the engine carries the lower one.
    EXPECT_EQ(std::min<uint32_t>(300, s.conference_max), codec.startBitrate);
    EXPECT_EQ(300u, channel->send_start_bitrate());
    MorvaVideoTestLog log;
    ASSERT_TRUE(channel->SetOptions(0));
    // Clearing the option restores the full 2000, so the next size starts uncapped.
    EXPECT_EQ(2000u, channel->send_max_bitrate());
    if (s.width == 640) {
      EXPECT_TRUE(log.Has("SetOptions() : selected video codec VP8/640x480x30fps@2000kbps\n"));
      EXPECT_TRUE(log.Has("VP8 number of temporal layers: 1"));
    }
  }
  // Denoising (bit 19) reaches the encoder.
  ASSERT_TRUE(channel->SetOptions(0x80000));
  EXPECT_TRUE(EngineSendCodec(channel->default_channel()).codecSpecific.VP8.denoisingOn);
  // While sending, a changed option set is refused and the old one stays; the same value again is
  // accepted.
  ASSERT_TRUE(channel->SetSend(true));
  EXPECT_FALSE(channel->SetOptions(VideoMediaChannel::OPT_CONFERENCE));
  EXPECT_EQ(0x80000u, channel->GetOptions());
  EXPECT_TRUE(channel->SetOptions(0x80000));
}

}  // namespace
}  // namespace phone
