// The encryption interface of the voice engine (built into every engine,
// with no GetInterface) and the application's cipher that a channel runs
// its packets through.
#ifndef MORVA_VOICE_ENGINE_VOE_ENCRYPTION_H_
#define MORVA_VOICE_ENGINE_VOE_ENCRYPTION_H_

#include <cstdint>

namespace morva {

// Each operation writes its result into |out_data|, which holds
// kVoiceEngineMaxIpPacketSizeBytes (1500), and its length into |bytes_out|;
// a length of 0 or less means failure.
class ExternalEncryption {
 public:
  virtual void Encrypt(int channel, unsigned char* in_data, unsigned char* out_data, int bytes_in,
                       int* bytes_out) = 0;
  virtual void Decrypt(int channel, unsigned char* in_data, unsigned char* out_data, int bytes_in,
                       int* bytes_out) = 0;
  virtual void EncryptRtcp(int channel, unsigned char* in_data, unsigned char* out_data,
                           int bytes_in, int* bytes_out) = 0;
  virtual void DecryptRtcp(int channel, unsigned char* in_data, unsigned char* out_data,
                           int bytes_in, int* bytes_out) = 0;

 protected:
  virtual ~ExternalEncryption() {}
};

class VoEEncryption {
 public:
  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

  virtual int RegisterExternalEncryption(int channel, ExternalEncryption& encryption) = 0;
  virtual int DeRegisterExternalEncryption(int channel) = 0;
  // SRTP inside the engine is not offered: these fail with 8003.
  virtual int EnableSRTPSend(int channel, int cipherType, int cipherKeyLength, int authType,
                             int authKeyLength, int authTagLength, int level,
                             const unsigned char key[30], bool useForRTCP = false) = 0;
  virtual int DisableSRTPSend(int channel) = 0;
  virtual int EnableSRTPReceive(int channel, int cipherType, int cipherKeyLength, int authType,
                                int authKeyLength, int authTagLength, int level,
                                const unsigned char key[30], bool useForRTCP = false) = 0;
  virtual int DisableSRTPReceive(int channel) = 0;

 protected:
  virtual ~VoEEncryption() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_ENCRYPTION_H_
