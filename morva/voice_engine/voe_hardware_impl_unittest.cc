/*
 * Tests the hardware interface against a real engine object, mostly on emulated endpoints
 * described by a JSON fixture. The cases cover the state rules around Init, the device lists,
 * changing devices while a call runs, and the mapping of the recording channel. Expected results
 * are read from return values and the last error, and also from the trace, the module's state and
 * the memory sinks that collect playout.
 */
#include "morva/voice_engine/voe_hardware_impl.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_device/audiodevicemodule.h"
#include "morva/voice_engine/testing/api_rows.h"
#include "morva/voice_engine/testing/test_audio_device.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {
namespace {

// Two speakers and a microphone, 10 ms periods.
const char kHardwareTestFixture[] = R"({"endpoints": [
  {"id": "spk", "name": "Speakers", "flow": "render", "rate": 48000, "channels": 2,
   "period_ms": 10, "buffer_ms": 10, "latency_ms": 0, "sink": {"type": "memory"}},
  {"id": "spk2", "name": "Headset", "flow": "render", "rate": 48000, "channels": 2,
   "period_ms": 10, "buffer_ms": 10, "latency_ms": 0, "sink": {"type": "memory"}},
  {"id": "mic", "name": "Microphone", "flow": "capture", "rate": 48000, "channels": 1,
   "period_ms": 10, "buffer_ms": 10, "latency_ms": 0,
   "source": {"type": "tone", "hz": 1000, "dbfs": -6}}]})";

// |api_| is declared before |hw_| because the constructor needs the engine to obtain the
// interface. The destructor body runs before the members go, so the reference is given back while
// the engine still exists.
class VoEHardwareTest : public ::testing::Test {
 protected:
  VoEHardwareTest() : hw_(VoEHardware::GetInterface(api_.engine())) {}
  ~VoEHardwareTest() override { hw_->Release(); }

  // Dereferences the engine's module, so it may be used only once the engine has one, as after
  // Init.
  AudioDeviceModule& adm() { return *api_.impl().audio_device(); }

  voe_test::ApiTestEngine api_{kHardwareTestFixture};
  VoEHardware* hw_;
};

