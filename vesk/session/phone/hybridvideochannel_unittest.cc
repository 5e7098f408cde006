/*
 * Runs a HybridVideoChannel over two logging channel doubles and a small test engine, and checks
 * the calls they receive. The doubles and the engine write to the one log in EngineDoubles(), so a
 * single string shows the order of calls across all three. Tests clear that log after setup steps
 * to look at one action alone. The hybrid channel owns the doubles, so c1_ or c2_ must not be used
 * once the choice has destroyed it.
 */
#include "vesk/session/phone/hybridvideochannel.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/session/phone/videoenginedoubles_testutil.h"

namespace phone {
namespace {

using vesk_base::testing_util::LogCapture;

// Engine 1 knows VP8 and red, engine 2 H264, H263 (34) and red.
class HybridChannelTestEngine : public HybridVideoEngineInterface {
 public:
  bool HasCodec1(const VideoCodec& codec) override { return Knows(EngineDoubles().codecs1, codec); }
  bool HasCodec2(const VideoCodec& codec) override { return Knows(EngineDoubles().codecs2, codec); }
  void OnSendChange1(VideoMediaChannel*, bool send) override {
    // Logged beside the channels' own calls, so a test can see whether the engine was told before
    // or after them.
    EngineDoubles().Add(std::string("engine.OnSendChange1(") + (send ? "1" : "0") + ")");
  }
  void OnSendChange2(VideoMediaChannel*, bool send) override {
    EngineDoubles().Add(std::string("engine.OnSendChange2(") + (send ? "1" : "0") + ")");
  }

 private:
  static bool Knows(const std::vector<VideoCodec>& codecs, const VideoCodec& codec) {
    for (const VideoCodec& c : codecs) {
      if (c.Matches(codec)) return true;
    }
    return false;
  }
};

VideoCodec HybridChannelTestCodec(int id, const char* name) {
  return VideoCodec(id, name, 640, 400, 30, 0);
}

// Joins the ids with single spaces in list order, as in "97 101 34"; an empty list gives "".
std::string HybridChannelTestIds(const std::vector<VideoCodec>& codecs) {
  std::string ids;
  for (const VideoCodec& c : codecs) ids += (ids.empty() ? "" : " ") + std::to_string(c.id);
  return ids;
}

class HybridChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineDoubles().Reset();
    // The hybrid channel deletes both doubles; these pointers are only for looking at them.
    c1_ = new LoggingVideoMediaChannel("c1");
    c2_ = new LoggingVideoMediaChannel("c2");
    channel_ = std::make_unique<HybridVideoChannel>(&engine_, c1_, c2_);
  }

  const VideoCodec vp8_ = HybridChannelTestCodec(100, "VP8");
  const VideoCodec red_ = HybridChannelTestCodec(101, "red");
  const VideoCodec h264_ = HybridChannelTestCodec(97, "H264");
  const VideoCodec h263_ = HybridChannelTestCodec(34, "H263");
  const VideoCodec h261_ = HybridChannelTestCodec(125, "H261");
  // Declared before channel_ and so destroyed after it, because the channel's destructor may still
  // call the engine.
  HybridChannelTestEngine engine_;
  LoggingVideoMediaChannel* c1_;
  LoggingVideoMediaChannel* c2_;
  std::unique_ptr<HybridVideoChannel> channel_;
};

// In the second list H261 comes first and is unknown, so VP8 behind it does not count although
// engine 1 knows it.
TEST_F(HybridChannelTest, SendCodecsNoEngineKnowsSelectNothing) {
  for (const std::vector<VideoCodec>& codecs :
       {std::vector<VideoCodec>{}, std::vector<VideoCodec>{h261_, vp8_}}) {
    // A fresh capture for each round, so the warning must come from this round's call.
    LogCapture log;
    EXPECT_FALSE(channel_->SetSendCodecs(codecs));
    EXPECT_TRUE(log.Contains("Failed to select active channel"));
    EXPECT_EQ(c1_, channel_->channel1());
    EXPECT_EQ(c2_, channel_->channel2());
    EXPECT_EQ(nullptr, channel_->active_channel());
    EXPECT_EQ("", EngineDoubles().Calls());
  }
  // A later list may still select.
  EXPECT_TRUE(channel_->SetSendCodecs({vp8_}));
  EXPECT_EQ(c1_, channel_->active_channel());
}

