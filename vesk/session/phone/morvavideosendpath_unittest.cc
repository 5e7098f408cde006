// The send path of the video media channel: screen frames, simulcast,
// send formats, time stamps, capturers and black frames.
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/rtp_rtcp/rtcpwriter.h"
#include "morva/rtp_rtcp/vp8payloadparser.h"
#include "vesk/session/phone/dezvideoframe.h"
#include "vesk/session/phone/morvavideo_testutil.h"

namespace phone {
namespace {

using MorvaVideoSendPathTest = MorvaVideoTest;

// The lock is needed because a frame arriving on another thread may be updating the size while the
// test reads it.
int MorvaSendPathLocalWidth(MorvaVideoSendChannel* record) {
  std::lock_guard<std::mutex> lock(record->local_stream_mutex);
  return record->local_width;
}

int MorvaSendPathLocalHeight(MorvaVideoSendChannel* record) {
  std::lock_guard<std::mutex> lock(record->local_stream_mutex);
  return record->local_height;
}

// The VP8 key frames among |packets| whose SSRC is |ssrc|: the packets that
// begin one.
int MorvaSendPathKeyFrames(const std::vector<std::vector<char>>& packets, uint32_t ssrc) {
  int count = 0;
  for (const std::vector<char>& packet : packets) {
    const auto* p = reinterpret_cast<const uint8_t*>(packet.data());
    // A packet this short cannot hold the fixed RTP header, and the SSRC read next lies in its
    // bytes 8 to 11, high byte first.
    if (packet.size() < 12) continue;
    const uint32_t of = (uint32_t{p[8]} << 24) | (uint32_t{p[9]} << 16) | (p[10] << 8) | p[11];
    if (of != ssrc) continue;
    // The low four bits of the first byte count the contributing sources, four bytes each. With
    // none of them the payload starts at byte 12.
    size_t start = 12 + 4 * (p[0] & 0x0f);
    // Bit 0x10 announces a header extension: four bytes whose last two give the number of 32-bit
    // words that follow. A length of 1 moves the start from 12 to 12 + 4 + 4 = 20.
    if ((p[0] & 0x10) != 0 && packet.size() >= start + 4) {
      start += 4 + 4 * ((p[start + 2] << 8) | p[start + 3]);
    }
    // With no payload there is nothing to parse, and the size passed to the parser below, an
    // unsigned difference, would wrap around if the start lay past the end.
    if (start >= packet.size()) continue;
    morva::Vp8PayloadInfo info;
    morva::Vp8PayloadParser parser(0, p + start, packet.size() - start, morva::kRtpVideoVp8);
    // A key frame may be split over several packets. Only the one that begins partition 0 is
    // counted, so each frame adds one however many packets it takes.
    if (parser.Parse(info) && info.beginningOfPartition && info.partitionId == 0 &&
        info.frameKind == morva::kVp8KeyFrame) {
      ++count;
    }
  }
  return count;
}

// A receiver report of |from|, then a PLI or FIR of |from| about |ssrc|.
void MorvaSendPathRequest(MorvaVideoMediaChannel* channel, uint32_t from, uint32_t ssrc, bool fir,
                          uint8_t number) {
  morva::RtcpWriter writer;
  // The report comes first because the channel takes the sender's SSRC from the head of the
  // compound packet; a packet that does not open with a report can be dropped there.
  EXPECT_EQ(0, writer.ReceiverReport(from, {}));
  // The number is the FIR's sequence number and a PLI has none. A FIR repeating the last number
  // counts as the same request sent again, so callers must raise it for each new FIR.
  EXPECT_EQ(0, fir ? writer.Fir(from, ssrc, number) : writer.Pli(from, ssrc));
  vesk_base::Buffer packet(writer.data(), writer.length());
  channel->OnRtcpReceived(&packet);
}

int64_t MorvaSendPathLastStamp(MorvaVideoSendChannel* record) {
  // The time stamps have their own mutex, separate from the one that guards the local size.
  std::lock_guard<std::mutex> lock(record->last_frame_mutex);
  return record->last_frame_time_stamp;
}

TEST_F(MorvaVideoSendPathTest, LargeScreenFramesAreScaledDown) {
  MorvaVideoMediaChannel* channel = CreateChannel();
  ASSERT_NE(nullptr, channel);
  ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestStream(77)));
  MorvaVideoTestCapturer capturer;
  ASSERT_TRUE(channel->SetCapturer(77, &capturer));
  // The first stream is held under key 0; asking for 77 here would give null.
  MorvaVideoSendChannel* record = channel->send_channel(0);
  // The limit is on pixels and applies to ARGB screens. 3840 x 2160 is 8,294,400 pixels and
  // shrinks to 3032 x 1708 = 5,178,656, just below the 5,184,000 of 2880 x 1800, which passes
  // unchanged. The same large size in I420 is not scaled.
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
    // Neither a send codec nor SetSend has been given, so the local size is recorded for frames
    // handed in, whether or not they can be sent.
    capturer.Capture(c.fourcc, c.width, c.height, &sample, 1000);
    EXPECT_EQ(c.sent_width, MorvaSendPathLocalWidth(record)) << c.width;
    EXPECT_EQ(c.sent_height, MorvaSendPathLocalHeight(record)) << c.width;
  }
  // Frames of a capturer the channel no longer uses are ignored.
  MorvaVideoTestCapturer other;
  ASSERT_TRUE(channel->SetCapturer(77, &other));
  std::vector<uint8_t> small = MorvaVideoTestI420(64, 32, 50);
  capturer.Capture(FOURCC_I420, 64, 32, &small, 2000);
  // 3840 is left over from the last case of the table: the old capturer's frame of width 64 was
  // not recorded.
  EXPECT_EQ(3840, MorvaSendPathLocalWidth(record));
  other.Capture(FOURCC_I420, 64, 32, &small, 2000);
  EXPECT_EQ(64, MorvaSendPathLocalWidth(record));
  // A sample the checks refuse goes nowhere.
  MorvaVideoTestLog log;
  // A 64 x 32 I420 picture needs 64 * 32 * 3 / 2 = 3072 bytes, so ten bytes fail the size check
  // before any pixel is read.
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
  // 8000 x 8000 comes down to 2276 x 2276 = 5,180,176 pixels; one more on each side would give
  // 5,184,729, above the 2880 x 1800 that passes unscaled. The single pixel must not be rounded
  // down to nothing.
  const struct {
    int width, height, sent_width, sent_height;
  } cases[] = {{1, 1, 1, 1}, {8000, 8000, 2276, 2276}, {1280, 720, 1280, 720}};
  int64_t stamp = 1000000000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    // Packets already queued by the previous size are thrown away, or they would pass for this
    // one's.
    network.TakeRtp();
    std::vector<uint8_t> sample(static_cast<size_t>(c.width) * c.height * 4, 0x80);
    bool sent = false;
    // Encoding happens on the engine's threads, so a frame is offered every 20 ms until a packet
    // appears, for about two seconds at most.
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
  // The capturer is a local as well, so it is detached while both it and the channel still exist.
  ASSERT_TRUE(channel->SetCapturer(77, nullptr));
  DestroyChannel(channel);
}

