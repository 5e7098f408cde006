#include "morva/voice_engine/voe_volume_control_impl.h"

#include "morva/system/trace.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

VoEVolumeControl* VoEVolumeControl::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoEVolumeControlImpl*>(engine);
}

VoEVolumeControlImpl::VoEVolumeControlImpl(voe::SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEVolumeControlImpl::VoEVolumeControlImpl() - ctor");
}

VoEVolumeControlImpl::~VoEVolumeControlImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEVolumeControlImpl::~VoEVolumeControlImpl() - dtor");
}

}  // namespace morva
