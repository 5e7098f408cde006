/*
 * Sets up a complete engine and then plays the part of its audio threads: captured frames go
 * straight into a channel and playout is pulled from the output mixer, both on the caller's
 * thread. Channels live in the engine's channel manager and are looked up by id through a
 * ScopedChannel. Each new channel is given the engine's shared parts along with the observer and
 * its lock, so the observer has to be set before the channel is made. Teardown starts with the
 * channels and ends with the engine.
 */
#include "morva/voice_engine/testing/engine_harness.h"

#include "morva/audio_device/audiodevicemodule.h"
#include "morva/audio_device/audiodevicemoduleimpl.h"
#include "morva/system/processthread.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/output_mixer.h"
#include "morva/voice_engine/scoped_channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {
namespace voe_test {

EngineHarness::EngineHarness(bool start_process_thread)
    : observer_lock_(CriticalSectionWrapper::CreateCriticalSection()) {
  engine_ = VoiceEngine::Create();
  impl_ = static_cast<VoiceEngineImpl*>(engine_);
  if (start_process_thread) impl_->process_thread()->Start();
  AudioDeviceModule* adm = AudioDeviceModuleImpl::Create(VoEId(impl_->instance_id(), -1), kDummyAudio);
  if (adm != nullptr) {
    impl_->SetAudioDevice(adm);
    adm->Init();
  }
}

// Channels go first, while the mixer, process thread and device they were linked to still exist.
EngineHarness::~EngineHarness() {
  int32_t ids[kVoiceEngineMaxNumChannels];
  int32_t count = kVoiceEngineMaxNumChannels;
  impl_->channel_manager().GetChannelIds(ids, count);
  for (int32_t i = 0; i < count; ++i) impl_->channel_manager().DestroyChannel(ids[i]);
  impl_->process_thread()->Stop();
  if (impl_->audio_device() != nullptr) impl_->audio_device()->Terminate();
  impl_->SetAudioDevice(nullptr);
  VoiceEngine::Delete(engine_);
}

voe::SharedData& EngineHarness::shared() { return *impl_; }

VoiceEngine* EngineHarness::engine() { return engine_; }

int EngineHarness::CreateChannel() {
  int32_t channel_id = -1;
  if (!impl_->channel_manager().CreateChannel(channel_id)) return -1;
  bool ok;
  {
    // The inner scope ends this hold before DestroyChannel below runs for a channel that failed.
    voe::ScopedChannel sc(impl_->channel_manager(), channel_id);
    voe::Channel* channel = sc.GetChannel();
    // The chain stops at the first failure, so Init runs only on a channel that already has its
    // engine parts.
    ok = channel != nullptr &&
         channel->SetEngineInformation(impl_->statistics(), *impl_->output_mixer(),
                                       impl_->transmit_mixer(), *impl_->process_thread(),
                                       impl_->audio_device(), observer_, observer_lock_.get()) == 0 &&
         channel->Init() == 0;
  }
  if (!ok) {
    impl_->channel_manager().DestroyChannel(channel_id);
    return -1;
  }
  return channel_id;
}

voe::Channel* EngineHarness::channel(int channel_id) {
  voe::ScopedChannel sc(impl_->channel_manager(), channel_id);
  return sc.GetChannel();
}

int EngineHarness::DeleteChannel(int channel_id) {
  return impl_->channel_manager().DestroyChannel(channel_id);
}

int EngineHarness::SendFrame(int channel_id, const AudioFrame& frame) {
  voe::ScopedChannel sc(impl_->channel_manager(), channel_id);
  voe::Channel* channel = sc.GetChannel();
  if (channel == nullptr) return -1;
  // A channel on hold only moves its time stamp on; nothing is encoded and the call counts as a
  // success.
  if (channel->InputIsOnHold()) {
    channel->UpdateLocalTimeStamp();
    return 0;
  }
  // A nonzero result from either preparing step comes back as -1, whatever its value.
  if (channel->Demultiplex(frame) != 0) return -1;
  if (channel->PrepareEncodeAndSend(frame.sample_rate_hz_) != 0) return -1;
  return channel->EncodeAndSend();
}

int EngineHarness::PlayoutFrame(int rate, int channels, AudioFrame& out) {
  voe::OutputMixer* mixer = impl_->output_mixer();
  mixer->RunMixer();
  mixer->DoOperationsOnCombinedSignal();
  return mixer->GetMixedAudio(rate, channels, out);
}

}  // namespace voe_test
}  // namespace morva
