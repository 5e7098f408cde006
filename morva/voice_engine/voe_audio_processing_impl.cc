#include "morva/voice_engine/voe_audio_processing_impl.h"

#include "morva/system/trace.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

VoEAudioProcessing* VoEAudioProcessing::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoEAudioProcessingImpl*>(engine);
}

VoEAudioProcessingImpl::VoEAudioProcessingImpl(voe::SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEAudioProcessingImpl::VoEAudioProcessingImpl() - ctor");
}

VoEAudioProcessingImpl::~VoEAudioProcessingImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEAudioProcessingImpl::~VoEAudioProcessingImpl() - dtor");
}

}  // namespace morva
