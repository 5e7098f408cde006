/*
 * Checks a media channel's stream bookkeeping, its transport and its packet intake, and then runs
 * a call between two channels. Several refusals are told apart by their log message, since the
 * return value is just false. In the call, the packets a channel sends wait in a test network
 * until Deliver hands them to the other channel, so media moves only while the test's loop turns.
 * A renderer is a local of its test and a channel keeps a pointer to it, so channels_ is emptied
 * before the test returns.
 */
#include "vesk/session/phone/morvavideomediachannel.h"

#include <cstring>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "morva/video_engine/viertprtcp.h"
#include "vesk/session/phone/morvavideo_testutil.h"

namespace phone {
namespace {

using MorvaVideoChannelTest = MorvaVideoTest;

// Keys are not SSRCs: the first stream sits in the default record under key 0, while a further
// stream is keyed by its first SSRC.
TEST_F(MorvaVideoChannelTest, SendStreamsAndTheirKeys) {
  MorvaVideoMediaChannel* channel = CreateChannel();
  ASSERT_NE(nullptr, channel);
  EXPECT_EQ(1u, engine_->channel_count());
  EXPECT_EQ(1u, channel->send_channel_count());
  EXPECT_EQ(1u, channel->recv_channel_count());
  MorvaVideoTestLog log;
  // The record counted above exists before any stream does, so having a send channel is not enough
  // to start sending.
  EXPECT_FALSE(channel->SetSend(true));
  EXPECT_TRUE(log.Has("No stream added"));

  ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestStream(1111)));
  ASSERT_NE(nullptr, channel->send_channel(0)->stream);
  EXPECT_EQ(channel->default_channel(), channel->send_channel(0)->channel_id);
  ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestSimulcast({2222, 3333})));
  ASSERT_NE(nullptr, channel->send_channel(2222));
  EXPECT_NE(channel->default_channel(), channel->send_channel(2222)->channel_id);

  EXPECT_FALSE(channel->AddSendStream(MorvaVideoTestStream(1111)));
  EXPECT_TRUE(log.Has("Trying to register duplicate ssrc: 1111"));
  // 3333 is taken as the second SSRC of stream 2222, so the duplicate check must look at the SSRCs
  // within each stream and not just at the keys.
  EXPECT_FALSE(channel->AddSendStream(MorvaVideoTestStream(3333)));
  StreamParams two;
  two.ssrcs = {4444, 5555};
  StreamParams none;
  // Several SSRCs pass when they come from MorvaVideoTestSimulcast, but not as a bare list, and an
  // empty list is refused too. The count after the loop shows that a refused stream leaves no
  // record behind.
  for (const StreamParams& bad : {two, none}) {
    log.Clear();
    EXPECT_FALSE(channel->AddSendStream(bad));
    EXPECT_TRUE(log.Has("AddSendStream: bad local stream parameters"));
  }
  EXPECT_EQ(2u, channel->send_channel_count());

  const struct {
    uint32_t ssrc;
    bool found;
    uint32_t key;
  } keys[] = {{1111, true, 0}, {2222, true, 2222}, {3333, true, 2222}, {4444, false, 0}};
  for (const auto& k : keys) {
    // Starting from 99 shows that a failed lookup writes the key as well. 4444 ends with 0, which
    // is also the default record's key, so a caller must go by the return value.
    uint32_t key = 99;
    EXPECT_EQ(k.found, channel->GetSendChannelKey(k.ssrc, &key)) << k.ssrc;
    EXPECT_EQ(k.key, key) << k.ssrc;
  }

  log.Clear();
  EXPECT_FALSE(channel->RemoveSendStream(4444));
  EXPECT_TRUE(log.Has("Try to remove stream with ssrc 4444 which doesn't exist."));
  // Any SSRC of a stream removes the whole stream: 3333 takes the record keyed 2222 with it.
  EXPECT_TRUE(channel->RemoveSendStream(3333));
  EXPECT_EQ(1u, channel->send_channel_count());
  // The default record outlives its stream. Its stream pointer becomes null while the count stays
  // 1, and so a second removal of 1111 finds nothing.
  EXPECT_TRUE(channel->RemoveSendStream(1111));
  EXPECT_EQ(nullptr, channel->send_channel(0)->stream);
  EXPECT_FALSE(channel->RemoveSendStream(1111));
  // The default channel takes the next stream again.
  ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestStream(77)));
  EXPECT_EQ(1u, channel->send_channel_count());
  EXPECT_TRUE(channel->Mute(true));
  EXPECT_TRUE(channel->muted());
  EXPECT_FALSE(channel->SetSendRtpHeaderExtensions({}));
  EXPECT_FALSE(channel->RequestIntraFrame());
}

