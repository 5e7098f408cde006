// The engine's part behind the file interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_FILE_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_FILE_IMPL_H_

#include "morva/voice_engine/voe_file.h"

namespace morva {

namespace voe {
class SharedData;
}  // namespace voe

class VoEFileImpl : public VoEFile {
 protected:
  explicit VoEFileImpl(voe::SharedData* shared);
  ~VoEFileImpl() override;

  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_FILE_IMPL_H_
