/*
 * Answers the device queries from public atomic fields, so a test can set a result from its own
 * thread while the engine calls in. Setters store what they are given and some count calls. Create
 * runs the base module's set-up steps in order before handing the module out.
 */
#include "morva/voice_engine/testing/test_audio_device.h"

#include <new>

namespace morva {
namespace voe_test {

TestAudioDevice* TestAudioDevice::Create(int32_t id) {
  TestAudioDevice* device = new (std::nothrow) TestAudioDevice(id);
  if (device == nullptr) return nullptr;
  device->CheckPlatform();
  // The module is still owned here, so a failed backend is deleted before null is returned; the
  // audio buffer is attached only once the backend exists.
  if (device->CreatePlatformSpecificObjects() == -1) {
    delete device;
    return nullptr;
  }
  device->AttachAudioBuffer();
  return device;
}

TestAudioDevice::TestAudioDevice(int32_t id) : AudioDeviceModuleImpl(id, kDummyAudio) {}

int32_t TestAudioDevice::MaxSpeakerVolume(uint32_t* maxVolume) const {
  // Read once, so the range check and the value returned agree even if a test changes the maximum
  // between them.
  const int64_t maximum = max_speaker_volume;
  if (maximum < 0 || maxVolume == nullptr) return -1;
  *maxVolume = static_cast<uint32_t>(maximum);
  return 0;
}

int32_t TestAudioDevice::SpeakerVolume(uint32_t* volume) const {
  if (volume == nullptr) return -1;
  *volume = speaker_volume;
  return 0;
}

int32_t TestAudioDevice::SetSpeakerVolume(uint32_t volume) {
  speaker_volume = volume;
  return 0;
}

int32_t TestAudioDevice::StereoPlayoutIsAvailable(bool* available) const {
  if (available == nullptr || stereo_playout_query_fails) return -1;
  *available = stereo_playout_available;
  return 0;
}

int32_t TestAudioDevice::SetStereoPlayout(bool enable) {
  // Counted before the base class answers, so refused calls count too.
  ++set_stereo_playout_calls;
  return AudioDeviceModuleImpl::SetStereoPlayout(enable);
}

int32_t TestAudioDevice::SetRecordingChannel(const RecordingChannelChoice channel) {
  recording_channel = channel;
  return 0;
}

int32_t TestAudioDevice::MaxMicrophoneVolume(uint32_t* maxVolume) const {
  const int64_t maximum = max_microphone_volume;
  if (maximum < 0 || maxVolume == nullptr) return -1;
  *maxVolume = static_cast<uint32_t>(maximum);
  return 0;
}

int32_t TestAudioDevice::MicrophoneVolume(uint32_t* volume) const {
  if (volume == nullptr) return -1;
  *volume = microphone_volume;
  return 0;
}

int32_t TestAudioDevice::SetMicrophoneVolume(uint32_t volume) {
  ++set_microphone_volume_calls;
  microphone_volume = volume;
  return 0;
}

int32_t TestAudioDevice::SetAGC(bool enable) {
  ++set_agc_calls;
  agc = enable;
  return 0;
}

}  // namespace voe_test
}  // namespace morva
