/*
 * Runs the volume control interface against a real engine and a test audio device whose fields the
 * tests set and read directly. A first test covers calls before initialisation and on unknown
 * channels, a second the conversion between device and interface volumes, and a third panning,
 * scaling, mutes and levels. The fixture holds one interface reference for the length of a test.
 * Tests that steer the device call InitOnTestDevice before anything else.
 */
#include "morva/voice_engine/voe_volume_control_impl.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/voice_engine/testing/api_rows.h"
#include "morva/voice_engine/testing/test_audio_device.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voice_engine_defines.h"

namespace morva {
namespace {

class VoEVolumeControlTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so api_ has to stay above volume_: the
  // engine must exist before its interface is asked for.
  VoEVolumeControlTest() : volume_(VoEVolumeControl::GetInterface(api_.engine())) {}
  // Runs before the members are destroyed, so the reference goes back while api_ is still there.
  ~VoEVolumeControlTest() override { volume_->Release(); }

  // Init on a test device module.
  bool InitOnTestDevice() {
    // The fixture does not delete the device. It keeps the pointer so that tests can change the
    // device's fields after Init has been given it.
    device_ = voe_test::TestAudioDevice::Create(1);
    return device_ != nullptr && api_.base().Init(device_) == 0;
  }

  voe_test::ApiTestEngine api_;
  VoEVolumeControl* volume_;
  voe_test::TestAudioDevice* device_ = nullptr;
};

TEST_F(VoEVolumeControlTest, EveryRowNeedsInitAndItsChannel) {
  unsigned int u = 0;
  bool b = false;
  float f = 0, f2 = 0;
  VoEVolumeControl& v = *volume_;
  // The rows marked false are those whose function ignores the channel number. The others pass it
  // on to the call under test. The two pan calls are tried separately below.
  const std::vector<voe_test::ApiRow> rows = {
      {"SetSpeakerVolume", [&](int) { return v.SetSpeakerVolume(10); }, false},
      {"GetSpeakerVolume", [&](int) { return v.GetSpeakerVolume(u); }, false},
      {"SetSystemOutputMute", [&](int) { return v.SetSystemOutputMute(true); }, false},
      {"GetSystemOutputMute", [&](int) { return v.GetSystemOutputMute(b); }, false},
      {"SetMicVolume", [&](int) { return v.SetMicVolume(10); }, false},
      {"GetMicVolume", [&](int) { return v.GetMicVolume(u); }, false},
      {"SetInputMute", [&](int c) { return v.SetInputMute(c, true); }},
      {"GetInputMute", [&](int c) { return v.GetInputMute(c, b); }},
      {"SetSystemInputMute", [&](int) { return v.SetSystemInputMute(true); }, false},
      {"GetSystemInputMute", [&](int) { return v.GetSystemInputMute(b); }, false},
      {"GetSpeechInputLevel", [&](int) { return v.GetSpeechInputLevel(u); }, false},
      {"GetSpeechOutputLevel", [&](int c) { return v.GetSpeechOutputLevel(c, u); }},
      {"GetSpeechInputLevelFullRange", [&](int) { return v.GetSpeechInputLevelFullRange(u); },
       false},
      {"GetSpeechOutputLevelFullRange",
       [&](int c) { return v.GetSpeechOutputLevelFullRange(c, u); }},
      {"SetChannelOutputVolumeScaling",
       [&](int c) { return v.SetChannelOutputVolumeScaling(c, 1.0f); }},
      {"GetChannelOutputVolumeScaling",
       [&](int c) { return v.GetChannelOutputVolumeScaling(c, f); }},
  };
  EXPECT_EQ("", voe_test::ApiRowStateAndChannelFaults(api_.base(), rows));
  // The virtual speaker is stereo: the pan rows look the channel up.
  EXPECT_EQ(-1, v.SetOutputVolumePan(99, 0.5f, 0.5f));
  // The pan values of 0.5 are in range, so the lookup of channel 99 is the step that fails.
  EXPECT_EQ(VE_CHANNEL_NOT_FOUND, api_.LastError());
  EXPECT_EQ(-1, v.GetOutputVolumePan(99, f, f2));
  EXPECT_EQ(VE_CHANNEL_NOT_FOUND, api_.LastError());
}

TEST_F(VoEVolumeControlTest, DeviceVolumesOnTheInterfacesScale) {
  ASSERT_TRUE(InitOnTestDevice());
  struct SetCase {
    unsigned volume;
    // Signed and 64 bits wide, so that a row can hold -1 next to the device's unsigned values.
    int64_t max;
    int result;
    uint32_t device;
  };
  // With maximum 65535 one interface step is 257 device steps, so 128 becomes 128 * 257 = 32896.
  // The row with 256 is refused for its volume. The row with -1 has a valid volume and must fail
  // because of the device.
  const SetCase sets[] = {{256, 255, -1, 0},      {255, 255, 0, 255}, {255, 65535, 0, 65535},
                          {128, 65535, 0, 32896}, {0, 65535, 0, 0},   {10, -1, -1, 0}};
  for (const SetCase& c : sets) {
    SCOPED_TRACE(std::to_string(c.volume) + " of " + std::to_string(c.max));
    device_->max_speaker_volume = c.max;
    // Put back to 0 for each row, so a refused call that still wrote to the device would show.
    device_->speaker_volume = 0;
    EXPECT_EQ(c.result, volume_->SetSpeakerVolume(c.volume));
    EXPECT_EQ(c.device, device_->speaker_volume);
  }
  // Repeated outside the table because its last row fails for another reason and would leave a
  // different error behind.
  EXPECT_EQ(-1, volume_->SetSpeakerVolume(256));
  EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());

