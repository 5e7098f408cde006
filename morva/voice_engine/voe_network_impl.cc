#include "morva/voice_engine/voe_network_impl.h"

#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

VoENetwork* VoENetwork::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoENetworkImpl*>(engine);
}

VoENetworkImpl::VoENetworkImpl(voe::SharedData* shared) : shared_(shared) {}

VoENetworkImpl::~VoENetworkImpl() = default;

}  // namespace morva