// Runs the calls that demand Init through a shared helper, which returns an empty string when it
// finds nothing wrong. The lambdas ignore their int because hardware calls name no channel, and
// BuiltInAECIsEnabled is mapped to 0 or -1 to look like the others. The layer calls and
// GetLoudspeakerStatus do not test for initialization, so they are checked separately.
TEST_F(VoEHardwareTest, EveryRowNeedsInit) {
  int n = 0;
  bool b = false;
  char name[128], guid[128];
  VoEHardware& h = *hw_;
  const std::vector<voe_test::ApiRow> rows = {
      {"GetNumOfRecordingDevices", [&](int) { return h.GetNumOfRecordingDevices(n); }, false},
      {"GetNumOfPlayoutDevices", [&](int) { return h.GetNumOfPlayoutDevices(n); }, false},
      {"GetRecordingDeviceName", [&](int) { return h.GetRecordingDeviceName(0, name, guid); },
       false},
      {"GetPlayoutDeviceName", [&](int) { return h.GetPlayoutDeviceName(0, name, guid); }, false},
      {"GetRecordingDeviceStatus", [&](int) { return h.GetRecordingDeviceStatus(b); }, false},
      {"GetPlayoutDeviceStatus", [&](int) { return h.GetPlayoutDeviceStatus(b); }, false},
      {"SetRecordingDevice", [&](int) { return h.SetRecordingDevice(0); }, false},
      {"SetPlayoutDevice", [&](int) { return h.SetPlayoutDevice(0); }, false},
      {"GetCPULoad", [&](int) { return h.GetCPULoad(n); }, false},
      {"GetSystemCPULoad", [&](int) { return h.GetSystemCPULoad(n); }, false},
      {"ResetAudioDevice", [&](int) { return h.ResetAudioDevice(); }, false},
      {"AudioDeviceControl", [&](int) { return h.AudioDeviceControl(1, 2, 3); }, false},
      {"SetLoudspeakerStatus", [&](int) { return h.SetLoudspeakerStatus(true); }, false},
      {"EnableBuiltInAEC", [&](int) { return h.EnableBuiltInAEC(true); }, false},
      {"BuiltInAECIsEnabled", [&](int) { return h.BuiltInAECIsEnabled() ? 0 : -1; }, false},
  };
  // The layer is chosen before Init; other values than 1..4 store 0.
  int layer = -1;
  ASSERT_EQ(0, h.SetAudioDeviceLayer(7));
  ASSERT_EQ(0, h.GetAudioDeviceLayer(layer));
  EXPECT_EQ(0, layer);
  // An accepted layer must come back unchanged, and being set after the 7 it also shows that a
  // later choice replaces an earlier one.
  ASSERT_EQ(0, h.SetAudioDeviceLayer(kWindowsCoreAudio));
  ASSERT_EQ(0, h.GetAudioDeviceLayer(layer));
  EXPECT_EQ(kWindowsCoreAudio, layer);
  EXPECT_EQ(-1, h.GetLoudspeakerStatus(b));
  EXPECT_EQ(VE_FUNCTION_NOT_SUPPORTED, api_.LastError());
  // The helper leaves the engine initialized, which the refusal of SetAudioDeviceLayer below
  // depends on.
  EXPECT_EQ("", voe_test::ApiRowStateAndChannelFaults(api_.base(), rows));
  // Emptied so that messages from the rows do not satisfy the search at the end.
  api_.trace().Clear();
  EXPECT_EQ(-1, h.SetAudioDeviceLayer(kWindowsWaveAudio));
  EXPECT_EQ(VE_ALREADY_INITIALIZED, api_.LastError());
  EXPECT_EQ(-1, h.ResetAudioDevice());
  EXPECT_EQ(VE_FUNCTION_NOT_SUPPORTED, api_.LastError());
  EXPECT_TRUE(api_.Recorded("  no support for resetting sound device"));
}

// Counts and positions follow the fixture: two render endpoints and one capture endpoint, with
// "Headset" second and therefore at index 1.
TEST_F(VoEHardwareTest, DeviceListsAndNames) {
  ASSERT_TRUE(api_.Init());
  int count = 0;
  ASSERT_EQ(0, hw_->GetNumOfPlayoutDevices(count));
  EXPECT_EQ(2, count);
  ASSERT_EQ(0, hw_->GetNumOfRecordingDevices(count));
  EXPECT_EQ(1, count);
  char name[128] = {}, guid[128] = {};
  ASSERT_EQ(0, hw_->GetPlayoutDeviceName(1, name, guid));
  EXPECT_NE(nullptr, std::strstr(name, "Headset")) << name;
  // Removes the headset's name, so the next check sees only what the recording call wrote.
  std::memset(name, 0, sizeof(name));
  // A null GUID buffer is allowed, while a null name buffer is refused below.
  ASSERT_EQ(0, hw_->GetRecordingDeviceName(0, name, nullptr));
  EXPECT_NE(nullptr, std::strstr(name, "Microphone")) << name;
  EXPECT_EQ(-1, hw_->GetPlayoutDeviceName(0, nullptr, guid));
  EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
  // The fixture has a single microphone, so position 5 does not exist.
  EXPECT_EQ(-1, hw_->GetRecordingDeviceName(5, name, guid));
  EXPECT_EQ(VE_DEVICE_NAME_FAILED, api_.LastError());
  bool available = false;
  ASSERT_EQ(0, hw_->GetPlayoutDeviceStatus(available));
  EXPECT_TRUE(available);
  int layer = -1;
  ASSERT_EQ(0, hw_->GetAudioDeviceLayer(layer));
  // With a module present this is the layer it reports, not the stored choice.
  EXPECT_EQ(kWindowsCoreAudio, layer);
}

