// The engine's part behind the network interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_NETWORK_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_NETWORK_IMPL_H_

#include "morva/voice_engine/voe_network.h"

namespace morva {

namespace voe {
class SharedData;
}  // namespace voe

class VoENetworkImpl : public VoENetwork {
 protected:
  explicit VoENetworkImpl(voe::SharedData* shared);
  ~VoENetworkImpl() override;

  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_NETWORK_IMPL_H_
