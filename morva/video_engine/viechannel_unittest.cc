/*
 * Tests a video channel through its public calls, its module callbacks and, for the decoding loop,
 * a friend class that reaches private members. Most tests share a fixture that builds one channel
 * with its encoder and group, and leaves the process thread unstarted, so that state changes come
 * from the test's own calls. They check result codes, trace lines and recorded reports. The last
 * test builds two channels on a running process thread, links each one's transport to the other,
 * and follows raw frames from the encoder to a renderer.
 */
#include "morva/video_engine/viechannel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "morva/rtp_rtcp/rtptesttransport.h"
#include "morva/system/generouswait_testutil.h"
#include "morva/system/processthread.h"
#include "morva/system/ticktime.h"
#include "morva/system/tracetestsupport.h"
#include "morva/video_engine/bitratecontroller.h"
#include "morva/video_engine/channelgroup.h"
#include "morva/video_engine/encryption.h"
#include "morva/video_engine/viechannelside_testutil.h"
#include "morva/video_engine/vieencoder.h"
#include "morva/video_engine/vieframecallback.h"
#include "morva/video_engine/vienetworkobserver.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"
#include "morva/video_modules/video_coding/videoframe.h"
#include "platform/clock.h"

namespace morva {

// Runs one round of the decoding thread's body.
class ViEChannelTestPeer {
 public:
  // Runs the round on the caller's thread. The decoding thread should be stopped first, or two
  // threads would be in the same loop body.
  static void DecodeRound(ViEChannel& channel) {
    channel.ChannelDecodeProcess();
  }
  static int64_t LastRttReportMs(const ViEChannel& channel) {
    return channel.lastRttReportMs_;
  }
};

namespace {

// Records timeout reports in the order they come. It needs no lock because the test makes the
// channel's callbacks itself, on its own thread.
class VieChannelTestNetwork : public ViENetworkObserver {
 public:
  void OnPeriodicDeadOrAlive(const int, const bool) override {}
  void PacketTimeout(const int, const ViEPacketTimeout timeout) override {
    reports.push_back(timeout);
  }
  std::vector<ViEPacketTimeout> reports;
};

// Passes data through unchanged. The tests only register and deregister it, so they depend on the
// object's address and not on any ciphering.
class VieChannelTestCipher : public Encryption {
 public:
  void encrypt(int, unsigned char* in, unsigned char* out, int n,
               int* outLength) override {
    std::memcpy(out, in, n);
    *outLength = n;
  }
  void decrypt(int c, unsigned char* in, unsigned char* out, int n,
               int* outLength) override {
    encrypt(c, in, out, n, outLength);
  }
  void encrypt_rtcp(int c, unsigned char* in, unsigned char* out, int n,
                    int* outLength) override {
    encrypt(c, in, out, n, outLength);
  }
  void decrypt_rtcp(int c, unsigned char* in, unsigned char* out, int n,
                    int* outLength) override {
    encrypt(c, in, out, n, outLength);
  }
};

// Keeps each decoded frame's first byte and its contributing sources.
class VieChannelTestRenderer : public ViEFrameCallback {
 public:
  // Called from the receiving channel's side while the test thread may be in WaitFor, so the frame
  // list and the source are written under the mutex.
  void DeliverFrame(int, VideoFrame& frame, int numCsrcs,
                    const uint32_t csrc[]) override {
    std::lock_guard<std::mutex> lock(mutex);
    // Copies the whole buffer, not just the first byte, because the frame belongs to the caller
    // and the test compares every byte later.
    frames.emplace_back(frame.Buffer(), frame.Buffer() + frame.Length());
    if (numCsrcs > 0)
      firstCsrc = csrc[0];
    cond.notify_all();
  }
  void DelayChanged(int, int) override {}
  int GetPreferedFrameSettings(int&, int&, int&) override { return -1; }
  void ProviderDestroyed(int) override {}
  // The predicate is checked before waiting and again after each wake-up, so frames that arrived
  // earlier count and spurious wake-ups do no harm. Returns false if |count| frames have not come
  // within the time limit.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, std::chrono::milliseconds(kGenerousMs),
                         [&] { return frames.size() >= count; });
  }
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<std::vector<uint8_t>> frames;
  uint32_t firstCsrc = 0;
};

// I420 is uncompressed, which is what lets the pipe test expect its frames back bit for bit. The
// small 32 by 16 picture keeps a frame at 768 bytes.
VideoCodec VieChannelTestI420(int streams = 0) {
  VideoCodec codec;
  EXPECT_EQ(0, VideoCodingModule::CodecByType(kVideoCodecI420, &codec));
  codec.width = 32;
  codec.height = 16;
  codec.numberOfSimulcastStreams = static_cast<uint8_t>(streams);
  return codec;
}

class ViEChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    thread_.reset(ProcessThread::CreateProcessThread());
    side_ = std::make_unique<ViEChannelSide>(1, *thread_);
    ASSERT_TRUE(side_->encoderReady);
    ASSERT_EQ(0, side_->initResult);
  }
  // Destroys the channel while the process thread it refers to still exists.
  void TearDown() override { side_.reset(); }
  ViEChannel& channel() { return *side_->channel; }

  std::unique_ptr<ProcessThread> thread_;
  std::unique_ptr<ViEChannelSide> side_;
};

TEST_F(ViEChannelTest, SendingCodesAndApplicationData) {
  TraceLines lines;
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(-1, channel().StartSend());  // no sockets, no transport
  RtpTestTransport transport;
  ASSERT_EQ(0, channel().RegisterSendTransport(transport));
  // A transport is registered but StartSend has not run yet, and that alone is enough for the
  // refusal.
  EXPECT_EQ(-1, channel().SendApplicationDefinedRTCPPacket(0, 1, data, 8));
  EXPECT_EQ(0, channel().StartSend());
  EXPECT_EQ(12006, channel().StartSend());
  EXPECT_EQ(-1, channel().DeregisterSendTransport());  // sending
  // Throws away the lines logged so far, so the counts below cover just the three refused calls
  // that follow.
  lines.Drain();
  EXPECT_EQ(-1, channel().SendApplicationDefinedRTCPPacket(0, 1, nullptr, 8));
  // Six bytes are not a whole number of 32-bit words.
  EXPECT_EQ(-1, channel().SendApplicationDefinedRTCPPacket(0, 1, data, 6));
  ASSERT_EQ(0, channel().SetRTCPMode(kRtcpOff));
  EXPECT_EQ(-1, channel().SendApplicationDefinedRTCPPacket(0, 1, data, 8));
  std::vector<std::string> got = lines.Drain();
  EXPECT_EQ(1, TraceLines::Count(got, ": no input argument"));
  EXPECT_EQ(1, TraceLines::Count(got, ": input length error"));
  EXPECT_EQ(1, TraceLines::Count(got, ": RTCP not enabled"));
  ASSERT_EQ(0, channel().SetRTCPMode(kRtcpCompound));
  EXPECT_EQ(0, channel().SendApplicationDefinedRTCPPacket(0, 1, data, 8));
  EXPECT_EQ(0, channel().StopSend());
  // Stopping twice gives its own positive code, as starting twice did above.
  EXPECT_EQ(12007, channel().StopSend());
  EXPECT_EQ(0, channel().DeregisterSendTransport());
  EXPECT_EQ(-1, channel().DeregisterSendTransport());
}

// RED is a packet format for redundancy and no codec to send with, so it is refused. So are five
// simulcast streams, while three are accepted.
TEST_F(ViEChannelTest, SendCodecsAndSimulcastModules) {
  VideoCodec red = VieChannelTestI420();
  red.codecType = kVideoCodecRED;
  EXPECT_EQ(-1, channel().SetSendCodec(red));
  EXPECT_EQ(-1, channel().SetSendCodec(VieChannelTestI420(5)));
  ASSERT_EQ(0, channel().SetSendCodec(VieChannelTestI420(3)));
  // Two extra modules: indices 1 and 2 exist, 3 does not.
  EXPECT_EQ(0, channel().SetSSRC(0x1111, 0, 1));
  EXPECT_EQ(0, channel().SetSSRC(0x2222, 1, 2));
  EXPECT_EQ(-1, channel().SetSSRC(0x3333, 0, 3));
  // Going back to no simulcast removes the extra modules: index 1, valid a moment ago, now fails,
  // while index 0 still reaches the main module.
  ASSERT_EQ(0, channel().SetSendCodec(VieChannelTestI420(0)));
  EXPECT_EQ(-1, channel().SetSSRC(0x1111, 0, 1));
  EXPECT_EQ(0, channel().SetSSRC(0x4444, 0, 0));
  uint32_t ssrc = 0;
  ASSERT_EQ(0, channel().GetLocalSSRC(ssrc));
  EXPECT_EQ(0x4444u, ssrc);
}

TEST_F(ViEChannelTest, LoopbackDestinationFixesTheSsrc) {
  ASSERT_EQ(0, channel().SetSendDestination("127.0.0.1", 41234, 41235, 0, 0));
  uint32_t ssrc = 0;
  ASSERT_EQ(0, channel().GetLocalSSRC(ssrc));
  // The loopback address alone brought this value about; the test set no SSRC.
  EXPECT_EQ(0xFFFFFFFFu, ssrc);
  EXPECT_EQ(-1, channel().SetSendDestination("not an address", 1, 2, 0, 0));
  // Sockets in use: no external transport any more.
  RtpTestTransport transport;
  EXPECT_EQ(-1, channel().RegisterSendTransport(transport));
}

