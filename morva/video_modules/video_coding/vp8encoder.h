// The VP8 encoder of the coding module, made by its factory.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VP8ENCODER_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VP8ENCODER_H_

#include "morva/video_modules/video_coding/videocodecinterface.h"

namespace morva {

class VP8Encoder {
 public:
  // A new encoder owned by the caller, or null when none can be made.
  static VideoEncoder* Create();
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VP8ENCODER_H_
