// The encryption interface inside the engine object; no operation of this
// system hands it out.
#ifndef MORVA_VIDEO_ENGINE_VIEENCRYPTIONIMPL_H_
#define MORVA_VIDEO_ENGINE_VIEENCRYPTIONIMPL_H_

#include "morva/video_engine/vieencryption.h"
#include "morva/video_engine/vierefcount.h"

namespace morva {

class ViESharedData;

class ViEEncryptionImpl : public ViEEncryption {
 public:
  explicit ViEEncryptionImpl(ViESharedData* sharedData);
  ~ViEEncryptionImpl() override;

  int Release() override;
  int RegisterExternalEncryption(const int videoChannel,
                                 Encryption& encryption) override;
  int DeregisterExternalEncryption(const int videoChannel) override;

  ViERefCount& RefCount() { return refCount_; }

 private:
  ViESharedData* sharedData_;
  ViERefCount refCount_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEENCRYPTIONIMPL_H_
