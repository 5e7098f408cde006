/*
 * Drives a voice channel over a fake media channel, a null engine and a recording session, then
 * checks what reached the fake and which signals came back. One thread is given to both the
 * channel and the session, so direct calls can be checked as soon as they return, while posted
 * messages and timers wait until Pump runs the queue. The fixture creates and initialises the
 * channel; the tests add contents, writability, packets or errors as they need them. Network state
 * and incoming packets are injected through the recorded transport channels.
 */
#include "vesk/session/phone/voicechannel.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/recordingimplchannel_testutil.h"
#include "vesk/session/phone/recordingsession_testutil.h"
#include "vesk/session/phone/fakevoicemediachannel_testutil.h"
#include "vesk/session/phone/nullmediaengine_testutil.h"

namespace phone {
namespace {

using vesk_base::testing_util::LogCapture;

class FakeEngine : public NullMediaEngine {
 public:
  // Differs from the output level of 5 expected from the fake media channel, so the audio monitor
  // test can tell the two levels apart.
  int GetInputLevel() override { return 9; }
};

// The fixture receives the channel's signals itself, hence has_slots. Its slots just record, so a
// test can check both how many signals came and at what point.
class VoiceChannelTest : public ::testing::Test, public sig::has_slots<> {
 public:
  void OnError(VoiceChannel*, uint32_t ssrc, VoiceMediaChannel::Error e) {
    errors.emplace_back(ssrc, e);
  }
  void OnTimeout(VoiceChannel*) { ++timeouts; }
  void OnAudio(VoiceChannel*, const AudioInfo& info) { audio.push_back(info); }

 protected:
  VoiceChannelTest()
      : thread_(vesk_base::Thread::Current()), session_(thread_, true) {
    media_ = new FakeVoiceMediaChannel();
    channel_ = std::make_unique<VoiceChannel>(thread_, &engine_, media_,
                                              &session_, "audio", true);
    channel_->SignalMediaError.connect(this, &VoiceChannelTest::OnError);
    channel_->SignalEarlyMediaTimeout.connect(this,
                                              &VoiceChannelTest::OnTimeout);
    channel_->SignalAudioMonitor.connect(this, &VoiceChannelTest::OnAudio);
  }
  // Init is checked here and not in the constructor because a failing ASSERT_TRUE returns from its
  // function, which a constructor does not allow.
  void SetUp() override {
    ASSERT_TRUE(channel_->Init());
    session_.GetTransportProxy("audio")->CompleteNegotiation();
  }
  // Component 1 carries RTP and component 2 RTCP. It indexes the first transport the session made,
  // so it is meant for test bodies, after SetUp.
  p2p::RecordingImplChannel* impl(int c) { return session_.made[0]->channel(c); }
  void Writable() {
    impl(1)->set_writable(true);
    impl(2)->set_writable(true);
  }
  // Local offer and remote answer share one PCMU codec but carry different streams, SSRC 10 here
  // and 20 on the far side, so a test can tell which description a stream in the fake came from.
  void ApplyContents() {
    local_.AddCodec(AudioCodec(0, "PCMU", 8000, 64000, 1, 0));
    local_.AddLegacyStream(10);
    remote_ = local_;
    remote_.mutable_streams()[0].ssrcs = {20};
    ASSERT_TRUE(channel_->SetLocalContent(&local_, CA_OFFER));
    ASSERT_TRUE(channel_->SetRemoteContent(&remote_, CA_ANSWER));
  }
  // Runs what is ready (a pass may stop early when the clock ticks), then
  // whatever comes due within |ms|.
  void Pump(int ms = 0) {
    for (int i = 0; i < 100; ++i) thread_->ProcessMessages(0);
    // The clock starts after the zero-wait passes, so |ms| is time on top of them. Each later pass
    // waits up to 10 ms, so the total can run slightly over; tests leave margins for that.
    uint32_t start = vesk_base::Time();
    while (vesk_base::TimeDiff(vesk_base::Time(), start) < ms) {
      thread_->ProcessMessages(10);
    }
  }

