// The engine's part behind the volume control interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_VOLUME_CONTROL_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_VOLUME_CONTROL_IMPL_H_

#include "morva/voice_engine/voe_volume_control.h"

namespace morva {

namespace voe {
class SharedData;
}  // namespace voe

class VoEVolumeControlImpl : public VoEVolumeControl {
 protected:
  explicit VoEVolumeControlImpl(voe::SharedData* shared);
  ~VoEVolumeControlImpl() override;

  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_VOLUME_CONTROL_IMPL_H_