TEST_F(ViEChannelTest, DecoderGetsADefaultRoundTripWithoutRtcp) {
  // A fake clock lets the test cross the five-second limit without waiting and makes the expected
  // times exact.
  platform::SetFakeClockMs(100000);
  ASSERT_EQ(0, channel().StartDecodeThread());
  ASSERT_EQ(0, channel().StopDecodeThread());  // the timer starts with it
  // Taken after the thread has stopped, so no round of its own can move the value between this
  // read and the checks.
  const int64_t start = ViEChannelTestPeer::LastRttReportMs(channel());
  platform::AdvanceFakeClockMs(4000);
  ViEChannelTestPeer::DecodeRound(channel());
  EXPECT_EQ(start, ViEChannelTestPeer::LastRttReportMs(channel()));
  // 4000 + 1001 = 5001 ms since the start, just past the limit. The new value must be the current
  // time, not the start plus a fixed period.
  platform::AdvanceFakeClockMs(1001);
  ViEChannelTestPeer::DecodeRound(channel());
  EXPECT_EQ(start + 5001, ViEChannelTestPeer::LastRttReportMs(channel()));
  // The fake clock is global and would otherwise stay in force for the tests that run next.
  platform::ClearFakeClock();
}

TEST_F(ViEChannelTest, PacketsFlowingAgainIsReportedOnce) {
  VieChannelTestNetwork network;
  ASSERT_EQ(0, channel().RegisterNetworkObserver(&network));
  EXPECT_EQ(-1, channel().RegisterNetworkObserver(&network));
  const int32_t moduleId = (0 << 16) + 1;
  channel().OnPacketTimeout(moduleId);  // not receiving: nothing
  EXPECT_TRUE(network.reports.empty());
  RtpTestTransport transport;
  // Registering the transport is what makes the channel count as receiving; StartReceive is not
  // called here.
  ASSERT_EQ(0, channel().RegisterSendTransport(transport));
  channel().OnPacketTimeout(moduleId);
  // Adds no report: the expected list goes straight from NoPacket to PacketReceived, and the
  // second RTP packet adds nothing either.
  channel().OnReceivedPacket(moduleId, kPacketKeepAlive);
  channel().OnReceivedPacket(moduleId, kPacketRtp);
  channel().OnReceivedPacket(moduleId, kPacketRtp);
  EXPECT_EQ((std::vector<ViEPacketTimeout>{NoPacket, PacketReceived}),
            network.reports);
  // The observer is a local that goes before the fixture destroys the channel, so the channel must
  // let go of it here.
  ASSERT_EQ(0, channel().RegisterNetworkObserver(nullptr));
}

TEST_F(ViEChannelTest, EncryptionComesAndGoesWithTheTransportKept) {
  TraceLines lines;
  RtpTestTransport transport;
  ASSERT_EQ(0, channel().RegisterSendTransport(transport));
  VieChannelTestCipher first, second;
  // Nothing is registered yet, so there is nothing to take away.
  EXPECT_EQ(-1, channel().DeRegisterExternalEncryption());
  ASSERT_EQ(0, channel().RegisterExternalEncryption(&first));
  EXPECT_EQ(-1, channel().RegisterExternalEncryption(&second));
  ASSERT_EQ(0, channel().DeRegisterExternalEncryption());
  ASSERT_EQ(0, channel().RegisterExternalEncryption(&second));
  // The refusal proves that changing the encryption left the transport in its slot.
  EXPECT_EQ(-1, channel().RegisterSendTransport(transport));  // still there
  // The engine's sockets stay closed while the external transport is in use.
  uint16_t rtp = 0, rtcp = 0;
  EXPECT_EQ(-1, channel().GetLocalReceiver(rtp, rtcp, nullptr));
  lines.Drain();
  unsigned int csrcs[15];
  // No packet has arrived, so there are no sources; that counts as success and shows only in the
  // trace.
  EXPECT_EQ(0, channel().GetRemoteCSRC(csrcs));
  EXPECT_EQ(1, TraceLines::Count(lines.Drain(), ": CSRC list is empty"));
}