TEST_F(MorvaVideoChannelTest, ReceiveStreamsOutsideAndInConferenceMode) {
  MorvaVideoMediaChannel* channel = CreateChannel();
  ASSERT_NE(nullptr, channel);
  MorvaVideoTestLog log;
  ASSERT_TRUE(channel->AddRecvStream(MorvaVideoTestStream(5)));
  EXPECT_TRUE(log.Has("Recv stream 5 reuse default channel #"));
  EXPECT_EQ(1u, channel->recv_channel_count());
  EXPECT_EQ(channel->default_channel(), channel->GetRecvChannelNum(5));
  ASSERT_TRUE(channel->AddRecvStream(MorvaVideoTestStream(6)));
  EXPECT_EQ(2u, channel->recv_channel_count());
  const int six = channel->GetRecvChannelNum(6);
  EXPECT_NE(channel->default_channel(), six);
  EXPECT_TRUE(log.Has("New video stream 6 registered to VideoEngine channel #"));
  EXPECT_EQ(-1, channel->GetRecvChannelNum(7));
  // Stream 5 lives in the default record and 6 in a record of its own, so the duplicate check has
  // to cover both places.
  for (uint32_t again : {5u, 6u}) {
    log.Clear();
    EXPECT_FALSE(channel->AddRecvStream(MorvaVideoTestStream(again)));
    EXPECT_TRUE(log.Has("Stream already exists"));
  }
  EXPECT_FALSE(channel->RemoveRecvStream(7));
  // Key 0 belongs to the default engine channel's record, which a caller must not be able to
  // remove as if it were a stream.
  EXPECT_FALSE(channel->RemoveRecvStream(0));
  EXPECT_TRUE(channel->RemoveRecvStream(6));
  EXPECT_EQ(1u, channel->recv_channel_count());
  // Stream 5 gives the default channel back: first_receive_ssrc returns to 0, the value for no
  // remote stream on it.
  EXPECT_TRUE(channel->RemoveRecvStream(5));
  EXPECT_EQ(0u, channel->first_receive_ssrc());

  MorvaVideoMediaChannel* conference = CreateChannel();
  ASSERT_TRUE(conference->SetOptions(VideoMediaChannel::OPT_CONFERENCE));
  ASSERT_TRUE(conference->AddRecvStream(MorvaVideoTestStream(5)));
  // In conference mode even the first stream gets its own engine channel, so the count is 2: the
  // default record and stream 5.
  EXPECT_EQ(2u, conference->recv_channel_count());
  EXPECT_NE(conference->default_channel(), conference->GetRecvChannelNum(5));
  StreamParams two;
  two.ssrcs = {8, 9};
  log.Clear();
  EXPECT_FALSE(conference->AddRecvStream(two));
  EXPECT_TRUE(log.Has("MorvaVideoMediaChannel supports one receiving SSRC per stream"));
  // A renderer of the default record reaches the first conference stream.
  MorvaVideoTestRenderer renderer;
  ASSERT_TRUE(conference->SetRenderer(0, &renderer));
  // Stream 5 was there before the renderer was set on key 0. Replacing it with 10 makes 10 the
  // first stream added afterwards, and it has to pick the renderer up.
  ASSERT_TRUE(conference->RemoveRecvStream(5));
  ASSERT_TRUE(conference->AddRecvStream(MorvaVideoTestStream(10)));
  VideoRenderer* got = nullptr;
  ASSERT_TRUE(conference->GetRenderer(10, &got));
  EXPECT_EQ(&renderer, got);
  channels_.clear();  // before the renderer goes
}

