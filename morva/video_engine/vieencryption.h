// The encryption interface of the engine: an external encryption in a
// channel's packet path.
#ifndef MORVA_VIDEO_ENGINE_VIEENCRYPTION_H_
#define MORVA_VIDEO_ENGINE_VIEENCRYPTION_H_

#include "morva/video_engine/encryption.h"

namespace morva {

class ViEEncryption {
 public:
  virtual int Release() = 0;
  virtual int RegisterExternalEncryption(const int videoChannel,
                                         Encryption& encryption) = 0;
  virtual int DeregisterExternalEncryption(const int videoChannel) = 0;

 protected:
  ViEEncryption() = default;
  virtual ~ViEEncryption() = default;
};

enum ViEEncryptionError {
  kViEEncryptionInvalidChannelId = 12700,
  kViEEncryptionUnknownError = 12703,
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEENCRYPTION_H_
