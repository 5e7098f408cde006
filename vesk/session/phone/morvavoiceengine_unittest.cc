/*
 * Drives the audio engine through its public methods and checks it by return values, by state read
 * back from the voice engine's own interfaces and by captured log text. Tests that need processing
 * or devices first call Init or get a channel from InitAndCreateChannel; the codec tests call
 * neither. Error tests invoke the observer callback directly with an engine channel number and a
 * code, then look at which media channels signal it. Several tests run their steps in sequence on
 * one engine, so later expectations depend on what earlier steps left behind.
 */
#include "vesk/session/phone/morvavoiceengine.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/rtp_rtcp/codecinst.h"
#include "morva/voice_engine/voe_audio_processing.h"
#include "morva/voice_engine/voe_hardware.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/session/phone/morvavoice_testutil.h"

namespace phone {
namespace {



// Adds nothing to the shared fixture; the separate type gives these tests a suite name of their
// own.
class MorvaVoiceEngineTest : public MorvaVoiceTest {};

TEST_F(MorvaVoiceEngineTest, CodecListFollowsThePreferenceTable) {
  // The log capture has to exist before the engine is constructed, because the list is built, and
  // unexpected codecs are reported, without any call to Init.
  MorvaLog logs;
  MorvaVoiceEngine engine;
  struct Row {
    const char* name;
    int clockrate;
    int channels;
    int id;
  };
  // The engine offers every row; its L16 and stereo G.711/G.722 have none.
  const Row kRows[] = {
      {"ISAC", 16000, 1, 103},  {"ISAC", 32000, 1, 104}, {"CELT", 32000, 1, 109},
      {"CELT", 32000, 2, 110},  {"speex", 16000, 1, 107}, {"G722", 16000, 1, 9},
      {"ILBC", 8000, 1, 102},   {"speex", 8000, 1, 108},  {"PCMU", 8000, 1, 0},
      {"PCMA", 8000, 1, 8},     {"CN", 32000, 1, 106},    {"CN", 16000, 1, 105},
      {"CN", 8000, 1, 13},      {"red", 8000, 1, 127},    {"telephone-event", 8000, 1, 126},
  };
  const std::vector<AudioCodec>& codecs = engine.audio_codecs();
  // Must be an ASSERT: the loop indexes kRows by the position in codecs, so a longer list would
  // read past the 15 rows.
  ASSERT_EQ(15u, codecs.size());
  for (size_t i = 0; i < codecs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kRows[i].name, codecs[i].name);
    EXPECT_EQ(kRows[i].clockrate, codecs[i].clockrate);
    EXPECT_EQ(kRows[i].channels, codecs[i].channels);
    EXPECT_EQ(kRows[i].id, codecs[i].id);
    // Preference counts down from the list size: index 0 gets 15 and index 14 gets 1, so list
    // order and preference always agree.
    EXPECT_EQ(15 - static_cast<int>(i), codecs[i].preference);
  }
  EXPECT_EQ(0, codecs[0].bitrate);  // ISAC adapts its rate
  EXPECT_EQ(0, codecs[1].bitrate);
  // Index 9 is PCMA: 8000 samples a second at 8 bits each make 64000.
  EXPECT_EQ(64000, codecs[9].bitrate);
  // Channel count is part of the match: PCMU at 8000 Hz is in the list as mono, yet its stereo
  // form is reported and left out.
  EXPECT_TRUE(logs.Has("Unexpected codec: PCMU/8000/2 (110)"));
  EXPECT_TRUE(logs.Has("Unexpected codec: G722/16000/2 (119)"));
  // L16 is dropped as well, but without a log line.
  EXPECT_FALSE(logs.Has("L16"));
}

TEST_F(MorvaVoiceEngineTest, FindMorvaCodecGivesTheEngineCodecWithOurIdAndRate) {
  morva::CodecInst inst;
  ASSERT_TRUE(engine_->FindMorvaCodec(AudioCodec(103, "ISAC", 16000, 0, 1, 0), &inst));
  EXPECT_EQ(103, inst.pltype);
  // A bitrate of 0 in the request leaves the rate open, which for ISAC becomes -1 in the engine's
  // record instead of 0.
  EXPECT_EQ(-1, inst.rate);  // adaptive
  // The name matches whatever its case, and the result carries the engine's spelling. The caller's
  // id and bitrate replace the engine's: 111 comes back although the list gives ISAC at 16000 the
  // id 103.
  ASSERT_TRUE(engine_->FindMorvaCodec(AudioCodec(111, "isac", 16000, 32000, 1, 0), &inst));
  EXPECT_EQ(111, inst.pltype);
  EXPECT_EQ(32000, inst.rate);
  EXPECT_STREQ("ISAC", inst.plname);
  // Payload id 0 is the static RTP number of PCMU, so it is enough for a match; clock rate and
  // channel count of 0 do not rule it out.
  ASSERT_TRUE(engine_->FindMorvaCodec(AudioCodec(0, "", 0, 0, 0, 0), &inst));
  EXPECT_STREQ("PCMU", inst.plname);
  // A null result pointer is allowed, which makes the call a plain test for support.
  EXPECT_TRUE(engine_->FindMorvaCodec(AudioCodec(9, "G722", 16000, 64000, 1, 0), nullptr));
  EXPECT_FALSE(engine_->FindMorvaCodec(AudioCodec(120, "opus", 48000, 0, 2, 0), nullptr));
  // A nonzero clock rate has to fit: CN exists at 8000, 16000 and 32000, so 12000 fails despite
  // the known name and the id 13.
  EXPECT_FALSE(engine_->FindMorvaCodec(AudioCodec(13, "CN", 12000, 0, 1, 0), nullptr));
}

TEST_F(MorvaVoiceEngineTest, InitAppliesEchoCancellationAndGainControlAndOptionsZeroTurnsThemOff) {
  ASSERT_TRUE(engine_->Init());
  EXPECT_EQ(3, engine_->GetCapabilities());
  morva::VoEAudioProcessing* apm = engine_->voe()->processing();
  bool on = false;
  morva::EcModes ec_mode;
  // The getters return 0 for success and hand the state back through their reference arguments, so
  // the ASSERT on the return value comes before any look at on.
  ASSERT_EQ(0, apm->GetEcStatus(on, ec_mode));
  EXPECT_TRUE(on);
  morva::AgcModes agc_mode;
  ASSERT_EQ(0, apm->GetAgcStatus(on, agc_mode));
  EXPECT_TRUE(on);

  ASSERT_TRUE(engine_->SetAudioOptions(0));
  ASSERT_EQ(0, apm->GetEcStatus(on, ec_mode));
  EXPECT_FALSE(on);
  ASSERT_EQ(0, apm->GetAgcStatus(on, agc_mode));
  EXPECT_FALSE(on);
  morva::NsModes ns_mode;
  ASSERT_EQ(0, apm->GetNsStatus(on, ns_mode));
  EXPECT_FALSE(on);
  EXPECT_FALSE(apm->IsHighPassFilterEnabled());
  EXPECT_FALSE(apm->IsStereoChannelSwappingEnabled());
  // Typing detection is not governed by the flags being zero: it stays on while the other features
  // go off.
  ASSERT_EQ(0, apm->GetTypingDetectionStatus(on));
  EXPECT_TRUE(on);
  // The options are stored with every one of these fields set explicitly, including the false ones
  // and a gain delta of 0.
  AudioOptions expected;
  expected.echo_cancellation.Set(false);
  expected.auto_gain_control.Set(false);
  expected.noise_suppression.Set(false);
  expected.highpass_filter.Set(false);
  expected.stereo_swapping.Set(false);
  expected.typing_detection.Set(true);
  expected.conference_mode.Set(false);
  expected.agc_delta_db.Set(0);
  EXPECT_TRUE(engine_->options() == expected);
  // Flags replace the earlier choice as a whole. 4 | 8 brings back noise suppression and the
  // high-pass filter, both of which the zero flags had switched off.
  EXPECT_TRUE(engine_->SetAudioOptions(4 | 8));
  ASSERT_EQ(0, apm->GetNsStatus(on, ns_mode));
  EXPECT_TRUE(on);
  EXPECT_TRUE(apm->IsHighPassFilterEnabled());
}

TEST_F(MorvaVoiceEngineTest, GainDeltasOutsideTheEngineRangeFail) {
  ASSERT_TRUE(engine_->Init());
  morva::AgcConfig config;
  ASSERT_EQ(0, engine_->voe()->processing()->GetAgcConfig(config));
  // The level that Init left in force is the base for the cases below. Deltas are subtracted from
  // this base and do not add up: after the accepted delta of 2, a delta of -40 still gives target
  // + 40, not target + 38.
  const int target = config.targetLeveldBOv;
  struct Case {
    int delta;
    int target;  // as the record's 16 bits hold it
    bool ok;
  };
  // The order matters, since the refused cases expect the delta of 2 from the second case to be
  // still stored. In the third, target - (target + 10) is -10, which 16 unsigned bits hold as
  // 65526; the fourth does not wrap but is still out of range.
  const Case kCases[] = {{0, target, true},
                         {2, target - 2, true},
                         {target + 10, 65536 - 10, false},  // wraps, the engine refuses
                         {-40, target + 40, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.delta);
    MorvaLog logs;
    AudioOptions overrides;
    overrides.agc_delta_db.Set(c.delta);
    EXPECT_EQ(c.ok, engine_->SetOptionOverrides(overrides));
    // The intended change is logged before the engine is asked, so this line appears for refused
    // deltas too.
    EXPECT_TRUE(logs.Has("dB to -" + std::to_string(c.target) + "dB"));
    EXPECT_EQ(!c.ok, logs.Has("SetAgcConfig(" + std::to_string(c.target) + ") failed, err="));
    ASSERT_EQ(0, engine_->voe()->processing()->GetAgcConfig(config));
    if (c.ok) {
      EXPECT_EQ(c.target, config.targetLeveldBOv);
    }
    // A refused delta keeps the overrides in force.
    int stored = 0;
    ASSERT_TRUE(engine_->option_overrides().agc_delta_db.Get(&stored));
    EXPECT_EQ(c.ok ? c.delta : 2, stored);
  }
  EXPECT_TRUE(engine_->ClearOptionOverrides());
  EXPECT_FALSE(engine_->option_overrides().agc_delta_db.IsSet());
}

TEST_F(MorvaVoiceEngineTest, OverridesFollowTheMicrophone) {
  MorvaTestNetwork& network = *NewNetwork();
  MorvaVoiceMediaChannel* channel = InitAndCreateChannel(&network);
  ASSERT_NE(nullptr, channel);
  AudioOptions options;
  options.noise_suppression.Set(true);
  ASSERT_TRUE(channel->SetOptions(options));
  // Options given to an idle channel stay with that channel; the engine's overrides are untouched
  // until it sends.
  EXPECT_FALSE(engine_->option_overrides().noise_suppression.IsSet());
  StreamParams stream = StreamParams::CreateLegacy(1111);
  ASSERT_TRUE(channel->AddSendStream(stream));
  ASSERT_TRUE(channel->SetSend(SEND_MICROPHONE));
  // Starting the microphone pushes the channel's options into the engine as overrides, and
  // stopping it below clears them again.
  EXPECT_TRUE(engine_->option_overrides() == options);
  ASSERT_TRUE(channel->SetSend(SEND_NOTHING));
  EXPECT_TRUE(engine_->option_overrides() == AudioOptions());
}

TEST_F(MorvaVoiceEngineTest, DevicesByPrefixWithEveryChannelResumed) {
  MorvaTestNetwork& network = *NewNetwork();
  MorvaVoiceMediaChannel* channel = InitAndCreateChannel(&network);
  ASSERT_NE(nullptr, channel);
  ASSERT_TRUE(channel->AddSendStream(StreamParams::CreateLegacy(1111)));
  ASSERT_TRUE(channel->SetSend(SEND_MICROPHONE));
  ASSERT_TRUE(channel->SetPlayout(true));

  char mic[128] = {}, spk[128] = {}, guid[128] = {};
  ASSERT_EQ(0, engine_->voe()->hw()->GetRecordingDeviceName(0, mic, guid));
  ASSERT_EQ(0, engine_->voe()->hw()->GetPlayoutDeviceName(0, spk, guid));
  {
    // The engine's names may be cut short: a leading part matches.
    MorvaLog logs;
    // The match runs one way: the engine's name must be a leading part of the requested one, as
    // "Mic" is of "Mic (2- USB Audio)".
    const Device in(std::string(mic) + " (2- USB Audio)", "0");
    const Device out(std::string(spk) + " extra", "0");
    EXPECT_TRUE(engine_->SetDevices(&in, &out));
    EXPECT_TRUE(logs.Has("Set microphone to (id=0 name=" + in.name + ")"));
  }
  {
    MorvaLog logs;
    const Device out(spk, "0");
    EXPECT_TRUE(engine_->SetDevices(nullptr, &out));
    // A null device selects the default one, which is logged with id -1.
    EXPECT_TRUE(logs.Has("Setting microphone to (id=-1, name=Default device)"));
  }
  {
    MorvaLog logs;
    const Device in(std::string(mic).substr(0, 3), "0");  // shorter than the engine's name
    // Both names are bad here on purpose: a failed microphone lookup does not stop the speaker
    // lookup, so both failures are logged.
    const Device out("No such speaker", "1");
    EXPECT_FALSE(engine_->SetDevices(&in, &out));
    EXPECT_TRUE(logs.Has("VoiceEngine cannot find device: " + in.name));
    EXPECT_TRUE(logs.Has("Failed to find VoiceEngine device id for No such speaker"));
  }
  // Checked after the failed switch as well as the two good ones: the channel must still send and
  // play, whatever SetDevices returned.
  EXPECT_EQ(SEND_MICROPHONE, channel->send());
  EXPECT_TRUE(channel->playout());
}

TEST_F(MorvaVoiceEngineTest, EngineErrorsMapToMediaErrors) {
  struct Case {
    int code;
    VoiceMediaChannel::Error error;
  };
  // The casts pin the numeric values of the media errors. Several engine codes share one error:
  // 8098 and 10019 both give 203, the playout runtime error, and 8099 and 10020 both give 105, the
  // recording one. The last two rows fall through to ERROR_OTHER.
  const Case kCases[] = {
      {0, VoiceMediaChannel::ERROR_NONE},        {8098, VoiceMediaChannel::Error(203)},
      {10019, VoiceMediaChannel::Error(203)},    {8099, VoiceMediaChannel::Error(105)},
      {10020, VoiceMediaChannel::Error(105)},    {8107, VoiceMediaChannel::Error(108)},
      {8108, VoiceMediaChannel::Error(103)},     {9002, VoiceMediaChannel::Error(100)},
      {9004, VoiceMediaChannel::Error(100)},     {9006, VoiceMediaChannel::Error(100)},
      {10012, VoiceMediaChannel::Error(100)},    {9003, VoiceMediaChannel::Error(200)},
      {9005, VoiceMediaChannel::Error(200)},     {9007, VoiceMediaChannel::Error(200)},
      {10029, VoiceMediaChannel::Error(200)},    {10023, VoiceMediaChannel::Error(104)},
      {8026, VoiceMediaChannel::ERROR_OTHER},    {-1, VoiceMediaChannel::ERROR_OTHER},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.error, MorvaErrorToChannelError(c.code)) << c.code;
}

// Keeps each (ssrc, error) pair in order of arrival, so a test can check how often an error was
// delivered as well as its content. The has_slots base is what allows a signal to connect to it.
class MorvaErrorReceiver : public sig::has_slots<> {
 public:
  void OnError(uint32_t ssrc, VoiceMediaChannel::Error error) {
    errors.push_back({ssrc, error});
  }
  std::vector<std::pair<uint32_t, VoiceMediaChannel::Error>> errors;
};

TEST_F(MorvaVoiceEngineTest, AnEngineErrorReachesTheChannelThatOwnsTheEngineChannel) {
  MorvaVoiceMediaChannel* channel = InitAndCreateChannel();
  ASSERT_NE(nullptr, channel);
  ASSERT_TRUE(channel->AddSendStream(StreamParams::CreateLegacy(1111)));
  MorvaErrorReceiver receiver;
  channel->SignalMediaError.connect(&receiver, &MorvaErrorReceiver::OnError);
  // The callback gets an engine channel number; the owner is found by it, and the error goes out
  // with the ssrc of the send stream, 1111.
  engine_->CallbackOnError(channel->voe_channel(), 8098);
  ASSERT_EQ(1u, receiver.errors.size());
  EXPECT_EQ(1111u, receiver.errors[0].first);
  EXPECT_EQ(VoiceMediaChannel::ERROR_PLAY_RUNTIME_ERROR, receiver.errors[0].second);
  MorvaLog logs;
  // No channel owns 77, so the error is only logged and the receiver's count stays at 1.
  engine_->CallbackOnError(77, 9002);
  EXPECT_EQ(1u, receiver.errors.size());
  EXPECT_TRUE(logs.Has("VoiceEngine channel 77 could not be found in channel list"));
}

TEST_F(MorvaVoiceEngineTest, AnEngineWideErrorReachesEveryChannelThatSends) {
  // Two calls at once, both sending, and one that does not send.
  MorvaVoiceMediaChannel* first = InitAndCreateChannel();
  MorvaVoiceMediaChannel* second = CreateChannel();
  MorvaVoiceMediaChannel* quiet = CreateChannel();
  ASSERT_TRUE(first && second && quiet);
  MorvaErrorReceiver receivers[3];
  MorvaVoiceMediaChannel* channels[3] = {first, second, quiet};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(channels[i]->AddSendStream(StreamParams::CreateLegacy(1111 + i)));
    channels[i]->SignalMediaError.connect(&receivers[i], &MorvaErrorReceiver::OnError);
  }
  ASSERT_TRUE(first->SetSend(SEND_MICROPHONE));
  ASSERT_TRUE(second->SetSend(SEND_MICROPHONE));
  // Channel -1 stands for the engine as a whole. The error goes to each sending channel with ssrc
  // 0, as no single stream is to blame, and the channel that has a send stream but is not sending
  // hears nothing.
  engine_->CallbackOnError(-1, 10020);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(1u, receivers[i].errors.size()) << i;
    EXPECT_EQ(0u, receivers[i].errors[0].first);
    EXPECT_EQ(VoiceMediaChannel::ERROR_REC_RUNTIME_ERROR, receivers[i].errors[0].second);
  }
  EXPECT_TRUE(receivers[2].errors.empty());
  // With nothing sending, nobody claims it.
  ASSERT_TRUE(first->SetSend(SEND_NOTHING));
  ASSERT_TRUE(second->SetSend(SEND_NOTHING));
  MorvaLog logs;
  // Who is told depends on the sending state at the time of the callback. With no sender left, -1
  // ends in the same log line as an unknown channel number.
  engine_->CallbackOnError(-1, 10019);
  EXPECT_EQ(1u, receivers[0].errors.size());
  EXPECT_TRUE(logs.Has("VoiceEngine channel -1 could not be found in channel list"));
}

TEST_F(MorvaVoiceEngineTest, VolumeDelayOffsetAndLocalMonitor) {
  ASSERT_TRUE(engine_->Init());
  ASSERT_TRUE(engine_->SetOutputVolume(200));
  int level = -1;
  ASSERT_TRUE(engine_->GetOutputVolume(&level));
  // The level read back may differ from the one set by up to 2.
  EXPECT_NEAR(200, level, 2);
  EXPECT_FALSE(engine_->SetOutputVolume(256));
  EXPECT_TRUE(engine_->SetDelayOffset(30));
  EXPECT_GE(engine_->GetInputLevel(), 0);
  EXPECT_TRUE(engine_->SetLocalMonitor(true));
  // Steps the devices while the monitor is on, so that switching it off is tested after it has
  // been in use.
  devices_.Step(5);
  EXPECT_TRUE(engine_->SetLocalMonitor(false));
}

}  // namespace
}  // namespace phone
