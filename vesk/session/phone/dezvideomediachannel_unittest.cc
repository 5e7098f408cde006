/*
 * Drives the video media channel through a real engine and kit session, with fake capturers in
 * place of cameras and small recorders in place of the network, the renderer and the error
 * listener. The fixture builds engine, camera and channel in that order and takes them down in
 * reverse. Most tests start a send stream, deliver frames or call the session's callbacks by hand,
 * then read the outcome from the session's list of sent frames, the recorders and the captured
 * log. Everything runs on the test's own thread, so delayed messages are handled while a test
 * pumps that thread.
 */
#include "vesk/session/phone/dezvideomediachannel.h"

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dez/session/dezh263codec.h"
#include "dez/session/dezmediacodec.h"
#include "dez/session/dezplugin.h"
#include "dez/svc/dezh264svcencoderplugin.h"
#include "gtest/gtest.h"
#include "platform/dez/dezimage.h"
#include "platform/dez/dezkit.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/thread.h"
#include "vesk/session/phone/videoblackframe.h"
#include "vesk/session/phone/dezfakecapturer_testutil.h"
#include "vesk/session/phone/dezvideoengine.h"
#include "vesk/session/phone/videoadapter.h"
#include "vesk/session/phone/videoframe.h"
#include "vesk/session/phone/videorenderer.h"

namespace phone {
namespace {

using vesk_base::testing_util::LogCapture;

// Takes the place of the network below the channel. It counts what is sent and reports success, so
// a refused send seen by a test comes from the channel itself.
class DezChannelTestNetwork : public MediaChannel::NetworkInterface {
 public:
  bool SendPacket(vesk_base::Buffer*) override {
    ++rtp;
    return true;
  }
  bool SendRtcp(vesk_base::Buffer*) override {
    ++rtcp;
    return true;
  }
  int SetOption(MediaChannel::SocketType type, vesk_base::Socket::Option, int value) override {
    // One int holds both the socket type and the value: type 0 with 65536 is stored as 65536, type
    // 1 as 165536. The two can be told apart while values stay below 100000; which option was set
    // is not kept.
    options.push_back(static_cast<int>(type) * 100000 + value);
    return 0;
  }
  int rtp = 0;
  int rtcp = 0;
  std::vector<int> options;
};

// Records each SetSize call without merging equal sizes, so a needless repeat by the channel would
// show up as an extra entry.
class DezChannelTestRenderer : public VideoRenderer {
 public:
  bool SetSize(int width, int height, int) override {
    sizes.push_back(std::to_string(width) + "x" + std::to_string(height));
    return true;
  }
  bool RenderFrame(const VideoFrame*) override {
    ++frames;
    return true;
  }
  std::vector<std::string> sizes;
  int frames = 0;
};

// Collects media errors as "ssrc:code", for example "2222:100", so that order and content can be
// compared in one step. The has_slots base is what lets SignalMediaError connect to it.
class DezChannelTestErrors : public sig::has_slots<> {
 public:
  void OnError(uint32_t ssrc, VideoMediaChannel::Error error) {
    errors.push_back(std::to_string(ssrc) + ":" + std::to_string(static_cast<int>(error)));
  }
  std::vector<std::string> errors;
};

struct DezChannelTestReceived {
  int packets = 0;
  size_t bytes = 0;
};
// Matches the kit's receiver callback; the context is the DezChannelTestReceived that the test put
// into its DezReceiver next to this function.
void DezChannelTestReceive(void* context, const void*, size_t length) {
  auto* r = static_cast<DezChannelTestReceived*>(context);
  ++r->packets;
  r->bytes += length;
}

// Member order matters: channel_ is declared last, so it would be destroyed before the capturers
// and the engine it uses. The destructor also resets it by hand, because the engine must lose its
// camera and terminate after the channel is gone.
class DezChannelTest : public ::testing::Test {
 protected:
  DezChannelTest() : camera_(1280, 720) {
    // Expectations rather than assertions, since an assertion's return is not allowed in a
    // constructor. A failure here therefore does not stop the test body from running.
    EXPECT_TRUE(engine_.Init());
    EXPECT_TRUE(engine_.SetVideoCapturer(&camera_));
    channel_.reset(engine_.CreateChannel(nullptr));
  }
  ~DezChannelTest() override {
    channel_.reset();
    engine_.SetVideoCapturer(nullptr);
    engine_.Terminate();
  }
  dez::DezClientMediaSession* session() { return channel_->session(); }
  // Reading does not empty the session's list: a second call returns the earlier frames again,
  // followed by the new ones. Tests therefore compare running totals. One call fetches at most 64
  // frames.
  std::vector<dez::DezSentFrame> Sent() {
    dez::DezSentFrame frames[64];
    const int n = dez::DezClientMediaSessionGetSentFrames(session(), frames, 64);
    return std::vector<dez::DezSentFrame>(frames, frames + n);
  }
  // The codec has to be set before SetSend, which fails without one. The requested 1280x720 is
  // fitted to 640x360, the size that camera frames are then sent at. A failed assertion leaves
  // this helper but not the calling test.
  void StartSending(uint32_t ssrc = 2222) {
    ASSERT_TRUE(channel_->AddSendStream(StreamParams::CreateLegacy(ssrc)));
    ASSERT_TRUE(channel_->SetSendCodecs({VideoCodec(99, "H264-SVC", 1280, 720, 30, 0)}));
    ASSERT_TRUE(channel_->SetSend(true));
  }
  // Handles the thread's messages for the given time. A queued black frame needs this to reach the
  // channel's OnMessage; without it the frame stays queued.
  void Pump(int ms) { vesk_base::Thread::Current()->ProcessMessages(ms); }