TEST_F(MorvaVideoChannelTest, InterfaceAndTransport) {
  MorvaVideoMediaChannel* channel = CreateChannel();
  ASSERT_NE(nullptr, channel);
  const char packet[20] = {};
  // Without a network interface both sends return -1 to the engine; with one they return the
  // length sent, here 20.
  EXPECT_EQ(-1, channel->SendPacket(0, packet, sizeof(packet)));
  EXPECT_EQ(-1, channel->SendRTCPPacket(0, packet, sizeof(packet)));
  MorvaVideoTestNetwork& network = a_network_;
  channel->SetInterface(&network);
  // Setting the interface asks for 64 KiB receive and send buffers on the RTP socket, in that
  // order, and for nothing on the RTCP socket.
  const std::vector<MorvaVideoTestNetwork::Option> options = network.options();
  ASSERT_EQ(2u, options.size());
  EXPECT_EQ(MediaChannel::ST_RTP, options[0].type);
  EXPECT_EQ(vesk_base::Socket::OPT_RCVBUF, options[0].option);
  EXPECT_EQ(65536, options[0].value);
  EXPECT_EQ(MediaChannel::ST_RTP, options[1].type);
  EXPECT_EQ(vesk_base::Socket::OPT_SNDBUF, options[1].option);
  EXPECT_EQ(65536, options[1].value);
  EXPECT_EQ(20, channel->SendPacket(0, packet, sizeof(packet)));
  EXPECT_EQ(20, channel->SendRTCPPacket(0, packet, sizeof(packet)));
  EXPECT_EQ(1u, network.TakeRtp().size());
  EXPECT_EQ(1u, network.TakeRtcp().size());
}

TEST_F(MorvaVideoChannelTest, ShortAndUnparsablePacketsAreDropped) {
  MorvaVideoMediaChannel* channel = CreateChannel();
  ASSERT_NE(nullptr, channel);
  MorvaVideoTestLog log;
  // Eleven bytes are one short of the fixed RTP header.
  const uint8_t short_rtp[11] = {0x80, 100};
  vesk_base::Buffer rtp(short_rtp, sizeof(short_rtp));
  channel->OnPacketReceived(&rtp);
  // Seven bytes are one short of an RTCP header with the sender's SSRC behind it.
  const uint8_t short_rtcp[7] = {0x80, 200, 0, 1};
  vesk_base::Buffer rtcp(short_rtcp, sizeof(short_rtcp));
  channel->OnRtcpReceived(&rtcp);
  EXPECT_EQ(1u, log.Count("Failed to parse SSRC from received RTCP packet"));
  // This packet is long enough, but it opens with type 202, a source description, rather than a
  // sender or receiver report. The message count going from 1 to 2 shows that it is dropped as
  // well.
  const uint8_t sdes[12] = {0x81, 202, 0, 2, 0, 0, 0x11, 0x57, 1, 0, 0, 0};
  vesk_base::Buffer sdes_first(sdes, sizeof(sdes));
  channel->OnRtcpReceived(&sdes_first);
  EXPECT_EQ(2u, log.Count("Failed to parse SSRC from received RTCP packet"));
  // A null buffer must be tolerated; the test passes here by not crashing.
  channel->OnPacketReceived(nullptr);
  channel->OnRtcpReceived(nullptr);
}