TEST_F(ViEChannelTest, GroupSwitchesRembAndItsLists) {
  ChannelGroup& group = side_->group;
  EXPECT_TRUE(group.HasChannel(1));
  EXPECT_FALSE(group.HasChannel(2));
  EXPECT_TRUE(group.SetChannelRembStatus(1, true, false, &channel(), nullptr));
  EXPECT_TRUE(channel().rtp_rtcp()->REMB());
  // With both flags false the channel leaves REMB, and the group switches it off in the channel's
  // RTP module too.
  EXPECT_TRUE(group.SetChannelRembStatus(1, false, false, &channel(), nullptr));
  EXPECT_FALSE(channel().rtp_rtcp()->REMB());
  group.RemoveChannel(1);
  EXPECT_TRUE(group.Empty());
}

TEST(ViEChannelPipeTest, FramesArriveDecodedWithTheSenderAsSource) {
  std::unique_ptr<ProcessThread> thread(ProcessThread::CreateProcessThread());
  // Unlike the fixture, this test needs the modules' periodic work, so the process thread has to
  // run.
  ASSERT_EQ(0, thread->Start());
  {
    VieChannelTestRenderer renderer;
    ViEChannelLink forward, backward;  // outlive the channels
    ViEChannelSide sender(1, *thread);
    ViEChannelSide receiver(2, *thread);
    forward.to = receiver.channel.get();
    backward.to = sender.channel.get();
    const VideoCodec codec = VieChannelTestI420();
    ASSERT_EQ(0, sender.encoder.SetEncoder(codec));
    ASSERT_EQ(0, sender.channel->SetSendCodec(codec));
    ASSERT_EQ(0, receiver.channel->SetReceiveCodec(codec));
    ASSERT_EQ(0, sender.channel->RegisterSendTransport(forward));
    ASSERT_EQ(0, receiver.channel->RegisterSendTransport(backward));
    ASSERT_EQ(0, sender.channel->SetSSRC(0xABCD, 0, 0));
    ASSERT_EQ(0, receiver.channel->RegisterFrameCallback(0, &renderer));
    // Refused because StartReceive has not been called yet; the same channel takes packets a few
    // lines further on.
    ASSERT_EQ(-1, receiver.channel->ReceivedRTPPacket("\x80", 1));
    ASSERT_EQ(0, receiver.channel->StartReceive());
    ASSERT_EQ(0, sender.channel->StartReceive());
    // Sending starts last, when both ends can already receive, so the first packets are not turned
    // away.
    ASSERT_EQ(0, sender.channel->StartSend());
    // Shorter than an RTP header: the module refuses it.
    EXPECT_EQ(-1, receiver.channel->ReceivedRTPPacket("\x80\x60", 2));
    // I420 has a full luma plane and two quarter-size chroma planes: 512 + 128 + 128 = 768 bytes.
    const uint32_t size = 32 * 16 * 3 / 2;
    for (int i = 0; i < 8; ++i) {
      VideoFrame frame;
      ASSERT_EQ(0, frame.VerifyAndAllocate(size));
      for (uint32_t b = 0; b < size; ++b)
        frame.Buffer()[b] = static_cast<uint8_t>(b * 7 + i);
      frame.SetLength(size);
      frame.SetWidth(32);
      frame.SetHeight(16);
      frame.SetRenderTime(TickTime::Now());
      sender.encoder.DeliverFrame(0, frame);
      // Spaces the frames like a 25 frames per second source, so the eight of them take about 320
      // ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    // Three of the eight frames are enough, as frames may be dropped on the way in real time.
    ASSERT_TRUE(renderer.WaitFor(3)) << renderer.frames.size();
    sender.channel->StopSend();
    receiver.channel->StopReceive();
    sender.channel->StopReceive();
    // Each decoded frame is one of those sent, bit for bit, in order.
    int last = -1;
    for (const std::vector<uint8_t>& got : renderer.frames) {
      ASSERT_EQ(size, got.size());
      // At b = 0 the pattern is just i, so the first byte tells which frame this is. Requiring it
      // to grow allows gaps, but no repeats and no reordering.
      const int i = got[0];
      EXPECT_GT(i, last);
      last = i;
      for (uint32_t b = 0; b < size; ++b)
        ASSERT_EQ(static_cast<uint8_t>(b * 7 + i), got[b]) << b;
    }
    // The sender's packets list no contributing sources, so the channel passes on the sender's own
    // SSRC in their place.
    EXPECT_EQ(0xABCDu, renderer.firstCsrc);
    receiver.channel->DeregisterFrameCallback(&renderer);
    // The process thread goes on sending reports: each side stops sending
    // into the other before either channel goes.
    ASSERT_EQ(0, sender.channel->DeregisterSendTransport());
    ASSERT_EQ(0, receiver.channel->DeregisterSendTransport());
  }
  // Comes after the inner block, so both channels are already gone when the thread they used is
  // stopped.
  thread->Stop();
}

}  // namespace
}  // namespace morva