  vesk_base::Thread* thread_;
  // The engine and session are declared before the channel, which holds pointers to them, so they
  // are destroyed after it.
  FakeEngine engine_;
  RecordingSession session_;
  // Kept so that tests can read and steer the fake after it was handed to the channel; the fixture
  // does not delete it.
  FakeVoiceMediaChannel* media_;
  std::unique_ptr<VoiceChannel> channel_;
  AudioContentDescription local_, remote_;
  std::vector<std::pair<uint32_t, VoiceMediaChannel::Error>> errors;
  std::vector<AudioInfo> audio;
  int timeouts = 0;
};

TEST_F(VoiceChannelTest, StateFollowsEnableDirectionAndWritability) {
  LogCapture log;
  ApplyContents();
  EXPECT_EQ(1u, media_->recv_codecs.size());
  EXPECT_EQ(1u, media_->send_codecs.size());
  ASSERT_EQ(1u, media_->send_streams.size());
  EXPECT_EQ(10u, media_->send_streams[0].first_ssrc());
  // With contents applied, enabling is enough for playout, but sending also waits for the
  // transport to become writable.
  channel_->Enable(true);
  EXPECT_TRUE(media_->playout);
  EXPECT_EQ(SEND_NOTHING, media_->send);  // never writable yet
  Writable();
  EXPECT_EQ(SEND_MICROPHONE, media_->send);
  EXPECT_TRUE(log.Contains("Changing voice state, recv=1 send=1"));
  // Writability lost: still sending, as it was once writable.
  impl(1)->set_writable(false);
  EXPECT_FALSE(channel_->writable());
  EXPECT_EQ(SEND_MICROPHONE, media_->send);
  channel_->Enable(false);
  EXPECT_FALSE(media_->playout);
  EXPECT_TRUE(log.Contains("Changing voice state, recv=0 send=0"));
}

// Steps through the combinations: neither condition met, enabled but not writable, both, then
// writable but disabled. Only the third press succeeds, so the fake must hold digit 5 and not the
// refused 6.
TEST_F(VoiceChannelTest, DtmfOnlyWhenEnabledAndWritable) {
  EXPECT_FALSE(channel_->PressDTMF(5, true));
  channel_->Enable(true);
  EXPECT_FALSE(channel_->PressDTMF(5, true));
  Writable();
  EXPECT_TRUE(channel_->PressDTMF(5, true));
  channel_->Enable(false);
  EXPECT_FALSE(channel_->PressDTMF(6, true));
  EXPECT_EQ(std::vector<int>{5}, media_->dtmf);
}

TEST_F(VoiceChannelTest, RingbackScalingAndOptions) {
  LogCapture log;
  // The length is 4, without the terminating null, and the fake must hold exactly those bytes.
  EXPECT_TRUE(channel_->SetRingbackTone("tone", 4));
  EXPECT_EQ("tone", media_->ringback);
  EXPECT_TRUE(channel_->PlayRingbackTone(0, true, true));
  EXPECT_TRUE(log.Contains("Playing ringback tone, loop=1"));
  EXPECT_TRUE(channel_->PlayRingbackTone(0, false, false));
  EXPECT_TRUE(log.Contains("Stopping ringback tone"));
  EXPECT_FALSE(media_->ringback_playing);
  EXPECT_TRUE(channel_->SetOutputScaling(1, 0.25, 0.5));
  EXPECT_EQ(0.5, media_->scale_right);

  // Conference mode and the AGC offset come from the remote description;
  // an update leaves the options alone.
  local_.AddCodec(AudioCodec(0, "PCMU", 8000, 64000, 1, 0));
  ASSERT_TRUE(channel_->SetLocalContent(&local_, CA_OFFER));
  remote_.AddCodec(AudioCodec(0, "PCMU", 8000, 64000, 1, 0));
  remote_.set_conference_mode(true);
  remote_.set_agc_minus_10db(true);
  ASSERT_TRUE(channel_->SetRemoteContent(&remote_, CA_ANSWER));
  bool conference = false;
  int32_t agc = 0;
  EXPECT_TRUE(media_->options.conference_mode.Get(&conference));
  EXPECT_TRUE(conference);
  EXPECT_TRUE(media_->options.agc_delta_db.Get(&agc));
  EXPECT_EQ(-10, agc);
  AudioContentDescription plain;
  plain.AddCodec(AudioCodec(0, "PCMU", 8000, 64000, 1, 0));
  // The options are seeded by hand with conference mode set and the AGC offset unset. The update's
  // description asks for neither, so finding both fields in that same state shows that the update
  // did not replace them.
  media_->options = AudioOptions();
  media_->options.conference_mode.Set(true);
  ASSERT_TRUE(channel_->SetRemoteContent(&plain, CA_UPDATE));
  EXPECT_TRUE(media_->options.conference_mode.IsSet());
  EXPECT_FALSE(media_->options.agc_delta_db.IsSet());
}

TEST_F(VoiceChannelTest, SrtpErrorsBecomeMediaErrorsOnTheSignallingThread) {
  SrtpFilter* filter = channel_->srtp_filter();
  // The filter's signal is fired directly, with no packets involved. UNPROTECT errors concern
  // received audio and map to the PLAY codes, PROTECT errors concern sent audio and map to the REC
  // codes. The distinct SSRCs 1 to 5 keep the sources apart.
  filter->SignalSrtpError(1, SrtpFilter::UNPROTECT, SrtpFilter::ERROR_REPLAY);
  filter->SignalSrtpError(2, SrtpFilter::UNPROTECT, SrtpFilter::ERROR_AUTH);
  filter->SignalSrtpError(3, SrtpFilter::UNPROTECT, SrtpFilter::ERROR_FAIL);
  filter->SignalSrtpError(4, SrtpFilter::PROTECT, SrtpFilter::ERROR_AUTH);
  filter->SignalSrtpError(5, SrtpFilter::PROTECT, SrtpFilter::ERROR_FAIL);
  // A failing playout reports the engine's last error, also posted.
  media_->fail_playout = true;
  channel_->Enable(true);
  // Still empty because errors are posted and not delivered inside the call that raised them; Pump
  // then delivers them in the order they were raised.
  EXPECT_TRUE(errors.empty());
  Pump();
  ASSERT_EQ(6u, errors.size());
  EXPECT_EQ(VoiceMediaChannel::ERROR_PLAY_SRTP_REPLAY, errors[0].second);
  EXPECT_EQ(VoiceMediaChannel::ERROR_PLAY_SRTP_AUTH_FAILED, errors[1].second);
  EXPECT_EQ(VoiceMediaChannel::ERROR_PLAY_SRTP_ERROR, errors[2].second);
  EXPECT_EQ(VoiceMediaChannel::ERROR_REC_SRTP_AUTH_FAILED, errors[3].second);
  EXPECT_EQ(VoiceMediaChannel::ERROR_REC_SRTP_ERROR, errors[4].second);
  // The sixth entry is the playout failure, recognised by SSRC 99, which none of the filter errors
  // above used.
  EXPECT_EQ(99u, errors[5].first);
}

TEST_F(VoiceChannelTest, EarlyMediaTimeout) {
  channel_->SetEarlyMedia(true);
  // The timeout is 1000 ms: after 700 ms nothing may have fired, and 500 ms more brings the total
  // to at least 1200 ms, past the limit.
  Pump(700);
  EXPECT_EQ(0, timeouts);
  Pump(500);
  EXPECT_EQ(1, timeouts);
  // RTCP does not count; the first RTP does, even when it is dropped.
  const char rtcp[8] = {'\x80', '\xC9', 0, 1, 0, 0, 0, 5};
  impl(2)->SignalReadPacket(impl(2), rtcp, sizeof(rtcp), 0);
  EXPECT_FALSE(channel_->received_media());
  // Eleven bytes, one short of the fixed RTP header, so the packet is dropped, yet its arrival
  // still counts as received media. The wait of 1200 ms below would otherwise bring a second
  // timeout.
  const char rtp[11] = {'\x80', 0};
  impl(1)->SignalReadPacket(impl(1), rtp, sizeof(rtp), 0);
  EXPECT_TRUE(channel_->received_media());
  channel_->SetEarlyMedia(true);
  Pump(1200);
  EXPECT_EQ(1, timeouts);
}

TEST_F(VoiceChannelTest, AudioMonitorReadsTheLevels) {
  channel_->StartAudioMonitor(100);
  Pump(450);
  channel_->StopAudioMonitor();
  // A 100 ms period over 450 ms could give about four updates; asking for two tolerates a slow
  // machine.
  ASSERT_GE(audio.size(), 2u);
  EXPECT_EQ(9, audio[0].input_level);
  EXPECT_EQ(5, audio[0].output_level);
  ASSERT_EQ(1u, audio[0].active_streams.size());
  EXPECT_EQ(7u, audio[0].active_streams[0].first);
}

TEST_F(VoiceChannelTest, TypingMonitorMutesAndUnmutes) {
  TypingMonitorOptions options;
  // The four values besides the mute timeout are all different, so the check on typing_params
  // proves that they reach the media channel in the right order. The mute timeout is not among
  // them; it stays with the monitor.
  options.mute_timeout = 2000;
  options.time_window = 1;
  options.cost_per_typing = 2;
  options.reporting_threshold = 3;
  options.penalty_decay = 4;
  channel_->StartTypingMonitor(options);
  TypingMonitorOptions other;
  other.mute_timeout = 5;
  channel_->StartTypingMonitor(other);  // the first one stays
  TypingMonitor* monitor = channel_->typing_monitor();
  EXPECT_EQ(2000, monitor->options().mute_timeout);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), media_->typing_params);

