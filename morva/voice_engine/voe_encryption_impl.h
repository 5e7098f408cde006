// The engine's part behind the encryption interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_ENCRYPTION_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_ENCRYPTION_IMPL_H_

#include "morva/voice_engine/voe_encryption.h"

namespace morva {

namespace voe {
class SharedData;
}  // namespace voe

class VoEEncryptionImpl : public VoEEncryption {
 public:
  int RegisterExternalEncryption(int channel, ExternalEncryption& encryption) override;
  int DeRegisterExternalEncryption(int channel) override;
  int EnableSRTPSend(int channel, int cipherType, int cipherKeyLength, int authType,
                     int authKeyLength, int authTagLength, int level, const unsigned char key[30],
                     bool useForRTCP) override;
  int DisableSRTPSend(int channel) override;
  int EnableSRTPReceive(int channel, int cipherType, int cipherKeyLength, int authType,
                        int authKeyLength, int authTagLength, int level,
                        const unsigned char key[30], bool useForRTCP) override;
  int DisableSRTPReceive(int channel) override;

 protected:
  explicit VoEEncryptionImpl(voe::SharedData* shared);
  ~VoEEncryptionImpl() override;

  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_ENCRYPTION_IMPL_H_