TEST_F(HybridChannelTest, FirstSendCodecPicksTheChannelForGood) {
  struct Case {
    std::vector<VideoCodec> first, later;
    bool engine1_wins;
    const char* first_ids;
    const char* later_ids;
  } cases[] = {
      {{h264_, vp8_, h263_, red_}, {vp8_, h263_}, false, "97 34 101", "34"},
      {{red_, h264_, vp8_}, {h264_}, true, "101 100", ""},
      {{vp8_, h264_}, {h263_, vp8_, red_}, true, "100", "100 101"},
  };
  // In the second case both engines know red, the first codec, so engine 1 wins. Its later list
  // holds only H264, which engine 1 lacks, so the kept channel is handed an empty list.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_ids);
    // The previous channel must go before SetUp resets the log; otherwise its destruction would be
    // logged among the new case's calls.
    channel_.reset();
    SetUp();
    ASSERT_TRUE(channel_->SetSendCodecs(c.first));
    LoggingVideoMediaChannel* kept = c.engine1_wins ? c1_ : c2_;
    EXPECT_EQ(kept, channel_->active_channel());
    // The loser is destroyed before the winner gets its codecs.
    EXPECT_EQ(c.engine1_wins ? "c2.destroyed c1.SetSendCodecs" : "c1.destroyed c2.SetSendCodecs",
              EngineDoubles().Calls());
    EXPECT_EQ(nullptr, c.engine1_wins ? channel_->channel2() : channel_->channel1());
    EXPECT_EQ(c.first_ids, HybridChannelTestIds(kept->send_codecs));
    // A renegotiation keeps the channel and hands it its own codecs only.
    channel_->SetSendCodecs(c.later);
    EXPECT_EQ(kept, channel_->active_channel());
    EXPECT_EQ(c.later_ids, HybridChannelTestIds(kept->send_codecs));
  }
}

TEST_F(HybridChannelTest, ReceiveCodecsAreSplitWithoutSelecting) {
  ASSERT_TRUE(channel_->SetRecvCodecs({vp8_, h264_, h261_, red_, h263_}));
  // Red (101) lands in both lists and H261 (125) in neither, each list in the order of the input.
  EXPECT_EQ("100 101", HybridChannelTestIds(c1_->recv_codecs));
  EXPECT_EQ("97 101 34", HybridChannelTestIds(c2_->recv_codecs));
  EXPECT_EQ(nullptr, channel_->active_channel());
}

TEST_F(HybridChannelTest, SendStartsOnlyOnceDecided) {
  // With no active channel a start fails and leaves no trace, while the stop below succeeds
  // because nothing is being sent.
  EXPECT_FALSE(channel_->SetSend(true));
  EXPECT_FALSE(channel_->sending());
  EXPECT_TRUE(channel_->SetSend(false));
  EXPECT_EQ("", EngineDoubles().Calls());
  ASSERT_TRUE(channel_->SetSendCodecs({vp8_}));
  // Drops the entries for the destroyed channel 2 and the codec call, leaving only what SetSend
  // causes.
  EngineDoubles().ClearCalls();
  EXPECT_TRUE(channel_->SetSend(true));
  EXPECT_EQ("c1.SetSend(1) engine.OnSendChange1(1)", EngineDoubles().Calls());
  EXPECT_TRUE(channel_->sending());
  EngineDoubles().ClearCalls();
  EXPECT_TRUE(channel_->SetSend(true));
  EXPECT_EQ("", EngineDoubles().Calls());
  // A stop the channel refuses still reaches the engine.
  c1_->refuse_send = true;
  // The refusal is returned to the caller, yet sending() turns false.
  EXPECT_FALSE(channel_->SetSend(false));
  EXPECT_EQ("c1.SetSend(0) engine.OnSendChange1(0)", EngineDoubles().Calls());
  EXPECT_FALSE(channel_->sending());
  // A refused start does not.
  EngineDoubles().ClearCalls();
  EXPECT_FALSE(channel_->SetSend(true));
  EXPECT_EQ("c1.SetSend(1)", EngineDoubles().Calls());
  EXPECT_FALSE(channel_->sending());
}

TEST_F(HybridChannelTest, EngineTwoChannelReportsItsSendingToTheEngine) {
  ASSERT_TRUE(channel_->SetSendCodecs({h264_}));
  EngineDoubles().ClearCalls();
  EXPECT_TRUE(channel_->SetSend(true));
  EXPECT_EQ("c2.SetSend(1) engine.OnSendChange2(1)", EngineDoubles().Calls());
  // Destroyed while sending: the engine hears of the stop first.
  EngineDoubles().ClearCalls();
  channel_.reset();
  // Only c2 is left to destroy, since choosing H264 has already deleted channel 1.
  EXPECT_EQ("engine.OnSendChange2(0) c2.destroyed", EngineDoubles().Calls());
}