  // An unrelated media error must not mute; the typing-noise error below must.
  media_->SignalMediaError(0, VoiceMediaChannel::ERROR_OTHER);
  EXPECT_FALSE(channel_->muted());
  LogCapture log;
  media_->SignalMediaError(0, VoiceMediaChannel::ERROR_REC_TYPING_NOISE_DETECTED);
  EXPECT_TRUE(channel_->muted());
  EXPECT_TRUE(log.Contains("Muted for 2000ms."));
  EXPECT_TRUE(monitor->unmute_pending());

  struct Case {
    int silent;
    bool still_muted;
    const char* line;
  } cases[] = {
      {100, true, "silent for 100ms, check again in 1900ms."},
      {1800, false, "silent for 1800ms, unmuting."},
  };
  // The order matters, since the first case has to leave the channel muted for the second. With a
  // 2000 ms mute timeout, 100 ms of silence leaves 1900 ms to wait, while 1800 ms already counts
  // as quiet enough to unmute.
  for (const Case& c : cases) {
    media_->time_since_typing = c.silent;
    vesk_base::Message check;
    check.id = 0;
    // The check is delivered by hand, so the test need not wait out the 2000 ms delay.
    monitor->OnMessage(&check);
    EXPECT_EQ(c.still_muted, channel_->muted()) << c.silent;
    EXPECT_TRUE(log.Contains(c.line)) << c.line;
  }
  EXPECT_FALSE(monitor->unmute_pending());

  // Unknown typing time unmutes at the first check.
  media_->SignalMediaError(0, VoiceMediaChannel::ERROR_REC_TYPING_NOISE_DETECTED);
  media_->time_since_typing = -1;
  vesk_base::Message check;
  check.id = 0;
  monitor->OnMessage(&check);
  EXPECT_FALSE(channel_->muted());

  // A user's mute while an unmute is pending stays.
  media_->SignalMediaError(0, VoiceMediaChannel::ERROR_REC_TYPING_NOISE_DETECTED);
  // Unmuting and muting again stands for the user taking control of the mute. The pending check
  // has to go, or it would later undo the user's mute.
  channel_->Mute(false);
  channel_->Mute(true);
  EXPECT_TRUE(channel_->muted());
  vesk_base::MessageList pending;
  thread_->Clear(monitor, 0, &pending);
  EXPECT_TRUE(pending.empty());  // the check was removed
}

}  // namespace
}  // namespace phone
