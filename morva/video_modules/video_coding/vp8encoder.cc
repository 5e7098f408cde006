#include "morva/video_modules/video_coding/vp8encoder.h"

namespace morva {

// No VP8 encoder is built into this library yet.
VideoEncoder* VP8Encoder::Create() { return nullptr; }

}  // namespace morva
