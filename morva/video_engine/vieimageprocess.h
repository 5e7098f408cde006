// The image-processing interface of the engine: effect filters on a capture
// device's frames, on what a channel's encoder takes in and on a channel's
// decoded frames, and the engine's own deflickering, denoising and colour
// enhancement.
#ifndef MORVA_VIDEO_ENGINE_VIEIMAGEPROCESS_H_
#define MORVA_VIDEO_ENGINE_VIEIMAGEPROCESS_H_

#include "morva/video_engine/vieeffectfilter.h"

namespace morva {

class VideoEngine;

class ViEImageProcess {
 public:
  static ViEImageProcess* GetInterface(VideoEngine* videoEngine);

  virtual int Release() = 0;
  virtual int RegisterCaptureEffectFilter(const int captureId,
                                          ViEEffectFilter& captureFilter) = 0;
  virtual int DeregisterCaptureEffectFilter(const int captureId) = 0;
  virtual int RegisterSendEffectFilter(const int videoChannel,
                                       ViEEffectFilter& sendFilter) = 0;
  virtual int DeregisterSendEffectFilter(const int videoChannel) = 0;
  virtual int RegisterRenderEffectFilter(const int videoChannel,
                                         ViEEffectFilter& renderFilter) = 0;
  virtual int DeregisterRenderEffectFilter(const int videoChannel) = 0;
  virtual int EnableDeflickering(const int captureId, const bool enable) = 0;
  virtual int EnableDenoising(const int captureId, const bool enable) = 0;
  virtual int EnableColorEnhancement(const int videoChannel,
                                     const bool enable) = 0;

 protected:
  ViEImageProcess() = default;
  virtual ~ViEImageProcess() = default;
};

enum ViEImageProcessError {
  kViEImageProcessInvalidChannelId = 12800,
  kViEImageProcessInvalidCaptureId = 12801,
  kViEImageProcessFilterExists = 12802,
  kViEImageProcessFilterDoesNotExist = 12803,
  kViEImageProcessAlreadyEnabled = 12804,
  kViEImageProcessAlreadyDisabled = 12805,
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEIMAGEPROCESS_H_
