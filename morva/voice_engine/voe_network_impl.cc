#include "morva/voice_engine/voe_network_impl.h"

#include "morva/system/trace.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

VoENetwork* VoENetwork::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoENetworkImpl*>(engine);
}

VoENetworkImpl::VoENetworkImpl(voe::SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoENetworkImpl() - ctor");
}

VoENetworkImpl::~VoENetworkImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "~VoENetworkImpl() - dtor");
}

}  // namespace morva
