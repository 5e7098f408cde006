/*
 * Builds and tears down what the parts of one engine share. The constructor makes the mixers last,
 * since they are handed the statistics, the process thread and the channel manager; the destructor
 * takes things down in an order that keeps each one alive while others still use it. The setters
 * own what they store: a counted reference for the device, the object itself for audio processing.
 */
#include "morva/voice_engine/shared_data.h"

#include "morva/audio_device/audiodevicemodule.h"
#include "morva/audio_processing/audio_processing.h"
#include "morva/system/processthread.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/output_mixer.h"
#include "morva/voice_engine/scoped_channel.h"
#include "morva/voice_engine/transmit_mixer.h"

namespace morva {
namespace voe {

namespace {

// Instance ids are never reused within a process.
std::atomic<int32_t> g_shared_data_instance_counter{0};

constexpr uint32_t kSharedDataDefaultTraceFilter =
    kTraceStateInfo | kTraceWarning | kTraceError | kTraceCritical | kTraceApiCall;

}  // namespace

SharedData::SharedData()
    : instance_id_(++g_shared_data_instance_counter),
      api_lock_(CriticalSectionWrapper::CreateCriticalSection()),
      channel_manager_(instance_id_),
      statistics_(instance_id_),
      process_thread_(ProcessThread::CreateProcessThread()) {
  Trace::CreateTrace();
  // The filter is static, so making another engine sets it again for the whole process.
  Trace::SetLevelFilter(kSharedDataDefaultTraceFilter);
  if (OutputMixer::Create(output_mixer_, instance_id_) == 0) {
    output_mixer_->SetEngineInformation(statistics_);
  }
  if (TransmitMixer::Create(transmit_mixer_, instance_id_) == 0) {
    transmit_mixer_->SetEngineInformation(*process_thread_, statistics_, channel_manager_);
  }
}

SharedData::~SharedData() {
  // Channels still here go first: they leave the mixers and the process
  // thread, which must still exist for that.
  channel_manager_.DestroyAllChannels();
  // The output mixer keeps a plain pointer to the audio processing module, so it goes before that
  // module is deleted.
  OutputMixer::Destroy(output_mixer_);
  TransmitMixer::Destroy(transmit_mixer_);
  SetAudioDevice(nullptr);
  SetAudioProcessing(nullptr);
  api_lock_.reset();
  if (process_thread_ != nullptr) process_thread_->Stop();
  process_thread_.reset();
  Trace::ReturnTrace();
}

void SharedData::SetAudioDevice(AudioDeviceModule* audio_device) {
  // The new reference is taken before the old one is dropped, so setting the same module again
  // cannot destroy it in between.
  if (audio_device != nullptr) audio_device->AddRef();
  if (audio_device_ != nullptr) audio_device_->Release();
  audio_device_ = audio_device;
}

void SharedData::SetAudioProcessing(AudioProcessing* audio_processing) {
  delete audio_processing_;
  audio_processing_ = audio_processing;
}

int SharedData::NumOfSendingChannels() {
  int32_t ids[kVoiceEngineMaxNumChannels];
  int32_t count = kVoiceEngineMaxNumChannels;
  channel_manager_.GetChannelIds(ids, count);
  int sending = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Only ids were copied above, so a channel may be gone by now; the lookup then gives null and
    // it is not counted.
    ScopedChannel sc(channel_manager_, ids[i]);
    Channel* channel = sc.GetChannel();
    if (channel != nullptr && channel->Sending()) ++sending;
  }
  return sending;
}

}  // namespace voe
}  // namespace morva
