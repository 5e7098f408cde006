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
 public:
  int ConvertPCMToWAV(InStream* streamIn, OutStream* streamOut) override;
  int ConvertPCMToWAV(const char* fileNameInUTF8, const char* fileNameOutUTF8) override;
  int ConvertWAVToPCM(InStream* streamIn, OutStream* streamOut) override;
  int ConvertWAVToPCM(const char* fileNameInUTF8, const char* fileNameOutUTF8) override;
  int ConvertPCMToCompressed(InStream* streamIn, OutStream* streamOut,
                             CodecInst* compression) override;
  int ConvertPCMToCompressed(const char* fileNameInUTF8, const char* fileNameOutUTF8,
                             CodecInst* compression) override;
  int ConvertCompressedToPCM(InStream* streamIn, OutStream* streamOut) override;
  int ConvertCompressedToPCM(const char* fileNameInUTF8, const char* fileNameOutUTF8) override;

 protected:
  explicit VoEFileImpl(voe::SharedData* shared);
  ~VoEFileImpl() override;

  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_FILE_IMPL_H_