// Needs both directions running first, since the setters restart only a side that was active.
TEST_F(VoEHardwareTest, ADeviceChangesInMidCall) {
  ASSERT_TRUE(api_.Init());
  const int channel = api_.SendingChannel();
  ASSERT_GE(channel, 0);
  ASSERT_EQ(0, api_.base().StartPlayout(channel));
  ASSERT_EQ(0, api_.base().StartSend(channel));
  ASSERT_TRUE(adm().Playing());
  ASSERT_TRUE(adm().Recording());
  api_.devices().Step(5);
  // Kept to show later that the first speaker receives nothing more after the switch.
  const size_t first_before = api_.devices().MemorySink("spk").size();
  EXPECT_GT(first_before, 0u);

  // Playout moves to the headset, stereo as it offers it, and runs on.
  api_.trace().Clear();
  ASSERT_EQ(0, hw_->SetPlayoutDevice(1));
  EXPECT_TRUE(api_.trace().Has("SetPlayoutDevice() playout is now being restored..."));
  EXPECT_TRUE(adm().Playing());
  bool stereo = false;
  ASSERT_EQ(0, adm().StereoPlayout(&stereo));
  EXPECT_TRUE(stereo);
  api_.devices().Step(5);
  EXPECT_GT(api_.devices().MemorySink("spk2").size(), 0u);
  // An equal size proves that the old device was stopped and not left playing beside the new one.
  EXPECT_EQ(first_before, api_.devices().MemorySink("spk").size());

  // The recording side likewise, from the default device.
  ASSERT_EQ(0, hw_->SetRecordingDevice(-1, 1));
  EXPECT_TRUE(adm().Recording());

  // A refused index leaves the side stopped.
  EXPECT_EQ(-1, hw_->SetPlayoutDevice(9));
  EXPECT_EQ(VE_AUDIO_DEVICE_SETUP_FAILED, api_.LastError());
  // The setter stops playout before it selects, and the refusal returns before the restart.
  EXPECT_FALSE(adm().Playing());
  EXPECT_EQ(-1, hw_->SetRecordingDevice(9));
  EXPECT_EQ(VE_AUDIO_DEVICE_MODULE_ERROR, api_.LastError());
  EXPECT_FALSE(adm().Recording());

  // Only -1 and -2 name the default devices; other negative indices are
  // positions the module does not have.
  for (int index : {-3, -100}) {
    // As 16-bit positions these are 65533 and 65436, far beyond the fixture's devices.
    SCOPED_TRACE(index);
    EXPECT_EQ(-1, hw_->SetPlayoutDevice(index));
    EXPECT_EQ(VE_AUDIO_DEVICE_SETUP_FAILED, api_.LastError());
    EXPECT_EQ(-1, hw_->SetRecordingDevice(index));
    EXPECT_EQ(VE_AUDIO_DEVICE_MODULE_ERROR, api_.LastError());
  }
  // Both sides are stopped by now, so this checks selection of the default device without a
  // restart.
  EXPECT_EQ(0, hw_->SetPlayoutDevice(-2));
  EXPECT_EQ(0, hw_->SetRecordingDevice(-2));
}

// Uses a test device handed to Init, because the value under test is what the module receives.
TEST_F(VoEHardwareTest, TheRecordingChannelChoice) {
  voe_test::TestAudioDevice* device = voe_test::TestAudioDevice::Create(1);
  ASSERT_NE(nullptr, device);
  ASSERT_EQ(0, api_.base().Init(device));
  const int choices[][2] = {
      {0, kLeftChannelOnly}, {1, kRightChannelOnly}, {2, kBothChannels}, {7, kBothChannels}};
  for (const auto& c : choices) {
    // The result is ignored: the channel is set before the device is selected, so it is recorded
    // even if a later step fails.
    hw_->SetRecordingDevice(0, c[0]);
    EXPECT_EQ(c[1], device->recording_channel) << c[0];
  }
  // Starts below the valid range, so the check shows that a load was really written.
  int load = -1;
  EXPECT_EQ(0, hw_->GetCPULoad(load));
  EXPECT_GE(load, 0);
}

}  // namespace
}  // namespace morva