  DezVideoEngine engine_;
  DezFakeCapturer camera_;
  // Capturers of streams outlive the channel, as the media layer's do.
  DezFakeCapturer own_{320, 240};
  DezFakeCapturer other_{320, 240};
  DezFakeCapturer screen_{3840, 2160};
  std::unique_ptr<DezVideoMediaChannel> channel_;
};

TEST_F(DezChannelTest, SendCodecsFitTheSupportedSizes) {
  LogCapture log;
  ASSERT_NE(nullptr, channel_);
  ASSERT_TRUE(channel_->SetSendCodecs({VideoCodec(99, "H264-SVC", 1280, 720, 30, 0)}));
  EXPECT_EQ(640, channel_->send_codec().width);
  EXPECT_EQ(360, channel_->send_codec().height);
  EXPECT_TRUE(log.Contains("Selected video codec H264-SVC/640x360x30"));
  // While sending with 640x400 the aspect of the codec in use wins.
  ASSERT_TRUE(channel_->SetSendCodecs({VideoCodec(99, "H264-SVC", 640, 400, 30, 0)}));
  ASSERT_TRUE(channel_->AddSendStream(StreamParams::CreateLegacy(2222)));
  ASSERT_TRUE(channel_->SetSend(true));
  // The same request gave 640x360 before sending started. Now CheckSendCodec has the 640x400 codec
  // as its reference, so the width stays 640 and the height follows 8:5 instead of 16:9.
  ASSERT_TRUE(channel_->SetSendCodecs({VideoCodec(99, "H264-SVC", 1280, 720, 30, 0)}));
  EXPECT_EQ(640, channel_->send_codec().width);
  EXPECT_EQ(400, channel_->send_codec().height);
  // Zero in both dimensions is a valid choice that means sending nothing, whereas 640x0 in the
  // next request is refused.
  ASSERT_TRUE(channel_->SetSendCodecs({VideoCodec(99, "H264-SVC", 0, 0, 30, 0)}));
  EXPECT_EQ(0, channel_->send_codec().width);
  EXPECT_TRUE(log.Contains("0x0 resolution selected. We will drop all the frames."));
  // The call fails when no entry of the list fits: VP8 is not among the engine's codecs, and the
  // second entry has one dimension of zero.
  EXPECT_FALSE(channel_->SetSendCodecs(
      {VideoCodec(100, "VP8", 640, 480, 30, 0), VideoCodec(99, "H264-SVC", 640, 0, 30, 0)}));
  EXPECT_TRUE(log.Contains("No compatible codecs supplied to SetSendCodecs."));
  // A format for one stream leaves the channel's codec.
  ASSERT_TRUE(channel_->SetSendCodecs({VideoCodec(97, "h264", 640, 480, 15, 0)}));
  EXPECT_EQ("h264", channel_->send_codec().name);
  EXPECT_EQ(15, channel_->send_codec().framerate);
  // No send stream has SSRC 7, so there is nothing to apply the format to. The interval is in
  // nanoseconds: 1000000000 / 66666666 is 15 frames per second.
  EXPECT_FALSE(channel_->SetSendStreamFormat(7, VideoFormat(320, 240, 66666666, FOURCC_I420)));
  EXPECT_TRUE(channel_->SetSendStreamFormat(2222, VideoFormat(320, 240, 66666666, FOURCC_I420)));
  EXPECT_EQ(640, channel_->send_codec().width);
  dez::DezLocalSourceInfo info;
  ASSERT_TRUE(dez::DezClientMediaSessionGetLocalSourceInfo(session(), 2222, &info));
  // The stream started with payload type 99; 97 shows that the later codec choice also reached the
  // kit's local source.
  EXPECT_EQ(97, info.payload_type);
}

TEST_F(DezChannelTest, ReceiveCodecsAreOnlyChecked) {
  LogCapture log;
  EXPECT_TRUE(channel_->SetRecvCodecs({VideoCodec(97, "H264", 0, 0, 0, 0)}));
  // H264 is tied to payload type 97, so a request for another number is an error and not a
  // remapping.
  EXPECT_FALSE(channel_->SetRecvCodecs({VideoCodec(100, "H264", 0, 0, 0, 0)}));
  EXPECT_TRUE(log.Contains("Cannot update payload type for H264 from 97 to 100"));
  EXPECT_FALSE(channel_->SetRecvCodecs({VideoCodec(96, "h263", 0, 0, 0, 0)}));
  EXPECT_TRUE(log.Contains("Unknown codec h263"));
}

TEST_F(DezChannelTest, ConnectionsAreAppliedOnceWithTheVendorEntries) {
  StartSending();
  // Counts how often connections were handed to the session. The second read after the restart of
  // sending must still find 1.
  int times = 0;
  const dez::DezConnectionVector* v = dez::DezClientMediaSessionGetConnections(session(), &times);
  ASSERT_NE(nullptr, v);
  EXPECT_EQ(1, times);
  ASSERT_EQ(1u, platform::DezVectorSize(v));
  const dez::DezConnection& c = *platform::DezVectorAt(v, 0);
  EXPECT_EQ(dez::kDezProfileFeedback, c.profile);
  EXPECT_EQ(1, c.kind);
  EXPECT_EQ(dez::DEZ_MEDIA_VIDEO, c.media_type);
  ASSERT_EQ(2u, platform::DezVectorSize(&c.components));
  for (int id = 0; id < 2; ++id) {
    const dez::DezConnectionComponent* component = platform::DezVectorAt(&c.components, id);
    EXPECT_EQ(id, component->id);
    EXPECT_EQ(nullptr, component->cipher);
    ASSERT_EQ(1u, platform::DezVectorSize(&component->addresses));
    // The cast is needed: the channel has several base classes, so its DezTransportMediaChannel
    // part can lie at another address than the channel itself. The context is an untyped pointer,
    // so it has to hold exactly the pointer that the transport will use.
    EXPECT_EQ(static_cast<DezTransportMediaChannel*>(channel_.get()),
              platform::DezVectorAt(&component->addresses, 0)->context);
  }
  EXPECT_TRUE(c.flags.codecs_valid);
  ASSERT_EQ(4u, platform::DezVectorSize(&c.codecs));
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(90000u, platform::DezVectorAt(&c.codecs, i)->clock_rate);
  EXPECT_STREQ("H263", platform::DezStringGet(&platform::DezVectorAt(&c.codecs, 3)->name));
  EXPECT_TRUE(c.flags.extensions_valid);
  ASSERT_EQ(2u, platform::DezVectorSize(&c.extensions));
  EXPECT_EQ(6, platform::DezVectorAt(&c.extensions, 0)->id);
  EXPECT_EQ(7, platform::DezVectorAt(&c.extensions, 1)->id);
  // Stopping and starting again must not apply the connections a second time.
  channel_->SetSend(false);
  channel_->SetSend(true);
  dez::DezClientMediaSessionGetConnections(session(), &times);
  EXPECT_EQ(1, times);
}

TEST_F(DezChannelTest, PlainH264WithoutExtensionsLeavesTheVendorEntriesOut) {
  ASSERT_TRUE(channel_->SetSendCodecs({VideoCodec(97, "H264", 640, 400, 30, 0)}));
  // The empty list has to be set before sending starts, because the connections are applied once
  // and would not pick up a later change. Together with the plain H264 codec it turns the vendor
  // entries off.
  ASSERT_TRUE(channel_->SetSendRtpHeaderExtensions({}));
  EXPECT_FALSE(channel_->vendor_extensions_allowed());
  ASSERT_TRUE(channel_->AddSendStream(StreamParams::CreateLegacy(2222)));
  ASSERT_TRUE(channel_->SetSend(true));
  const dez::DezConnectionVector* v = dez::DezClientMediaSessionGetConnections(session(), nullptr);
  ASSERT_NE(nullptr, v);
  EXPECT_EQ(0u, platform::DezVectorSize(&platform::DezVectorAt(v, 0)->extensions));
  // Any offered extension allows the vendor entries again; the check is on the channel's flag, not
  // on the connection already applied.
  ASSERT_TRUE(channel_->SetSendRtpHeaderExtensions({RtpHeaderExtension("urn:x", 3)}));
  EXPECT_TRUE(channel_->vendor_extensions_allowed());
}

TEST_F(DezChannelTest, RemoteSourcesAndDecodedFrames) {
  LogCapture log;
  // There is no remote source yet, so there is nobody to ask for a key frame.
  EXPECT_FALSE(channel_->RequestIntraFrame());
  StreamParams two;
  two.ssrcs = {5, 6};
  EXPECT_FALSE(channel_->AddRecvStream(two));
  EXPECT_TRUE(log.Contains("DezVideoMediaChannel supports one receive SSRC per stream."));
  DezChannelTestRenderer renderer;
  // SSRC 0 sets the default renderer, which is accepted before any source is known. A specific
  // SSRC such as 44 is refused until that source has been registered.
  ASSERT_TRUE(channel_->SetRenderer(0, &renderer));
  EXPECT_FALSE(channel_->SetRenderer(44, &renderer));
  dez::DezClientMediaSession* s = session();
  // Calls the session's callback as the kit does when a packet from an unregistered source
  // arrives. The first such source becomes first_remote_ssrc and gets the default renderer set
  // above.
  ASSERT_TRUE(s->on_unknown_source(s, 44, 0, 99, s->user_data));
  EXPECT_EQ(44u, channel_->first_remote_ssrc());
  ASSERT_TRUE(s->on_unknown_source(s, 45, 0, 99, s->user_data));
  EXPECT_TRUE(
      log.Contains("Media (PT=99) received with SSRC 45 but no source has been registered"));
  EXPECT_TRUE(channel_->RequestIntraFrame());
  // The key frame request goes to the first remote source, 44, and not to 45, although 45 came
  // later and was accepted too.
  EXPECT_TRUE(dez::DezMediaConnectionIsFirPending(dez::DezClientMediaSessionGetMediaConnection(s, 0), 44));

  ASSERT_TRUE(channel_->SetRender(true));
  // Sizes 320 and 640 give 320x240 and 640x480 images. Each is delivered twice, so four frames
  // must reach the renderer with just two SetSize calls.
  for (int size : {320, 320, 640, 640}) {
    platform::DezImage420* image = platform::DezImage420Construct(size, size * 3 / 4);
    dez::DezVideoFrame frame;
    ASSERT_NE(nullptr, dez::DezVideoFrameConstructYuv420(&frame, image, 1, 1, 0, 0, nullptr));
    s->on_decoded_frame(s, 44, s->user_data, nullptr, 99, &frame);
    // The image stays the kit's.
    EXPECT_EQ(image, dez::DezVideoFrameGetBuffer(&frame));
    // The frame refers to the image, so the frame is destructed first and the image after it. Both
    // remain the test's to free because the channel takes neither.
    dez::DezVideoFrameDestruct(&frame);
    platform::DezImage420Destruct(image);
  }
  EXPECT_EQ(4, renderer.frames);
  EXPECT_EQ((std::vector<std::string>{"320x240", "640x480"}), renderer.sizes);
  EXPECT_EQ(1u, log.Count("Changed rendered resolution of ssrc 44 to 640x480"));
  ASSERT_TRUE(channel_->SetRender(false));
  dez::DezVideoFrame other{};
  other.format = 0x30323449;  // "I420" is not a kit frame format
  s->on_decoded_frame(s, 44, s->user_data, nullptr, 99, &other);
  EXPECT_EQ(4, renderer.frames);
  // Removing 44 clears the first remote source, and 45 does not take its place, so the next key
  // frame request fails.
  EXPECT_TRUE(channel_->RemoveRecvStream(44));
  EXPECT_FALSE(channel_->RequestIntraFrame());
}

TEST_F(DezChannelTest, PacketsFlowOnlyWhenAllowed) {
  LogCapture log;
  DezChannelTestNetwork network;
  channel_->SetInterface(&network);
  vesk_base::Buffer packet("0123456789abcdef", 16);
  channel_->OnPacketReceived(&packet);  // no connection opened yet: dropped
  // RTP is refused while the channel is not sending, but RTCP passes in either state. That is why
  // the network's RTCP count is already 1 before any RTP packet goes out.
  EXPECT_FALSE(channel_->SendDezPacket(&packet));
  EXPECT_TRUE(channel_->SendDezRtcp(&packet));
  StartSending();
  EXPECT_TRUE(channel_->SendDezPacket(&packet));
  EXPECT_EQ(1, network.rtp);
  EXPECT_EQ(1, network.rtcp);
  // The kit opens the RTP connection of the channel's address.
  platform::DezTransport* transport = platform::DezTransportManagerFindTransport("UDP");
  ASSERT_NE(nullptr, transport);
  platform::DezTransportAddress address;
  address.flags = platform::kDezAddressHasContext;
  // Has to be the same base-class pointer that the channel puts into its connection addresses,
  // since the transport reads the context back as that type.
  address.context = static_cast<DezTransportMediaChannel*>(channel_.get());
  platform::DezConnection* connection = transport->ops->create_connection(transport, &address);
  ASSERT_NE(nullptr, connection);
  DezChannelTestReceived received;
  platform::DezReceiver receiver = {DezChannelTestReceive, &received};
  // A kit connection starts with a pointer to its operations table, so reading the object's first
  // word gives the functions to call.
  const platform::DezConnectionOps* ops =
      *reinterpret_cast<const platform::DezConnectionOps* const*>(connection);
  // Until a connection is open the channel has nowhere to deliver incoming packets and drops them,
  // as it did with the first one above.
  ASSERT_TRUE(ops->open(connection, &receiver));
  channel_->OnPacketReceived(&packet);
  channel_->OnRtcpReceived(&packet);  // the RTCP connection is not open
  EXPECT_EQ(1, received.packets);
  EXPECT_EQ(16u, received.bytes);
  // The session's media connection raised its own receive buffer when its
  // transports became usable; this connection's call adds two more options.
  const size_t before = network.options.size();
  EXPECT_TRUE(ops->set_receive_buffer_size(connection, 65536));
  ASSERT_EQ(before + 2, network.options.size());
  // The recorder adds 100000 per socket type, so a bare 65536 means type 0 for both options.
  EXPECT_EQ((std::vector<int>{65536, 65536}),
            std::vector<int>(network.options.end() - 2, network.options.end()));
  // Closing comes before deletion, and it detaches the connection from the channel: the next
  // packet is dropped and the count stays 1.
  ops->close(connection);
  ops->delete_object(connection);
  channel_->OnPacketReceived(&packet);
  EXPECT_EQ(1, received.packets);
  // The network is a local of this test and is destroyed before the fixture releases the channel,
  // which must not keep a pointer to it.
  channel_->SetInterface(nullptr);
}

TEST_F(DezChannelTest, BandwidthOptionsAndStatistics) {
  LogCapture log;
  // A rate of -1 means no limit was given; it becomes the fixed value 100000000. Fixed mode also
  // switches off the bandwidth adaptation in both directions, and automatic mode switches it back
  // on.
  ASSERT_TRUE(channel_->SetSendBandwidth(false, -1));
  EXPECT_TRUE(log.Contains("Set fixed bps for sending video to 100000000"));
  dez::DezAba* aba = dez::DezClientMediaSessionGetAba(session());
  EXPECT_FALSE(aba->send_side);
  EXPECT_FALSE(aba->receive_side);
  ASSERT_TRUE(channel_->SetSendBandwidth(true, 500000));
  EXPECT_TRUE(log.Contains("Set max auto-bps for sending video to 500000"));
  EXPECT_TRUE(aba->send_side && aba->receive_side);
  EXPECT_EQ(500000, dez::DezClientMediaSessionGetMaxSendBandwidth(session()));
  ASSERT_TRUE(channel_->Mute(true));
  EXPECT_TRUE(log.Contains("Muting this video channel."));
  ASSERT_TRUE(channel_->SetOptions((1u << 17) | 1u));
  EXPECT_EQ((1u << 17) | 1u, channel_->GetOptions());

  StartSending();
  VideoMediaInfo info;
  EXPECT_FALSE(channel_->GetStats(nullptr));
  ASSERT_TRUE(channel_->GetStats(&info));
  ASSERT_EQ(1u, info.senders.size());
  EXPECT_EQ(2222u, info.senders[0].first_ssrc());
  EXPECT_EQ("H264-SVC", info.senders[0].codec_name);
  // With no round-trip measurement yet the value is -1 rather than 0, which could be taken for a
  // real result.
  EXPECT_EQ(-1, info.senders[0].rtt_ms);
  // The H.264 SVC encoder's bounds.
  EXPECT_EQ(50000, info.senders[0].nominal_bitrate);
  EXPECT_EQ(100000000, info.senders[0].preferred_bitrate);
  EXPECT_TRUE(info.receivers.empty());
  ASSERT_EQ(1u, info.bw_estimations.size());
  EXPECT_EQ(-1, info.bw_estimations[0].available_recv_bandwidth);

  // From here the mapping functions are called with made-up values that differ from field to
  // field, so a mix-up such as packets (17) for cacheable_packets (16) is noticed.
  dez::DezClientSendStats sent{};
  sent.input_frame_rate = 29;
  sent.sent_frame_rate = 25;
  sent.payload_bytes = 12345;
  sent.packets = 17;
  sent.cacheable_packets = 16;
  sent.cumulative_loss = 3;
  // The loss is a 32-bit fraction of 2^32: 0x40000000 / 0x100000000 is 0.25. In the same way
  // 0x80000000 gives 0.5 on the receive side.
  sent.fraction_lost = 0x40000000u;  // a quarter in the upper half
  sent.firs = 2;
  sent.nacks = 4;
  // The kit counts in nanoseconds and the result is in milliseconds: 25000000 / 1000000 is 25.
  sent.round_trip_time = 25000000;
  sent.last_width = 640;
  sent.last_height = 360;
  VideoSenderInfo s;
  DezVideoMediaChannel::FillSenderInfo(sent, &s);
  EXPECT_EQ(12345, s.bytes_sent);
  EXPECT_EQ(16, s.packets_cached);
  EXPECT_FLOAT_EQ(0.25f, s.fraction_lost);
  EXPECT_EQ(25, s.rtt_ms);
  EXPECT_EQ(29, s.framerate_input);
  EXPECT_EQ(25, s.framerate_sent);
  dez::DezClientReceiveStats got{};
  got.rtp_bytes = 999;
  got.feedback_average = 0x80000000u;
  got.nack_requests = 6;
  got.delivered_frame_rate = 24;
  VideoReceiverInfo r;
  DezVideoMediaChannel::FillReceiverInfo(got, &r);
  EXPECT_EQ(999, r.bytes_rcvd);
  EXPECT_FLOAT_EQ(0.5f, r.fraction_lost);
  EXPECT_EQ(6, r.nacks_sent);
  EXPECT_EQ(24, r.framerate_output);
  // Distinct values show which position feeds which field: the first is the send bandwidth, the
  // second the encoder target, the sixth the bucket delay. The receive bandwidth comes from the
  // separate argument, 77.
  const int32_t six[6] = {1, 2, 3, 4, 5, 6};
  BandwidthEstimationInfo bw;
  DezVideoMediaChannel::FillBandwidthInfo(six, 77, &bw);
  EXPECT_EQ(1, bw.available_send_bandwidth);
  EXPECT_EQ(77, bw.available_recv_bandwidth);
  EXPECT_EQ(2, bw.target_enc_bitrate);
  EXPECT_EQ(6, bw.bucket_delay);
}

TEST_F(DezChannelTest, SendStreamsNeedSsrcsAndCodecs) {
  LogCapture log;
  EXPECT_FALSE(channel_->AddSendStream(StreamParams()));
  EXPECT_TRUE(log.Contains("DezVideoMediaChannel StreamParams has no ssrc."));
  ASSERT_TRUE(channel_->AddSendStream(StreamParams::CreateLegacy(2222)));
  EXPECT_FALSE(channel_->AddSendStream(StreamParams::CreateLegacy(2222)));
  EXPECT_FALSE(channel_->SetSend(true));  // no send codec
  EXPECT_FALSE(channel_->sending());
  EXPECT_FALSE(channel_->RemoveSendStream(7));
  EXPECT_TRUE(channel_->RemoveSendStream(2222));
}

// The channel subscribes to the engine's camera while it is sending and a stream has no capturer
// of its own. The camera runs just as long as that subscription lasts.
TEST_F(DezChannelTest, SubscriptionFollowsSendingAndCapturers) {
  StartSending();
  EXPECT_TRUE(channel_->subscribed());
  EXPECT_TRUE(camera_.running);
  DezFakeCapturer& own = own_;
  ASSERT_TRUE(channel_->SetCapturer(2222, &own));
  EXPECT_FALSE(channel_->subscribed());
  EXPECT_FALSE(camera_.running);
  dez::DezLocalSourceInfo info;
  ASSERT_TRUE(dez::DezClientMediaSessionGetLocalSourceInfo(session(), 2222, &info));
  EXPECT_EQ(640, info.width);  // own capturers send at 640x480
  ASSERT_TRUE(channel_->SetCapturer(2222, nullptr));
  EXPECT_TRUE(channel_->subscribed());
  // The stream's own capturer is already gone, so a second removal has nothing to do and reports
  // failure.
  EXPECT_FALSE(channel_->SetCapturer(2222, nullptr));
  ASSERT_TRUE(channel_->SetSend(false));
  EXPECT_FALSE(channel_->subscribed());
  EXPECT_FALSE(camera_.running);
}

TEST_F(DezChannelTest, CameraFramesGoThroughTheAdapter) {
  StartSending();
  for (int i = 1; i <= 3; ++i) camera_.Deliver(1280, 720, i * 33333333LL);
  const std::vector<dez::DezSentFrame> sent = Sent();
  ASSERT_EQ(3u, sent.size());
  for (const dez::DezSentFrame& f : sent) {
    EXPECT_EQ(dez::kDezFormat420, f.format);
    EXPECT_EQ(640, f.width);
    EXPECT_EQ(360, f.height);
  }
  // Scaling from 1280x720 to 640x360 leaves the spacing of the time stamps as the camera delivered
  // it.
  EXPECT_EQ(sent[0].time_stamp + 33333333, sent[1].time_stamp);
}

TEST_F(DezChannelTest, TimeStampsContinueAcrossCapturers) {
  StartSending();
  DezFakeCapturer& a = own_;
  DezFakeCapturer& b = other_;
  // Each capturer's first frame is recorded one interval after the last
  // one; the frames sent keep their own time stamps.
  struct {
    DezFakeCapturer* capturer;
    bool change;
    // With an interval of 33333333 ns, the first capturer ends at 1066666666. The second one
    // starts at 5000000000 on its own clock but is recorded at 1066666666 + 33333333 = 1099999999,
    // so the jump of almost four seconds does not enter the stream's time line.
    int64_t own, recorded;
  } const frames[] = {
      {&a, true, 1000000000, 1033333333},
      {&a, false, 1033333333, 1066666666},
      {&b, true, 5000000000, 1099999999},
      {&b, false, 5033333333, 1133333332},
  };
  for (size_t i = 0; i < std::size(frames); ++i) {
    if (frames[i].change) {
      ASSERT_TRUE(channel_->SetCapturer(2222, frames[i].capturer));
    }
    frames[i].capturer->Deliver(320, 240, frames[i].own);
    const std::vector<dez::DezSentFrame> sent = Sent();
    ASSERT_EQ(i + 1, sent.size());
    EXPECT_EQ(frames[i].own, sent[i].time_stamp) << i;
    int64_t last = 0;
    ASSERT_TRUE(channel_->GetStreamTimes(2222, &last, nullptr, nullptr));
    EXPECT_EQ(frames[i].recorded, last) << i;
  }
}

TEST_F(DezChannelTest, OneBlackFrameWhenTheCapturerGoes) {
  StartSending();
  DezFakeCapturer& own = own_;
  ASSERT_TRUE(channel_->SetCapturer(2222, &own));
  Pump(100);  // the black frame of the camera's absence finds no frame sent yet
  ASSERT_TRUE(Sent().empty());
  own.Deliver(320, 240, 1000000000);
  ASSERT_TRUE(channel_->SetCapturer(2222, nullptr));
  EXPECT_EQ(1u, Sent().size());  // queued, two frame intervals ahead
  EXPECT_EQ(66, VideoBlackFrameDelayMs(30));
  // Longer than the 66 ms delay, which is two intervals of 33 ms at 30 frames per second, so the
  // queued message is due and handled within this call.
  Pump(150);
  std::vector<dez::DezSentFrame> sent = Sent();
  ASSERT_EQ(2u, sent.size());
  // The black frame takes the size of the last frame sent, 320x240, and not the size of the send
  // codec.
  EXPECT_EQ(320, sent[1].width);
  EXPECT_EQ(240, sent[1].height);
  Pump(100);
  // A second wait adds nothing: one lost capturer leads to one black frame.
  EXPECT_EQ(2u, Sent().size());
  // A frame sent in between cancels it.
  ASSERT_TRUE(channel_->SetCapturer(2222, &own));
  own.Deliver(320, 240, 2000000000);
  ASSERT_TRUE(channel_->SetCapturer(2222, nullptr));
  // Delivered before the thread is pumped, so the black-frame message runs after a newer frame has
  // gone out and sends nothing. The total is the two earlier frames, this capturer's frame and the
  // camera's.
  camera_.Deliver(1280, 720, 3000000000);
  Pump(150);
  sent = Sent();
  ASSERT_EQ(4u, sent.size());
  EXPECT_GT(sent[3].width, 320);  // the camera's frame, not a black one
}

TEST_F(DezChannelTest, LargeScreenFramesAreScaledFirst) {
  struct {
    // 3840x2160 has 8294400 pixels and is reduced by about 0.79 on each side, which keeps the
    // shape closely; 2560x1600 with 4096000 pixels stays as it is. An empty size must come back
    // unchanged.
    int w, h, want_w, want_h;
  } const sizes[] = {{3840, 2160, 3032, 1708}, {2560, 1600, 2560, 1600}, {0, 0, 0, 0}};
  for (const auto& s : sizes) {
    int w = 0, h = 0;
    DezVideoMediaChannel::ScreenFrameSize(s.w, s.h, &w, &h);
    EXPECT_EQ(s.want_w, w);
    EXPECT_EQ(s.want_h, h);
  }
  StartSending();
  DezFakeCapturer& screen = screen_;
  ASSERT_TRUE(channel_->SetCapturer(2222, &screen));
  // The ARGB format selects the screen path. The frame goes out at the reduced size, not at the
  // send codec's size.
  screen.Deliver(3840, 2160, 1000000000, FOURCC_ARGB);
  const std::vector<dez::DezSentFrame> sent = Sent();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(3032, sent[0].width);
  EXPECT_EQ(1708, sent[0].height);
}

TEST_F(DezChannelTest, CapturerForSsrcZero) {
  LogCapture log;
  DezFakeCapturer& own = own_;
  // SSRC 0 stands for the one send stream there is. It fails with no stream, picks 2222 when that
  // is the single one, and fails again once 3333 makes the choice unclear.
  EXPECT_FALSE(channel_->SetCapturer(0, &own));
  EXPECT_TRUE(log.Contains("No send streams registered"));
  StartSending();
  EXPECT_TRUE(channel_->SetCapturer(0, &own));
  EXPECT_TRUE(log.Contains("The SSRC of this call was:2222"));
  EXPECT_FALSE(channel_->subscribed());
  ASSERT_TRUE(channel_->AddSendStream(StreamParams::CreateLegacy(3333)));
  EXPECT_FALSE(channel_->SetCapturer(0, nullptr));
  EXPECT_TRUE(log.Contains("SSRC = 0 is ambiguous."));
  EXPECT_TRUE(log.Contains("3333,"));
}

TEST_F(DezChannelTest, ResolutionRequestsAndCaptureResults) {
  LogCapture log;
  StartSending();
  camera_.Deliver(1280, 720, 33333333);
  channel_->OnResolutionRequest(2222, 1, 640, 360);
  EXPECT_TRUE(log.Contains("VAdapt GD Request: down From: 640x360"));
  channel_->OnResolutionRequest(2222, 2, 640, 360);
  EXPECT_TRUE(log.Contains("VAdapt GD Request: up From: 640x360"));
  // Neither kind 0 nor the unknown SSRC 9 may reach the adapter, so the count of logged requests
  // stays at two.
  channel_->OnResolutionRequest(2222, 0, 640, 360);
  channel_->OnResolutionRequest(9, 1, 640, 360);
  EXPECT_EQ(2u, log.Count("VAdapt GD Request: "));

  DezChannelTestErrors errors;
  channel_->SignalMediaError.connect(&errors, &DezChannelTestErrors::OnError);
  DezFakeCapturer& own = own_;
  ASSERT_TRUE(channel_->SetCapturer(2222, &own));
  // (The capture result type holds no value above 3.)
  for (CaptureResult r : {CR_SUCCESS, CR_PENDING, CR_FAILURE, CR_NO_DEVICE}) {
    engine_.SignalCaptureStateChange(&own, r);
  }
  // The engine's camera, which the streams without a capturer of their own
  // take: no unknown capturer, its failure reported without a stream.
  engine_.SignalCaptureStateChange(&camera_, CR_SUCCESS);
  engine_.SignalCaptureStateChange(&camera_, CR_FAILURE);
  // Has to be checked before the stranger's result below, which does log this message. Both the
  // camera and the stranger report with SSRC 0, so the log is what tells them apart.
  EXPECT_FALSE(log.Contains("Result from unknown capturer"));
  DezFakeCapturer& stranger = other_;
  engine_.SignalCaptureStateChange(&stranger, CR_FAILURE);
  EXPECT_EQ((std::vector<std::string>{"2222:100", "2222:101", "0:100", "0:100"}), errors.errors);
  EXPECT_EQ(1u, log.Count("Result from unknown capturer (ssrc = 0)"));
}

// A plug-in built through the table registered for |name|, or null.
dez::DezEncoderPlugIn* DezChannelTestEncoder(const char* name,
                                             const platform::DezEncoderPlugInOps* ops) {
  dez::DezMediaCodec codec;
  if (dez::DezMediaCodecConstruct(&codec, 97, name, platform::DezGetDefaultAllocator()) ==
      nullptr) {
    return nullptr;
  }
  // The codec description is needed just for this call and is destructed before the plug-in is
  // used. The caller owns the result and gives it back with DezEncoderPlugInStopAndRelease.
  void* made = ops->construct(nullptr, &codec, nullptr, nullptr, platform::DezGetDefaultAllocator());
  dez::DezMediaCodecDestruct(&codec);
  return static_cast<dez::DezEncoderPlugIn*>(made);
}

TEST_F(DezChannelTest, EncoderCreatedConfiguresH264Only) {
  LogCapture log;
  ASSERT_TRUE(channel_->SetSendCodecs({VideoCodec(97, "H264", 640, 400, 30, 0)}));
  dez::DezEncoderPlugIn* made = DezChannelTestEncoder("H264", dez::DezH264SvcEncoderPlugInGetOps());
  ASSERT_NE(nullptr, made);
  auto* avc = reinterpret_cast<dez::DezH264SvcEncoderPlugIn*>(made);
  ASSERT_TRUE(channel_->OnEncoderCreated(made));
  EXPECT_EQ(dez::DEZ_H264_CODING_AVC, avc->coding_mode);
  EXPECT_EQ(1, avc->encoder.layers[0].num_temporal_layers);
  // Plain H264 gets the handler for resolution requests, with the channel as its user pointer
  // because the handler is a static function. The SVC draft encoder below must be left without
  // one.
  ASSERT_NE(nullptr, avc->degradation);
  EXPECT_EQ(channel_.get(), avc->degradation_user);
  EXPECT_TRUE(log.Contains("Configuring encoder:H264"));
  EXPECT_TRUE(log.Contains("Successfully configured encoder: H264"));
  dez::DezEncoderPlugInStopAndRelease(made);
  made = DezChannelTestEncoder("H264-SVC-draft-02", dez::DezH264SvcDraft02EncoderPlugInGetOps());
  ASSERT_NE(nullptr, made);
  auto* draft = reinterpret_cast<dez::DezH264SvcEncoderPlugIn*>(made);
  ASSERT_TRUE(channel_->OnEncoderCreated(made));
  EXPECT_EQ(dez::DEZ_H264_CODING_SVC, draft->coding_mode);
  EXPECT_EQ(nullptr, draft->degradation);
  dez::DezEncoderPlugInStopAndRelease(made);
  made = DezChannelTestEncoder("H263", dez::DezH263EncoderPlugInGetOps());
  ASSERT_NE(nullptr, made);
  // An encoder that is not H.264 counts as configured although nothing is set on it, so the
  // success line appears without the "Configuring encoder" line.
  ASSERT_TRUE(channel_->OnEncoderCreated(made));
  EXPECT_TRUE(log.Contains("Successfully configured encoder: H263"));
  EXPECT_FALSE(log.Contains("Configuring encoder:H263"));
  dez::DezEncoderPlugInStopAndRelease(made);
}

TEST(DezChannelAllocTest, SessionsThatCannotBeBuiltLeaveNoChannel) {
  DezVideoEngine engine;
  ASSERT_TRUE(engine.Init());
  // Both allocator settings make building the session fail. No live blocks afterwards means that
  // whatever had been allocated up to that point was given back.
  for (int every : {1, 2}) {
    LogCapture log;
    platform::DezTestAllocator test;
    platform::DezTestAllocatorInit(&test, every);
    DezVideoMediaChannel::SetAllocatorForTesting(&test.allocator);
    EXPECT_EQ(nullptr, engine.CreateChannel(nullptr));
    // The allocator setting is static and the test allocator lives for one pass of the loop, so it
    // must be reset before the pass ends and before the channel that should succeed.
    DezVideoMediaChannel::SetAllocatorForTesting(nullptr);
    EXPECT_TRUE(log.Contains("Failed to construct client media session"));
    EXPECT_EQ(0, test.live_blocks.load());
  }
  std::unique_ptr<DezVideoMediaChannel> channel(engine.CreateChannel(nullptr));
  EXPECT_NE(nullptr, channel);
  channel.reset();
  // Terminating takes the kit transport away, so the next creation fails for a different reason,
  // with its own message, although memory is available.
  engine.Terminate();
  // Without the kit transport no connection can be described.
  LogCapture log;
  EXPECT_EQ(nullptr, engine.CreateChannel(nullptr));
  EXPECT_TRUE(log.Contains("Failed to create media connection"));
}

}  // namespace
}  // namespace phone
