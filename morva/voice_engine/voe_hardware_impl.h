// The engine's part behind the hardware interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_HARDWARE_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_HARDWARE_IMPL_H_

#include "morva/voice_engine/voe_hardware.h"

namespace morva {

namespace voe {
class SharedData;
}  // namespace voe

class VoEHardwareImpl : public VoEHardware {
 protected:
  explicit VoEHardwareImpl(voe::SharedData* shared);
  ~VoEHardwareImpl() override;

  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_HARDWARE_IMPL_H_
