// The receiver of a frame provider's frames (encoders, renderers).
#ifndef MORVA_VIDEO_ENGINE_VIEFRAMECALLBACK_H_
#define MORVA_VIDEO_ENGINE_VIEFRAMECALLBACK_H_

#include <cstdint>

namespace morva {

class VideoFrame;

class ViEFrameCallback {
 public:
  virtual ~ViEFrameCallback() = default;

  // |videoFrame| may be changed and swapped by the receiver.
  virtual void DeliverFrame(int id, VideoFrame& videoFrame, int numCsrcs = 0,
                            const uint32_t csrc[] = nullptr) = 0;
  virtual void DelayChanged(int id, int frameDelay) = 0;
  // 0 when the receiver has a wish for the provider's settings.
  virtual int GetPreferedFrameSettings(int& width, int& height,
                                       int& frameRate) = 0;
  virtual void ProviderDestroyed(int id) = 0;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEFRAMECALLBACK_H_
