// The VP8 decoder of the coding module, made by its factory.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VP8DECODER_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VP8DECODER_H_

#include "morva/video_modules/video_coding/videocodecinterface.h"

namespace morva {

class VP8Decoder {
 public:
  // A new decoder owned by the caller, or null when none can be made.
  static VideoDecoder* Create();
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VP8DECODER_H_
