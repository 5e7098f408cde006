/*
 * Drives the render adapter directly with I420 buffers and a recording renderer, then checks
 * renderers and statistics through whole media channels. The first test is one long sequence: the
 * adapter keeps its size and renderer from step to step, and the captured log accumulates until it
 * is cleared. The second uses two channels of one fixture, the first plain and the other in
 * conference mode.
 */
#include "vesk/session/phone/morvarenderadapter.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/video_engine/viertprtcp.h"
#include "vesk/session/phone/morvavideo_testutil.h"

namespace phone {
namespace {

TEST(MorvaRenderAdapterTest, SizeBeforeTheRendererAndFrameSizes) {
  MorvaRenderAdapter adapter;
  MorvaVideoTestLog log;
  std::vector<uint8_t> frame = MorvaVideoTestI420(640, 480, 200);
  EXPECT_EQ(0, adapter.FrameSizeChange(640, 480, 1));
  EXPECT_TRUE(log.Has("MorvaRenderAdapter frame size changed to: 640x480"));
  EXPECT_TRUE(log.Has("SetSize will be called later in SetRenderer."));
  // Without a renderer the frame is dropped, yet 0 is returned and the buffer is left unmarked.
  EXPECT_EQ(0, adapter.DeliverFrame(frame.data(), static_cast<int>(frame.size()), 0, 0));

  MorvaVideoTestRenderer renderer;
  adapter.SetRenderer(&renderer);
  // SetRenderer replays the size announced before it, once.
  ASSERT_EQ(1u, renderer.sizes().size());
  EXPECT_EQ(std::make_pair(640, 480), renderer.sizes()[0]);
  ASSERT_EQ(460800u, frame.size());
  log.Clear();
  EXPECT_EQ(0, adapter.DeliverFrame(frame.data(), 460800, 90000, 40));
  EXPECT_FALSE(log.Has("strange frame size"));
  EXPECT_EQ(1, renderer.frames());
  // 90000 ticks / 90 = 1000 ms, and the render time is 40 ms, both checked in nanoseconds.
  EXPECT_EQ(1000000000, renderer.time_stamp());
  EXPECT_EQ(40000000, renderer.elapsed_time());
  // 89 ticks are less than a millisecond and are cut to 0.
  EXPECT_EQ(0, adapter.DeliverFrame(frame.data(), 460800, 89, 0));
  EXPECT_EQ(0, renderer.time_stamp());

  // The dark square: columns 8-15 of rows 464-471, nothing else.
  const std::vector<uint8_t> luma = renderer.luma();
  // 480 - 16 = 464 and 480 - 9 = 471. The same buffer has been marked twice by now, which changes
  // nothing further, since a value of 64 is not lowered again.
  for (int row = 0; row < 480; ++row) {
    for (int column = 0; column < 640; ++column) {
      const bool marked = row >= 464 && row <= 471 && column >= 8 && column <= 15;
      ASSERT_EQ(marked ? 64 : 200, luma[row * 640 + column]) << row << "," << column;
    }
  }

  // A larger buffer is rendered with a warning; a smaller one is refused.
  ASSERT_EQ(0, adapter.FrameSizeChange(639, 479, 1));
  // Odd sizes round the chroma up: 639 * 479 = 306081, plus two planes of 320 * 240 = 76800 each,
  // gives 459681.
  std::vector<uint8_t> odd(459681 + 100, 30);
  EXPECT_EQ(0, adapter.DeliverFrame(odd.data(), 459681, 0, 0));
  EXPECT_FALSE(log.Has("strange frame size"));
  EXPECT_EQ(0, adapter.DeliverFrame(odd.data(), 459681 + 100, 0, 0));
  EXPECT_TRUE(log.Has("MorvaRenderAdapter received a strange frame size: 459781"));
  const int frames = renderer.frames();
  // One byte short of the announced picture. The vector is longer, but only the stated size
  // counts.
  EXPECT_EQ(-1, adapter.DeliverFrame(odd.data(), 459680, 0, 0));
  EXPECT_EQ(frames, renderer.frames());

  // Too small for the mark: still rendered.
  ASSERT_EQ(0, adapter.FrameSizeChange(15, 15, 1));
  // 225 bytes of luma and two 8x8 chroma planes make 353, the exact size, so only the mark fails.
  std::vector<uint8_t> tiny = MorvaVideoTestI420(15, 15, 99);
  EXPECT_EQ(0, adapter.DeliverFrame(tiny.data(), static_cast<int>(tiny.size()), 0, 0));
  EXPECT_TRUE(log.Has("Failed to add watermark to decoded frame"));
  EXPECT_EQ(frames + 1, renderer.frames());
  // The mark comes before the size is judged.
  log.Clear();
  // 357 bytes against 353 expected, so one delivery logs both messages.
  tiny.resize(tiny.size() + 4, 99);
  EXPECT_EQ(0, adapter.DeliverFrame(tiny.data(), static_cast<int>(tiny.size()), 0, 0));
  const std::string text = log.text();
  const size_t mark = text.find("Failed to add watermark to decoded frame");
  const size_t strange =
      text.find("MorvaRenderAdapter received a strange frame size: " + std::to_string(tiny.size()));
  ASSERT_NE(std::string::npos, mark);
  ASSERT_NE(std::string::npos, strange);
  EXPECT_LT(mark, strange);

  // Refusals of the renderer.
  renderer.accept_size_ = false;
  renderer.accept_frame_ = false;
  // The size is stored even though the renderer refuses it, so the 32x32 frame below passes the
  // size check and its -1 comes from RenderFrame.
  EXPECT_EQ(-1, adapter.FrameSizeChange(32, 32, 1));
  std::vector<uint8_t> square = MorvaVideoTestI420(32, 32, 99);
  EXPECT_EQ(-1, adapter.DeliverFrame(square.data(), static_cast<int>(square.size()), 0, 0));
  log.Clear();
  adapter.SetRenderer(&renderer);
  EXPECT_TRUE(log.Has("MorvaRenderAdapter SetRenderer failed to SetSize to: 32x32"));
  adapter.SetRenderer(nullptr);
  // With no renderer left, the refusals no longer matter and DeliverFrame returns early with 0.
  EXPECT_EQ(0, adapter.DeliverFrame(square.data(), static_cast<int>(square.size()), 0, 0));
}

using MorvaVideoStatsTest = MorvaVideoTest;

TEST_F(MorvaVideoStatsTest, RenderersAndStatistics) {
  MorvaVideoMediaChannel* channel = CreateChannel();
  ASSERT_NE(nullptr, channel);
  // A local, while the channels belong to the fixture and would outlive it; hence the clearing at
  // the end.
  MorvaVideoTestRenderer renderer;
  EXPECT_FALSE(channel->SetRenderer(5, &renderer));
  ASSERT_TRUE(channel->AddRecvStream(MorvaVideoTestStream(5)));
  MorvaVideoTestLog log;
  ASSERT_TRUE(channel->SetRenderer(5, &renderer));
  EXPECT_TRUE(log.Has("SetRenderer 5 reuse default channel #"));
  // The first stream shares the default channel, so its renderer is found at index 0.
  EXPECT_EQ(&renderer, channel->recv_channel(0)->render_adapter.renderer());
  EXPECT_FALSE(channel->SetRenderer(6, &renderer));
  ASSERT_TRUE(channel->RemoveRecvStream(5));
  // The default channel outlives the stream, so removal has to take the renderer off it.
  EXPECT_EQ(nullptr, channel->recv_channel(0)->render_adapter.renderer());

  // No send codec: no sender, but receivers and one bandwidth record.
  VideoMediaInfo info;
  log.Clear();
  ASSERT_TRUE(channel->GetStats(&info));
  EXPECT_TRUE(log.Has("GetStats: sender information not ready."));
  EXPECT_TRUE(info.senders.empty());
  EXPECT_EQ(1u, info.bw_estimations.size());

  // Three receive records (conference mode) report the two streams.
  MorvaVideoMediaChannel* conference = CreateChannel();
  ASSERT_TRUE(conference->SetOptions(VideoMediaChannel::OPT_CONFERENCE));
  ASSERT_TRUE(conference->AddRecvStream(MorvaVideoTestStream(5)));
  ASSERT_TRUE(conference->AddRecvStream(MorvaVideoTestStream(6)));
  // The default channel and one for each added stream; the default one must not show up among the
  // receivers below.
  ASSERT_EQ(3u, conference->recv_channel_count());
  for (uint32_t ssrc : {5u, 6u}) {
    ASSERT_EQ(0, engine_->vie()->rtp()->SetRemoteSSRCType(conference->GetRecvChannelNum(ssrc),
                                                          0, ssrc));
  }
  // Sender fields the engine cannot give yet read -1.
  ASSERT_TRUE(conference->AddSendStream(MorvaVideoTestStream(1111)));
  ASSERT_TRUE(conference->SetSendCodecs(SendCodecs(640, 360)));
  info.Clear();
  ASSERT_TRUE(conference->GetStats(&info));
  ASSERT_EQ(1u, info.senders.size());
  const VideoSenderInfo& sender = info.senders[0];
  EXPECT_EQ(std::vector<uint32_t>{1111}, sender.ssrcs);
  EXPECT_EQ("VP8", sender.codec_name);
  EXPECT_EQ(-1, sender.packets_cached);
  EXPECT_EQ(-1, sender.packets_lost);
  EXPECT_EQ(-1.0f, sender.fraction_lost);
  EXPECT_EQ(-1, sender.rtt_ms);
  EXPECT_EQ(0, sender.firs_rcvd);  // no key-frame request came
  EXPECT_EQ(-1, sender.nacks_rcvd);
  EXPECT_EQ(2000, sender.preferred_bitrate);
  EXPECT_EQ(2u, info.receivers.size());
  for (const VideoReceiverInfo& receiver : info.receivers) {
    EXPECT_EQ(-1, receiver.packets_concealed);
    EXPECT_EQ(-1, receiver.nacks_sent);
  }
  EXPECT_EQ(1u, info.bw_estimations.size());
  channels_.clear();  // before the renderer goes
}

}  // namespace
}  // namespace phone
