#include "morva/voice_engine/voe_dtmf_impl.h"

#include "morva/system/trace.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

VoEDtmf* VoEDtmf::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoEDtmfImpl*>(engine);
}

VoEDtmfImpl::VoEDtmfImpl(voe::SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEDtmfImpl::VoEDtmfImpl() - ctor");
}

VoEDtmfImpl::~VoEDtmfImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEDtmfImpl::~VoEDtmfImpl() - dtor");
}

}  // namespace morva
