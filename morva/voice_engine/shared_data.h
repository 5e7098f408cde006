// What every API interface of one engine shares: its instance id, the API
// lock, the channels, the statistics, the device and processing modules,
// the process thread and the two mixers.
#ifndef MORVA_VOICE_ENGINE_SHARED_DATA_H_
#define MORVA_VOICE_ENGINE_SHARED_DATA_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/voice_engine/channel_manager.h"
#include "morva/voice_engine/statistics.h"

namespace morva {

class AudioDeviceModule;
class AudioProcessing;
class ProcessThread;

namespace voe {

class OutputMixer;
class TransmitMixer;

class SharedData {
 public:
  SharedData();
  ~SharedData();

  SharedData(const SharedData&) = delete;
  SharedData& operator=(const SharedData&) = delete;

  int32_t instance_id() const { return instance_id_; }
  CriticalSectionWrapper* api_lock() const { return api_lock_.get(); }
  ChannelManager& channel_manager() { return channel_manager_; }
  Statistics& statistics() { return statistics_; }
  AudioDeviceModule* audio_device() const { return audio_device_; }
  AudioProcessing* audio_processing() const { return audio_processing_; }
  ProcessThread* process_thread() const { return process_thread_.get(); }
  // Null when they could not be made.
  TransmitMixer* transmit_mixer() const { return transmit_mixer_; }
  OutputMixer* output_mixer() const { return output_mixer_; }

  // Takes a reference on |audio_device| (null allowed) and gives the old
  // module's back.
  void SetAudioDevice(AudioDeviceModule* audio_device);
  // Takes |audio_processing| (null allowed) and deletes the old module.
  void SetAudioProcessing(AudioProcessing* audio_processing);

  // The channels whose sending flag is set.
  int NumOfSendingChannels();

  bool external_recording() const { return external_recording_; }
  void set_external_recording(bool value) { external_recording_ = value; }
  bool external_playout() const { return external_playout_; }
  void set_external_playout(bool value) { external_playout_ = value; }
  int32_t audio_device_layer() const { return audio_device_layer_; }
  void set_audio_device_layer(int32_t layer) { audio_device_layer_ = layer; }

 private:
  const int32_t instance_id_;
  std::unique_ptr<CriticalSectionWrapper> api_lock_;
  ChannelManager channel_manager_;
  Statistics statistics_;
  AudioDeviceModule* audio_device_ = nullptr;
  OutputMixer* output_mixer_ = nullptr;
  TransmitMixer* transmit_mixer_ = nullptr;
  AudioProcessing* audio_processing_ = nullptr;
  std::unique_ptr<ProcessThread> process_thread_;
  std::atomic<bool> external_recording_{false};
  std::atomic<bool> external_playout_{false};
  int32_t audio_device_layer_ = 0;
};

}  // namespace voe
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_SHARED_DATA_H_