// Channel A sends 1111 to channel B (conference mode, so 1111 has its own
// receive channel); frames, RTP routing and the sender reports.
TEST_F(MorvaVideoChannelTest, VideoFromOneChannelToAnother) {
  MorvaVideoMediaChannel* a = CreateChannel(&a_network_);
  MorvaVideoMediaChannel* b = CreateChannel(&b_network_);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->AddSendStream(MorvaVideoTestStream(1111)));
  ASSERT_TRUE(a->SetSendCodecs(SendCodecs(640, 360)));
  ASSERT_TRUE(a->SetRecvCodecs(SendCodecs(640, 360)));
  ASSERT_TRUE(b->SetOptions(VideoMediaChannel::OPT_CONFERENCE));
  ASSERT_TRUE(b->SetRecvCodecs(SendCodecs(640, 360)));
  ASSERT_TRUE(b->AddRecvStream(MorvaVideoTestStream(1111)));
  MorvaVideoTestRenderer renderer;
  ASSERT_TRUE(b->SetRenderer(1111, &renderer));
  ASSERT_TRUE(b->SetRender(true));
  ASSERT_TRUE(a->SetSend(true));
  // Only A sends, so the engine-wide input has one listener; stopping A below brings it to 0.
  EXPECT_EQ(1, engine_->frame_listeners());

  int64_t time_stamp = 1000000000;
  // The stamps advance by 33,333,333 ns, a rate of 30 frames a second, while the real wait is 20
  // ms to let the engine's threads work. B's packets go back to A too, as RTCP runs both ways. The
  // loop gives up after 300 frames, about 6 seconds.
  for (int i = 0; i < 300 && renderer.frames() < 5; ++i) {
    std::unique_ptr<MorvaVideoFrame> frame = MorvaVideoTestFrame(640, 360, 180, time_stamp);
    time_stamp += 33333333;
    EXPECT_TRUE(a->SendFrame(nullptr, frame.get()));
    usleep(20000);
    Deliver(&a_network_, b);
    Deliver(&b_network_, a);
  }
  ASSERT_GE(renderer.frames(), 5);
  EXPECT_EQ(640, renderer.width());
  ASSERT_FALSE(renderer.sizes().empty());
  EXPECT_EQ(std::make_pair(640, 360), renderer.sizes().front());
  std::vector<uint8_t> luma = renderer.luma();
  ASSERT_EQ(640u * 360u, luma.size());
  // Rows are packed at the picture's width, so 100 * 640 + 300 is row 100, column 300. The codec
  // is lossy, hence the tolerance of 6.
  EXPECT_NEAR(180, luma[100 * 640 + 300], 6);
  EXPECT_EQ(64, luma[(360 - 12) * 640 + 10]);  // the dark square

  // A's sender reports reach B's receive channel, with A's name.
  char name[256] = {};
  // Sender reports come at the engine's own pace, so frames keep flowing for up to 100 rounds of
  // 50 ms until the name is known.
  for (int i = 0; i < 100; ++i) {
    if (engine_->vie()->rtp()->GetRemoteRTCPCName(b->GetRecvChannelNum(1111), name) == 0) {
      break;
    }
    usleep(50000);
    std::unique_ptr<MorvaVideoFrame> frame = MorvaVideoTestFrame(640, 360, 180, time_stamp);
    time_stamp += 33333333;
    a->SendFrame(nullptr, frame.get());
    Deliver(&a_network_, b);
    Deliver(&b_network_, a);
  }
  EXPECT_STREQ("cname1111", name);

  // Muted: B sees black pictures of the captured size.
  ASSERT_TRUE(a->Mute(true));
  // Pictures captured before the mute may still be on their way, so the loop waits for a dark one.
  // Black has a luma of 16 in this video range, not 0, which is why the check below expects a
  // value near 16.
  for (int i = 0; i < 300; ++i) {
    std::unique_ptr<MorvaVideoFrame> frame = MorvaVideoTestFrame(640, 360, 180, time_stamp);
    time_stamp += 33333333;
    a->SendFrame(nullptr, frame.get());
    usleep(20000);
    Deliver(&a_network_, b);
    Deliver(&b_network_, a);
    luma = renderer.luma();
    if (!luma.empty() && luma[100 * 640 + 300] < 30) break;
  }
  EXPECT_NEAR(16, luma[100 * 640 + 300], 4);
  ASSERT_TRUE(a->SetSend(false));
  EXPECT_EQ(0, engine_->frame_listeners());
  channels_.clear();  // before the renderer goes
}

}  // namespace
}  // namespace phone