TEST_F(MorvaVideoSendPathTest, SimulcastInConferenceMode) {
  ASSERT_TRUE(WidenEngine(1280, 720));
  // The maximum bit rate is the sum of the layers: 100 + 500 + 1200 = 1800 for three and 100 + 500
  // = 600 for two. Two SSRCs cannot carry the three layers of 1280 x 720, so the codec drops to
  // 640 x 360. Outside conference mode the extra SSRCs make no layers, and the channel's default
  // maximum of 2000 stands.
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
      // The mode has to be set before the codecs, because the layers are worked out when the send
      // codec is configured.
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
    // Without simulcast the layer entries below mean nothing.
    if (c.streams == 0) continue;
    EXPECT_EQ(3, codec.codecSpecific.VP8.numberOfTemporalLayers);
    const uint32_t rates[] = {100, 500, 1200};
    // Layers run from the smallest up, each twice as wide as the one before at 16:9: 320 x 180,
    // 640 x 360, 1280 x 720.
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
  // A format adjusts the send codec of a stream, so it is refused while there is no codec to
  // adjust.
  EXPECT_FALSE(channel->SetSendStreamFormat(77, VideoFormat(640, 360, 66666666, FOURCC_I420)));
  EXPECT_TRUE(log.Has("The send codec has not been set yet."));
  ASSERT_TRUE(channel->SetSendCodecs(SendCodecs(1280, 720)));
  EXPECT_FALSE(channel->SetSendStreamFormat(78, VideoFormat(640, 360, 66666666, FOURCC_I420)));
  EXPECT_TRUE(log.Has("The specified ssrc 78 is not in use."));

  MorvaVideoSendChannel* record = channel->send_channel(0);
  // The third value is the frame interval in ns: 1,000,000,000 / 66,666,666 gives the 15 frames a
  // second expected below. The interval is also kept on the record, where it spaces the time
  // stamps after a change of source.
  ASSERT_TRUE(channel->SetSendStreamFormat(77, VideoFormat(640, 360, 66666666, FOURCC_I420)));
  morva::VideoCodec codec = EngineSendCodec(record->channel_id);
  EXPECT_EQ(640, codec.width);
  EXPECT_EQ(360, codec.height);
  EXPECT_EQ(15, codec.maxFramerate);
  EXPECT_EQ(66666666, record->interval.load());
  // Odd sizes reach the engine as the even size just below, here 640 x 480.
  ASSERT_TRUE(channel->SetSendStreamFormat(77, VideoFormat(641, 481, 33333333, FOURCC_I420)));
  codec = EngineSendCodec(record->channel_id);
  EXPECT_EQ(640, codec.width);
  EXPECT_EQ(480, codec.height);

  // A larger camera frame is sent at the adapted size; a screen frame at
  // its own.
  ASSERT_TRUE(channel->SetSend(true));
  // This frame is larger than the format set last, and the engine's codec must stay at the
  // format's width instead of following the frame.
  std::unique_ptr<MorvaVideoFrame> frame = MorvaVideoTestFrame(1280, 720, 100, 1000000000);
  ASSERT_TRUE(channel->SendFrame(nullptr, frame.get()));
  EXPECT_EQ(640, EngineSendCodec(record->channel_id).width);
  MorvaVideoTestCapturer capturer;
  ASSERT_TRUE(channel->SetCapturer(77, &capturer));
  std::vector<uint8_t> screen = MorvaVideoTestI420(800, 600, 70);
  // The codec is reset for the new size while the frame is handed in, so it can be read back right
  // after this call.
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
  // The first frame keeps its own stamp and so starts the channel's time line.
  EXPECT_EQ(1000000000, MorvaSendPathLastStamp(record));
  EXPECT_EQ(1, engine_->frame_listeners());

  MorvaVideoTestCapturer capturer;
  ASSERT_TRUE(channel->SetCapturer(77, &capturer));
  // The one stream now has its own source, so the channel stops listening to the engine-wide
  // input.
  EXPECT_EQ(0, engine_->frame_listeners());
  std::vector<uint8_t> sample = MorvaVideoTestI420(320, 180, 120);
  // The new source's clock reads 5 s, but the frame must follow the last one by one interval:
  // 1,000,000,000 + 33,333,333 = 1,033,333,333. That fixes an offset of -3,966,666,667, which
  // turns the next stamp, 5,033,333,333, into 1,066,666,666.
  capturer.Capture(FOURCC_I420, 320, 180, &sample, 5000000000);
  EXPECT_EQ(1033333333, MorvaSendPathLastStamp(record));
  capturer.Capture(FOURCC_I420, 320, 180, &sample, 5033333333);
  EXPECT_EQ(1066666666, MorvaSendPathLastStamp(record));
  // The engine-wide input no longer reaches the stream.
  EXPECT_TRUE(channel->SendFrame(nullptr, frame.get()));
  // The call above still returned true: passing over a stream that has its own capturer is not a
  // failure.
  EXPECT_EQ(1066666666, MorvaSendPathLastStamp(record));
  ASSERT_TRUE(channel->SetCapturer(77, nullptr));
  EXPECT_EQ(1, engine_->frame_listeners());
  // The kit's frames take the engine-wide input too, continuing the stamps.
  std::vector<uint8_t> kit_sample = MorvaVideoTestI420(160, 90, 90);
  DezVideoFrame kit_frame;
  ASSERT_TRUE(kit_frame.Reset(FOURCC_I420, 160, 90, 160, 90, kit_sample.data(),
                              kit_sample.size(), 1, 1, 7000000000, 7000000000, 0));
  // Going back to the engine-wide input is a change of source too, so the stamp of 7 s becomes
  // 1,066,666,666 + 33,333,333 = 1,099,999,999.
  ASSERT_TRUE(channel->SendFrame(nullptr, &kit_frame));
  EXPECT_EQ(160, MorvaSendPathLocalWidth(record));
  EXPECT_EQ(1099999999, MorvaSendPathLastStamp(record));
  // The capturer has gone already, and taking off one that is not there reports false.
  EXPECT_FALSE(channel->SetCapturer(77, nullptr));
  MorvaVideoTestLog log;
  EXPECT_FALSE(channel->SetCapturer(78, &capturer));
  EXPECT_TRUE(log.Has("No send stream has SSRC 78: nothing to share on"));
}