TEST_F(HybridChannelTest, StreamsAndSettingsBeforeTheChoice) {
  StreamParams stream;
  stream.ssrcs.push_back(1234);
  // These calls need an active channel; before the choice they fail without reaching either
  // double.
  EXPECT_FALSE(channel_->AddRecvStream(stream));
  EXPECT_FALSE(channel_->RemoveRecvStream(1234));
  EXPECT_FALSE(channel_->SetSendBandwidth(true, 500000));
  EXPECT_FALSE(channel_->SetCapturer(1234, nullptr));
  VideoMediaInfo info;
  EXPECT_FALSE(channel_->GetStats(&info));
  EXPECT_FALSE(channel_->SendIntraFrame());
  EXPECT_EQ("", EngineDoubles().Calls());
  // Send streams, the interface and options go to both channels, channel 1 first.
  EXPECT_TRUE(channel_->AddSendStream(stream));
  channel_->SetInterface(nullptr);
  EXPECT_TRUE(channel_->SetOptions(VideoMediaChannel::OPT_CONFERENCE));
  EXPECT_EQ(
      "c1.AddSendStream c2.AddSendStream c1.SetInterface c2.SetInterface c1.SetOptions "
      "c2.SetOptions",
      EngineDoubles().Calls());
  EXPECT_EQ(1u, c2_->send_streams.size());
  EXPECT_EQ(VideoMediaChannel::OPT_CONFERENCE, channel_->GetOptions());
  // Both means: channel 2 is asked only when channel 1 agreed.
  c1_->refuse_options = true;
  EngineDoubles().ClearCalls();
  // c1 refuses, so c2 is never asked and keeps OPT_CONFERENCE.
  EXPECT_FALSE(channel_->SetOptions(0));
  EXPECT_EQ("c1.SetOptions", EngineDoubles().Calls());
  ASSERT_TRUE(channel_->SetSendCodecs({h263_}));
  EXPECT_TRUE(channel_->AddRecvStream(stream));
  EXPECT_EQ(1u, c2_->recv_streams.size());
  // H263 made channel 2 active, so the answer now comes from c2, which the refused SetOptions(0)
  // did not reach.
  EXPECT_EQ(VideoMediaChannel::OPT_CONFERENCE, channel_->GetOptions());
}

TEST_F(HybridChannelTest, EarlyPacketsAreDroppedThenDelivered) {
  // The length is given because the third byte is zero; as a C string the data would end after two
  // bytes.
  vesk_base::Buffer packet("\x80\x64\x00\x01", 4);
  {
    LogCapture log;
    // Neither double may see these packets, and the log must name RTP and RTCP separately.
    channel_->OnPacketReceived(&packet);
    channel_->OnRtcpReceived(&packet);
    EXPECT_TRUE(log.Contains("HybridVideoChannel: Eating early RTP packet"));
    EXPECT_TRUE(log.Contains("HybridVideoChannel: Eating early RTCP packet"));
    EXPECT_EQ("", EngineDoubles().Calls());
  }
  ASSERT_TRUE(channel_->SetSendCodecs({vp8_}));
  EngineDoubles().ClearCalls();
  channel_->OnPacketReceived(&packet);
  channel_->OnRtcpReceived(&packet);
  EXPECT_EQ("c1.rtp c1.rtcp", EngineDoubles().Calls());
}

TEST_F(HybridChannelTest, ActiveChannelsErrorsAreRepeated) {
  struct Listener : sig::has_slots<> {
    std::vector<uint32_t> ssrcs;
    void On(uint32_t ssrc, VideoMediaChannel::Error) { ssrcs.push_back(ssrc); }
  } listener;
  channel_->SignalMediaError.connect(&listener, &Listener::On);
  // Raised before the choice, when the hybrid channel is not yet connected to c1, so the listener
  // must hear only the 7 that follows.
  c1_->RaiseError(5);
  ASSERT_TRUE(channel_->SetSendCodecs({vp8_}));
  c1_->RaiseError(7);
  ASSERT_EQ(1u, listener.ssrcs.size());
  EXPECT_EQ(7u, listener.ssrcs[0]);
}

}  // namespace
}  // namespace phone
