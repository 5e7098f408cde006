// A device module for the engine's tests: the dummy layer's module, with
// microphone and speaker volumes and maximums the test sets (or makes fail)
// and a stereo playout switch, that records what the engine asks for. Made with no reference taken, like
// AudioDeviceModuleImpl::Create.
#ifndef MORVA_VOICE_ENGINE_TESTING_TEST_AUDIO_DEVICE_H_
#define MORVA_VOICE_ENGINE_TESTING_TEST_AUDIO_DEVICE_H_

#include <atomic>
#include <cstdint>

#include "morva/audio_device/audiodevicemoduleimpl.h"

namespace morva {
namespace voe_test {

class TestAudioDevice : public AudioDeviceModuleImpl {
 public:
  // Null when the dummy backend cannot be made.
  static TestAudioDevice* Create(int32_t id);

  // The maximum the module reports; -1 makes the query fail.
  std::atomic<int64_t> max_microphone_volume{255};
  std::atomic<uint32_t> microphone_volume{0};
  std::atomic<int> set_agc_calls{0};
  std::atomic<bool> agc{false};

  // The speaker's volume and maximum (-1 makes that query fail), whether
  // the device offers stereo playout, and the last recording channel set.
  std::atomic<int64_t> max_speaker_volume{255};
  std::atomic<uint32_t> speaker_volume{0};
  std::atomic<bool> stereo_playout_available{false};
  // Makes the stereo playout query fail; counts the stereo playout choices.
  std::atomic<bool> stereo_playout_query_fails{false};
  std::atomic<int> set_stereo_playout_calls{0};
  std::atomic<int> set_microphone_volume_calls{0};
  std::atomic<int> recording_channel{-1};

  int32_t MaxSpeakerVolume(uint32_t* maxVolume) const override;
  int32_t SpeakerVolume(uint32_t* volume) const override;
  int32_t SetSpeakerVolume(uint32_t volume) override;
  int32_t StereoPlayoutIsAvailable(bool* available) const override;
  int32_t SetStereoPlayout(bool enable) override;
  int32_t SetRecordingChannel(const RecordingChannelChoice channel) override;
  int32_t MaxMicrophoneVolume(uint32_t* maxVolume) const override;
  int32_t MicrophoneVolume(uint32_t* volume) const override;
  int32_t SetMicrophoneVolume(uint32_t volume) override;
  int32_t SetAGC(bool enable) override;
  bool AGC() const override { return agc; }

 private:
  explicit TestAudioDevice(int32_t id);
};

}  // namespace voe_test
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_TESTING_TEST_AUDIO_DEVICE_H_