  struct GetCase {
    uint32_t device;
    int64_t max;
    unsigned speaker, mic;
  };
  // A device without a range reports 0 on the speaker side, the full
  // volume on the microphone side.
  const GetCase gets[] = {{32768, 65535, 128, 128},
                          {65535, 65535, 255, 255},
                          {0, 65535, 0, 0},
                          {7, 0, 0, 255},
                          {300, 255, 255, 255}};
  // Speaker and microphone get the same numbers, so one row shows where the two getters agree and
  // where they part.
  for (const GetCase& c : gets) {
    SCOPED_TRACE(std::to_string(c.device) + " of " + std::to_string(c.max));
    device_->max_speaker_volume = c.max;
    device_->speaker_volume = c.device;
    device_->max_microphone_volume = c.max;
    device_->microphone_volume = c.device;
    // 999 lies outside the interface's scale, so a getter that returns 0 without writing its
    // result is noticed.
    unsigned speaker = 999, mic = 999;
    ASSERT_EQ(0, volume_->GetSpeakerVolume(speaker));
    ASSERT_EQ(0, volume_->GetMicVolume(mic));
    if (c.device <= c.max) {
      EXPECT_EQ(c.speaker, speaker);
    }
    // The microphone side stops at 255: both 7 of 0 and 300 of 255 read as full volume.
    EXPECT_EQ(c.mic, mic);
  }

  // 255 on a boosted microphone keeps the boost.
  device_->max_microphone_volume = 255;
  device_->microphone_volume = 300;
  // Counting the calls shows that the device was not written to at all, which the volume alone
  // could not prove.
  const int calls = device_->set_microphone_volume_calls;
  EXPECT_EQ(0, volume_->SetMicVolume(255));
  EXPECT_EQ(calls, device_->set_microphone_volume_calls);
  EXPECT_EQ(300u, device_->microphone_volume);
  // Below 255 the boost is not protected: the device drops from 300 to 128.
  EXPECT_EQ(0, volume_->SetMicVolume(128));
  EXPECT_EQ(128u, device_->microphone_volume);
  EXPECT_EQ(-1, volume_->SetMicVolume(256));
  EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
}

TEST_F(VoEVolumeControlTest, PanningNeedsAStereoDevice) {
  ASSERT_TRUE(InitOnTestDevice());
  const int channel = api_.base().CreateChannel();
  ASSERT_GE(channel, 0);
  float left = 0, right = 0;
  // A mono device refuses before the values are looked at.
  device_->stereo_playout_available = false;
  // The left value is out of range on purpose, so the error code tells which of the two checks
  // came first.
  EXPECT_EQ(-1, volume_->SetOutputVolumePan(-1, 5.0f, 1.0f));
  EXPECT_EQ(VE_STEREO_PLAYOUT_UNSUPPORTED, api_.LastError());
  EXPECT_EQ(-1, volume_->GetOutputVolumePan(-1, left, right));
  EXPECT_EQ(VE_STEREO_PLAYOUT_UNSUPPORTED, api_.LastError());

  device_->stereo_playout_available = true;
  // One pair is too high on the left and the other too low on the right, so each side is tested by
  // itself.
  const float bad[][2] = {{1.1f, 0.0f}, {0.0f, -0.1f}};
  for (const auto& b : bad) {
    EXPECT_EQ(-1, volume_->SetOutputVolumePan(-1, b[0], b[1]));
    EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
  }
  // The same round trip goes once through the output mixer and once through the channel.
  for (int target : {-1, channel}) {
    ASSERT_EQ(0, volume_->SetOutputVolumePan(target, 0.5f, 1.0f));
    ASSERT_EQ(0, volume_->GetOutputVolumePan(target, left, right));
    EXPECT_FLOAT_EQ(0.5f, left);
    EXPECT_FLOAT_EQ(1.0f, right);
  }

  // Scaling 0.0..10.0.
  const float scalings[][2] = {{10.0f, 0}, {0.0f, 0}, {10.01f, -1}, {-0.1f, -1}};
  // The second number of a pair is the expected result: both limits pass, and the values just
  // outside them give -1.
  for (const auto& s : scalings) {
    EXPECT_EQ(s[1], volume_->SetChannelOutputVolumeScaling(channel, s[0])) << s[0];
  }
  float scaling = 0;
  ASSERT_EQ(0, volume_->GetChannelOutputVolumeScaling(channel, scaling));
  // 0.0 was the last scaling accepted, so the two refused values after it changed nothing.
  EXPECT_FLOAT_EQ(0.0f, scaling);

  // The engine-wide mute and the channel's.
  bool muted = false;
  ASSERT_EQ(0, volume_->SetInputMute(-1, true));
  ASSERT_EQ(0, volume_->GetInputMute(-1, muted));
  EXPECT_TRUE(muted);
  // The engine-wide mute is on at this point, yet the channel still reports its own state, which
  // is off.
  ASSERT_EQ(0, volume_->GetInputMute(channel, muted));
  EXPECT_FALSE(muted);
  ASSERT_EQ(0, volume_->SetInputMute(channel, true));
  ASSERT_EQ(0, volume_->GetInputMute(channel, muted));
  EXPECT_TRUE(muted);
  // Starts above 9, so the range check below fails if the level is not written.
  unsigned level = 99;
  EXPECT_EQ(0, volume_->GetSpeechInputLevel(level));
  EXPECT_LE(level, 9u);
  EXPECT_EQ(0, volume_->GetSpeechOutputLevelFullRange(-1, level));
  EXPECT_EQ(0, volume_->GetSpeechOutputLevel(channel, level));
}

}  // namespace
}  // namespace morva