TEST_F(MorvaVideoSendPathTest, CapturerOfSsrcZero) {
  MorvaVideoMediaChannel* channel = CreateChannel();
  ASSERT_NE(nullptr, channel);
  MorvaVideoTestCapturer capturer;
  MorvaVideoTestLog log;
  // SSRC 0 stands for the only send stream there is. With none registered it names nothing,
  // although the default record exists.
  EXPECT_FALSE(channel->SetCapturer(0, &capturer));
  EXPECT_TRUE(log.Has("No send streams registered"));
  ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestStream(77)));
  log.Clear();
  ASSERT_TRUE(channel->SetCapturer(0, &capturer));
  EXPECT_TRUE(log.Has("Use of SSRC = 0 is deprecated when setting capturer."));
  EXPECT_TRUE(log.Has("The SSRC of this call was:77"));
  // 0 was resolved to stream 77, which is held in the default record.
  EXPECT_EQ(&capturer, channel->send_channel(0)->capturer);
  ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestStream(88)));
  log.Clear();
  // With two streams the channel refuses to choose between them.
  EXPECT_FALSE(channel->SetCapturer(0, &capturer));
  EXPECT_TRUE(log.Has("SSRC = 0 is ambiguous. Following local SSRCs have"
                      "been registered (which one correpsonds to 0?): "));
  // The list holds the channels' keys, so the first stream shows up as 0 and not as 77.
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
  // Taking the capturer off queues a black frame carrying the last stamp, so that the receiver is
  // not left with the last picture.
  ASSERT_TRUE(channel->SetCapturer(77, nullptr));
  RunMessages(40);
  // The bound of 60 ms stays a little under the delay of 66 ms, as the black frame could rightly
  // have come by then.
  if (std::chrono::steady_clock::now() - detached < std::chrono::milliseconds(60)) {
    EXPECT_EQ(1000000000, MorvaSendPathLastStamp(record));
  }
  // Together with the first 40 ms this passes the delay. The black frame takes the next place on
  // the time line: 1,000,000,000 + 33,333,333.
  RunMessages(80);
  EXPECT_EQ(1033333333, MorvaSendPathLastStamp(record));

  // A newer frame from the engine-wide input cancels it.
  ASSERT_TRUE(channel->SetCapturer(77, &capturer));
  RunMessages(100);  // the black frame of the attachment
  // Attaching queued a black frame as well, which moved the stamp. It is read once that frame has
  // run, so that the sum below starts from a settled value.
  const int64_t attached = MorvaSendPathLastStamp(record);
  ASSERT_TRUE(channel->SetCapturer(77, nullptr));
  std::unique_ptr<MorvaVideoFrame> frame = MorvaVideoTestFrame(320, 180, 100, 9000000000);
  ASSERT_TRUE(channel->SendFrame(nullptr, frame.get()));
  const int64_t newer = MorvaSendPathLastStamp(record);
  EXPECT_EQ(attached + 33333333, newer);
  // Well past the delay the stamp has not moved: the black frame found a newer frame than the one
  // it was queued behind and was dropped.
  RunMessages(120);
  EXPECT_EQ(newer, MorvaSendPathLastStamp(record));
}

