// Brings a raw I420 video frame to a wanted size in place.
#ifndef MORVA_MEDIA_FILE_FRAMESCALER_H_
#define MORVA_MEDIA_FILE_FRAMESCALER_H_

#include <cstdint>

#include "morva/video_modules/common_video/scaler.h"
#include "morva/video_modules/video_coding/videoframe.h"

namespace morva {

class FrameScaler {
 public:
  FrameScaler();
  ~FrameScaler();
  FrameScaler(const FrameScaler&) = delete;
  FrameScaler& operator=(const FrameScaler&) = delete;

  // -1 for an empty frame; 0 untouched when it has the size already;
  // otherwise the scaler's failure or 0 with |videoFrame| holding the
  // scaled picture.
  int32_t ResizeFrameIfNeeded(VideoFrame& videoFrame, uint32_t outWidth,
                              uint32_t outHeight);

 private:
  Scaler scaler_;
  VideoFrame scaledVideoFrame_;
};

}  // namespace morva

#endif  // MORVA_MEDIA_FILE_FRAMESCALER_H_