// A PLI and a FIR about a stream make its encoder send a key frame within
// two frame intervals; a request about another stream makes none of it; the
// sender's statistics count the requests; a storm of them gives no more key
// frames than the encoder's least interval between them allows; the
// channel's own request reaches every stream.
TEST_F(MorvaVideoSendPathTest, KeyFrameRequestsReachTheEncoderOfTheirStream) {
  MorvaVideoTestNetwork network;
  MorvaVideoMediaChannel* channel = CreateChannel(&network);
  ASSERT_NE(nullptr, channel);
  const uint32_t camera = 77, screen = 88, peer = 1234;
  // The camera is added first and takes the default channel, fed by the engine-wide input; the
  // screen gets its own engine channel and, below, its own capturer.
  ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestStream(camera)));
  ASSERT_TRUE(channel->AddSendStream(MorvaVideoTestStream(screen)));
  ASSERT_TRUE(channel->SetSendCodecs({VideoCodec(100, "VP8", 320, 180, 30, 0)}));
  ASSERT_TRUE(channel->SetSend(true));
  MorvaVideoTestCapturer capturer;
  ASSERT_TRUE(channel->SetCapturer(screen, &capturer));
  std::vector<uint8_t> sample = MorvaVideoTestI420(320, 180, 120);
  int64_t stamp = 1000000000;
  // |frames| frames of each stream, a frame interval apart; what was sent.
  auto run = [&](int frames) {
    std::vector<std::vector<char>> sent;
    for (int i = 0; i < frames; ++i) {
      stamp += 33333333;
      std::unique_ptr<MorvaVideoFrame> frame = MorvaVideoTestFrame(320, 180, 100, stamp);
      channel->SendFrame(nullptr, frame.get());
      capturer.Capture(FOURCC_I420, 320, 180, &sample, stamp);
      // Stamps and real time advance together here, because the encoder's least interval between
      // key frames is tested as well as its output.
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
      for (auto& packet : network.TakeRtp()) sent.push_back(std::move(packet));
    }
    // The frames handed in may still be on their way (a loaded machine
    // encodes late): what counts is which of them is a key frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    for (auto& packet : network.TakeRtp()) sent.push_back(std::move(packet));
    return sent;
  };
  auto sender_requests = [&](uint32_t ssrc) {
    VideoMediaInfo info;
    EXPECT_TRUE(channel->GetStats(&info));
    for (const VideoSenderInfo& sender : info.senders) {
      if (sender.first_ssrc() == ssrc) return sender.firs_rcvd;
    }
    // No count can be -2, so a missing sender fails the comparison instead of passing as zero
    // requests.
    return -2;
  };
  std::vector<std::vector<char>> sent = run(10);
  // Each encoder opens with a key frame of its own accord; no request has been counted yet.
  ASSERT_GE(MorvaSendPathKeyFrames(sent, screen), 1);
  ASSERT_GE(MorvaSendPathKeyFrames(sent, camera), 1);
  EXPECT_EQ(0, sender_requests(screen));
  // Past the least interval between key frames the encoder sends on request.
  run(10);
  // A request must reach the encoder of the stream it is about and leave the other alone, so each
  // row expects one key frame in one stream and none in the other.
  const struct {
    const char* what;
    uint32_t about;
    bool fir;
    int screen_key_frames, camera_key_frames;
  } cases[] = {{"PLI", screen, false, 1, 0}, {"FIR", screen, true, 1, 0},
               {"PLI of another stream", camera, false, 0, 1}};
  uint8_t number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The number goes up on each pass, so the FIR of the second case carries 2 and cannot be taken
    // for a repeat.
    MorvaSendPathRequest(channel, peer, c.about, c.fir, ++number);
    sent = run(2);
    EXPECT_EQ(c.screen_key_frames, MorvaSendPathKeyFrames(sent, screen));
    EXPECT_EQ(c.camera_key_frames, MorvaSendPathKeyFrames(sent, camera));
    // Ten more frames put distance between this key frame and the next case's request, which the
    // encoder could otherwise hold back.
    run(10);
  }
  // PLIs and FIRs share one counter: the screen had one of each, the camera a single PLI.
  EXPECT_EQ(2, sender_requests(screen));
  EXPECT_EQ(1, sender_requests(camera));
  // A thousand PLIs within a frame interval: one key frame.
  for (int i = 0; i < 1000; ++i) {
    MorvaSendPathRequest(channel, peer, screen, false, 0);
  }
  // Eight frames leave room for a second key frame to show up if the requests were queued rather
  // than merged into one.
  sent = run(8);
  EXPECT_EQ(1, MorvaSendPathKeyFrames(sent, screen));
  EXPECT_EQ(0, MorvaSendPathKeyFrames(sent, camera));
  // The channel's own request (a page's recording starts with it): a key
  // frame of every stream.
  ASSERT_TRUE(channel->SendIntraFrame());
  sent = run(2);
  EXPECT_EQ(1, MorvaSendPathKeyFrames(sent, screen));
  EXPECT_EQ(1, MorvaSendPathKeyFrames(sent, camera));
  // The channel is stopped, freed of the capturer and destroyed here because the network and the
  // capturer are locals that it would otherwise outlive.
  ASSERT_TRUE(channel->SetSend(false));
  ASSERT_TRUE(channel->SetCapturer(screen, nullptr));
  DestroyChannel(channel);
}

}  // namespace
}  // namespace phone
